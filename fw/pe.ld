/* The PE32 image of platform_init.o (ld -m i386pe). Three sections and the base relocations:
   a loader that runs the image in place finds each section at its file offset, because the
   section and file alignments are one value (given on the command line). Nothing else of the
   object (notes, comments, debug records) is loaded. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + . : { *(.text) *(.text.*) }
  .rdata BLOCK(__section_alignment__) : { *(.rodata) *(.rodata.*) }
  .data BLOCK(__section_alignment__) : { *(.data) *(.data.*) *(.bss) *(.bss.*) *(COMMON) }
  .reloc BLOCK(__section_alignment__) : { *(.reloc) }
  /DISCARD/ : { *(.comment) *(.note*) *(.debug*) *(.eh_frame*) *(.idata*) }
}
