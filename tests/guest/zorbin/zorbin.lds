/* The root pager: loaded where it is linked (no Dynamic header), at 4 MiB or at
   guest_base when the link defines it. */
ENTRY(zorbin_entry)

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}

SECTIONS
{
  . = DEFINED(guest_base) ? guest_base : 0x00400000;
  .text : { *(.text .text.*) } :text
  .rodata : { *(.rodata .rodata.*) . = ALIGN(4096); } :text
  .data : { *(.data .data.*) } :data
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4096);
    __bss_end = .;
  } :data

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
