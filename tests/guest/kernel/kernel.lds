/* The test kernel: loaded where it is linked (no Dynamic header), at 2 MiB,
   or at guest_base when the link defines it. The kernel info page and the
   options page get program headers of their own (Kip 0x10, Kernel_options
   0x11) inside the data segment. Segments end on page boundaries, so each
   reservation is exact. */
ENTRY(_start)

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
  kip 0x10 FLAGS(6);
  options 0x11 FLAGS(6);
}

SECTIONS
{
  . = DEFINED(guest_base) ? guest_base : 0x00200000;
  __kernel_start = .;
  .text : { KEEP(*(.text.start)) *(.text .text.*) } :text
  .rodata : { *(.rodata .rodata.*) . = ALIGN(4096); } :text

  .kip : { KEEP(*(.kip)) } :data :kip
  .kernel_options : { KEEP(*(.kernel_options)) } :data :options
  .data : { *(.data .data.*) } :data
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    . += 0x10000;
    __stack_top = .;
    . = ALIGN(4096);
    __bss_end = .;
  } :data
  __kernel_end = .;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.interp) *(.dynamic) }
}
