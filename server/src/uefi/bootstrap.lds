/*
 * Layout of the loader image, after gnu-efi's elf_aarch64_efi.lds. Linked at
 * 0; the PE header that crt0-efi-aarch64.o writes by hand declares a read-only
 * code section [0x1000, _data) and a writable data section [_data, _edata),
 * which is also SizeOfImage. The data section's file part ends at _file_end:
 * the zero-initialised data lies behind it, and cmake/make-efi-image.sh cuts
 * the section's raw size down to it (the header gives one size for both), so
 * the firmware zero-fills [_file_end, _edata) instead of reading zeros from
 * the card. Every place _relocate has to fix lies in the data section, as the
 * code section may be mapped read-only.
 */
OUTPUT_FORMAT("elf64-littleaarch64", "elf64-littleaarch64", "elf64-littleaarch64")
OUTPUT_ARCH(aarch64)
ENTRY(_start)
SECTIONS
{
  .text 0x0 : {
    _text = .;
    KEEP(*(.text.head))  /* the PE header, which nothing references */
    *(.text)
    *(.text.*)
    *(.gnu.linkonce.t.*)
    *(.srodata)
    *(.rodata*)
    . = ALIGN(16);
  }
  /* Calls through a PLT go to symbols that the link left unresolved. */
  .plt : { *(.plt) *(.iplt) }
  ASSERT(SIZEOF(.plt) == 0, "calls through a PLT: a function is missing")
  _etext = .;
  _text_size = . - _text;

  .data : ALIGN(4096)
  {
    _data = .;
    *(.sdata)
    *(.data)
    *(.data1)
    *(.data.*)
    *(.got.plt)
    *(.got)

    /* The three constructor tables, run in this order by efi_main. */
    . = ALIGN(8);
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    __ctors_start = .;
    KEEP(*(SORT(.ctors.*)))
    KEEP(*(.ctors))
    __ctors_end = .;
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    /* Static destructors, kept for their relocations only: they never run,
       the loader does not exit. */
    KEEP(*(.fini_array .fini_array.* .dtors .dtors.*))
  }

  /* Read by the self-relocation only; here rather than behind the code,
     where it would start a page of its own in the file once the code
     comes near a page's end. */
  .dynamic : { *(.dynamic) }
  .rela.dyn : { *(.rela.dyn) *(.rela.text*) *(.rela.data*) *(.rela.got) *(.rela.bss*)
               *(.rela.ifunc) *(.rela.preinit_array) *(.rela.init_array*) *(.rela.ctors*)
               *(.rela.fini_array*) *(.rela.dtors*) }
  .rela.plt : { *(.rela.plt) *(.rela.iplt) }
  . = ALIGN(512);
  _file_end = .;

  /* Zero-initialised data, last: it takes no room in the file. */
  .bss : ALIGN(16)
  {
    _bss = .;
    *(.sbss)
    *(.scommon)
    *(.dynbss)
    *(.bss)
    *(.bss.*)
    *(COMMON)
    . = ALIGN(16);
    _bss_end = .;
  }
  /* The image ends on a page boundary, where a boot image's module area
     can begin. */
  . = ALIGN(4096);
  _edata = .;
  _data_size = . - _data;

  /* _relocate skips the relocations of thread-local data. */
  .tdata : { *(.tdata .tdata.*) }
  .tbss : { *(.tbss .tbss.*) }
  ASSERT(SIZEOF(.tdata) == 0 && SIZEOF(.tbss) == 0, "thread-local storage cannot be relocated")

  /* Needed by the shared-object link, not by the loaded image. */
  . = ALIGN(4096);
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .hash : { *(.hash) }
  .gnu.hash : { *(.gnu.hash) }
  .gnu.version : { *(.gnu.version) }
  .gnu.version_d : { *(.gnu.version_d) }
  .gnu.version_r : { *(.gnu.version_r) }
  .note.gnu.build-id : { *(.note.gnu.build-id) }

  /DISCARD/ :
  {
    *(.rel.reloc)
    *(.eh_frame)
    *(.note.GNU-stack)
    *(.interp)
  }
  .comment 0 : { *(.comment) }

  /* Debugging information, for the ELF file only. */
  .debug_info 0 : { *(.debug_info) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_line 0 : { *(.debug_line) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str 0 : { *(.debug_str) }
  .debug_str_offsets 0 : { *(.debug_str_offsets) }
  .debug_addr 0 : { *(.debug_addr) }
  .debug_frame 0 : { *(.debug_frame) }
  .debug_loc 0 : { *(.debug_loc) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_ranges 0 : { *(.debug_ranges) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_macro 0 : { *(.debug_macro) }
}
