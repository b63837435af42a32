/* The root task: position-independent, linked at 0 with a Dynamic header,
   so that the loader shifts it as a whole (its linked place is the
   reserved first page). It needs no relocation entries: the build checks
   that it has none. */
ENTRY(roottask_entry)

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
  dynamic PT_DYNAMIC FLAGS(6);
}

SECTIONS
{
  . = 0;
  __image_base = .;
  .text : { *(.text .text.*) } :text
  .dynsym : { *(.dynsym) } :text
  .dynstr : { *(.dynstr) } :text
  .hash : { *(.hash) } :text
  .gnu.hash : { *(.gnu.hash) } :text
  .rela.dyn : { *(.rela.*) } :text
  .rodata : { *(.rodata .rodata.*) . = ALIGN(4096); } :text
  .dynamic : { *(.dynamic) } :data :dynamic
  .got : { *(.got) *(.got.plt) } :data
  .data : { *(.data .data.*) } :data
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4096);
    __bss_end = .;
  } :data

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.interp) }
}
