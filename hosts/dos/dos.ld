/* A .COM program: one segment from offset 100h (after the PSP) holding the code, the
   data, the BSS, the stack and the heap, in this order. Only code and data are in the
   file; the start-up clears the BSS and shrinks the memory block to __memory_end, the
   heap's start; the heap then grows as it needs, up to the end of the 64 KiB segment. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

HEAP_SIZE = DEFINED(HEAP_SIZE) ? HEAP_SIZE : 0x1000;  /* the least heap the program starts with */
STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x1000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    . = ALIGN(4);
    __bss_start = .;
    .bss : { *(.bss .bss.* COMMON) }
    . = ALIGN(4);
    __bss_end = .;
    . += STACK_SIZE;
    __stack_top = . - 4;
    . = ALIGN(16);
    __heap_start = .;
    __memory_end = .;
    __memory_paragraphs = (__memory_end + 15) / 16;
    __least_paragraphs = (__memory_end + HEAP_SIZE + 15) / 16;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
ASSERT(__memory_end + HEAP_SIZE <= 0x10000, "the program does not fit in one 64 KiB segment")
