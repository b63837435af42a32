// Entry of the test kernel. The loader calls it as a function without
// arguments, with the MMU, caches and exception level as the firmware left
// them; QEMU's direct boot (-kernel test_kernel.elf) starts every CPU here
// with the MMU off. Only CPU 0 goes on; the others wait forever.

        .section .text.start, "ax"
        .global _start
_start:
        // EDK2 enters with its timer interrupt unmasked: this kernel polls.
        msr     daifset, #3
        mrs     x9, mpidr_el1
        and     x9, x9, #0xff
        cbnz    x9, park

        adrp    x9, __stack_top
        add     x9, x9, :lo12:__stack_top
        mov     sp, x9

        adrp    x0, __bss_start
        add     x0, x0, :lo12:__bss_start
        adrp    x1, __bss_end
        add     x1, x1, :lo12:__bss_end
1:      cmp     x0, x1
        b.hs    2f
        str     xzr, [x0], #8
        b       1b
2:
        // Faults in the kernel (or in the programs it calls) end the run
        // with a report instead of a hang.
        adrp    x0, exception_vectors
        add     x0, x0, :lo12:exception_vectors
        mrs     x1, CurrentEL
        cmp     x1, #12
        b.eq    5f
        cmp     x1, #8
        b.eq    4f
        msr     vbar_el1, x0
        b       6f
4:      msr     vbar_el2, x0
        b       6f
5:      msr     vbar_el3, x0
6:      isb
        bl      kernel_main
park:   wfe
        b       park

        .macro  vector index
        .balign 0x80
        mov     x0, #\index
        b       unexpected_exception
        .endm

        .balign 0x800
exception_vectors:
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        vector  \i
        .endr
