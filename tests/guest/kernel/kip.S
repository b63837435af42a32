// The kernel info page and the kernel options page as the kernel image
// ships them. The loader finds them through the Kip (0x10) and
// Kernel_options (0x11) program headers and fills them in; everything the
// loader must not touch holds a marker that the checks compare.

#include "kip_layout.h"

        .section .kip, "aw"
        .balign 4096
        .global kip_page
kip_page:
        .ascii  "Q9\xe6K"                       // magic 0x4BE63951
        .org    kip_page + KIP_VERSION
        .long   KIP_VERSION_WORD
        .org    kip_page + KIP_VERSION_AREA_UNITS
        .byte   KIP_VERSION_AREA / 16
        .org    kip_page + KIP_NODE
        .byte   0
        .org    kip_page + KIP_DESCRIPTOR_OFFSET
        .long   KIP_DESCRIPTORS
        .org    kip_page + KIP_PLATFORM_NAME
        .ascii  "XXXXXXXXXXXXXXXX"              // the loader writes "rpi", NUL-filled

        // CPU identification block: every word holds a marker made of its
        // offset. The loader overwrites the register words and leaves the
        // others alone.
        .org    kip_page + KIP_CPU_BLOCK
        .irp    off, 0x1f8, 0x200, 0x208, 0x210, 0x218, 0x220, 0x228, 0x230, 0x238, 0x240, 0x248, 0x250, 0x258, 0x260, 0x268, 0x270, 0x278, 0x280, 0x288, 0x290, 0x298, 0x2a0, 0x2a8, 0x2b0, 0x2b8, 0x2c0, 0x2c8, 0x2d0, 0x2d8, 0x2e0, 0x2e8, 0x2f0
        .quad   KIP_CPU_MARKER | \off
        .endr

        .org    kip_page + KIP_VERSION_AREA
        .asciz  "Q9 guest test kernel 1.0"
        .asciz  "abiver:3"
        .asciz  "arm:hyp"
        .ascii  "utest_opts="
        .fill   KIP_UTEST_ROOM, 1, KIP_UTEST_FILLER
        .byte   0
        .byte   0                               // end of the feature strings

        // The memory descriptors start here; the page is zero behind them.
        .org    kip_page + KIP_DESCRIPTORS
        .org    kip_page + 4096

        .section .kernel_options, "aw"
        .balign 4096
        .global kernel_options_page
kernel_options_page:
        .ascii  "CK9Q"
        .long   4                               // layout version
        .long   OPT_FLAGS_IMAGE                 // flags: a bit the loader must keep
        .long   OPT_KMEMSIZE_MARKER
        .fill   28, 1, OPT_UART_MARKER_BYTE     // Kernel_uart, copied by the loader
        .fill   8, 1, OPT_RELEASE_MARKER_BYTE   // CPU release address
        .fill   128, 1, 0                       // kernel monitor command
        .long   OPT_TBUF_MARKER
        .long   OPT_OUTBUF_MARKER
        .long   0                               // node
        .if     . - kernel_options_page != OPT_SIZE
        .error  "the kernel options page must be 192 bytes"
        .endif
