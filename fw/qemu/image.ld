/* The QEMU test image: loaded at 1 MiB by QEMU's multiboot loader. The firmware object's
   sections get output sections of their own, so that the harness knows where module code
   lies (for the single-step recorder) and how large the object is as booted. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(HarnessStart)

SECTIONS
{
  . = 0x100000;
  .multiboot : { KEEP(*(.multiboot)) }

  .module.text ALIGN(16) : {
    gModuleTextStart = .;
    *platform_init_qemu.o(.text .text.*)
    gModuleTextEnd = .;
  }
  .text ALIGN(16) : { *(.text .text.*) }

  .module.rodata ALIGN(16) : {
    gModuleRodataStart = .;
    *platform_init_qemu.o(.rodata .rodata.*)
    gModuleRodataEnd = .;
  }
  .rodata ALIGN(16) : { *(.rodata .rodata.*) }

  .module.data ALIGN(16) : {
    gModuleDataStart = .;
    *platform_init_qemu.o(.data .data.*)
    gModuleDataEnd = .;
  }
  .data ALIGN(16) : { *(.data .data.*) }

  .bss ALIGN(16) (NOLOAD) : {
    __bss_start = .;
    gModuleBssStart = .;
    *platform_init_qemu.o(.bss .bss.* COMMON)
    gModuleBssEnd = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }

  /DISCARD/ : { *(.comment) *(.note.GNU-stack) *(.eh_frame) }
}
