/* Start-up of the QEMU test image: the multiboot (version 1) header, a flat GDT of our own,
   a stack, zeroed .bss, and the 256 interrupt entry stubs. Vector 1 (#DB) is the single-step
   trap that records what module code does; every other vector is a failure of the case. */

        .set    MULTIBOOT_MAGIC, 0x1BADB002
        .set    MULTIBOOT_FLAGS, 0x00000003      /* page-aligned modules, memory information */
        .set    STACK_SIZE, 0x10000

        .section .multiboot, "a"
        .align  4
        .long   MULTIBOOT_MAGIC
        .long   MULTIBOOT_FLAGS
        .long   -(MULTIBOOT_MAGIC + MULTIBOOT_FLAGS)

        .section .text
        .globl  HarnessStart
HarnessStart:
        cli
        cld
        /* The loader's magic and information pointer survive in ESI and EDI. */
        movl    %eax, %esi
        movl    %ebx, %edi
        lgdt    mGdtDescriptor
        ljmp    $0x08, $1f
1:      movw    $0x10, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %fs
        movw    %ax, %gs
        movw    %ax, %ss
        /* .bss first: the stack lives there. */
        movl    $__bss_start, %edx
        movl    $__bss_end, %ecx
        subl    %edx, %ecx
        xorl    %eax, %eax
        pushl   %edi
        movl    %edx, %edi
        rep stosb
        popl    %edi
        movl    $mStack + STACK_SIZE, %esp
        xorl    %ebp, %ebp
        pushl   %edi
        pushl   %esi
        call    HarnessMain
2:      cli
        hlt
        jmp     2b

/* Single-step trap: the registers as module code left them, for HarnessStep to read. */
        .globl  HarnessStepEntry
HarnessStepEntry:
        pushal
        pushl   %esp
        call    HarnessStep
        addl    $4, %esp
        popal
        iret

/* Every other vector: a fault or an interrupt nothing should raise. The stub pushes 0 where
   the processor pushes no error code, then the vector number. */
        .globl  HarnessVectorStubs
        .align  16
HarnessVectorStubs:
        .set    vector, 0
        .rept   256
        .align  16
        .if     (vector == 8) || ((vector >= 10) && (vector <= 14)) || (vector == 17) || (vector == 21) || (vector == 29) || (vector == 30)
        .else
        pushl   $0
        .endif
        pushl   $vector
        jmp     VectorCommon
        .set    vector, vector + 1
        .endr

VectorCommon:
        pushal
        pushl   %esp
        call    HarnessException
3:      cli
        hlt
        jmp     3b

        .section .rodata
        .align  8
mGdt:
        .quad   0x0000000000000000
        .quad   0x00CF9A000000FFFF              /* 0x08: code, base 0, 4 GiB, 32-bit */
        .quad   0x00CF92000000FFFF              /* 0x10: data, base 0, 4 GiB */
mGdtEnd:
mGdtDescriptor:
        .word   mGdtEnd - mGdt - 1
        .long   mGdt

        .section .bss
        .align  16
mStack:
        .skip   STACK_SIZE

        .section .note.GNU-stack, "", @progbits
