/* A .COM program, loaded at offset 100h of its program segment (after the PSP). The code
   comes first; the constant data, the data, the BSS, the stack and the heap follow it in a
   data segment of their own, which starts on the paragraph after the code, so that the
   code and the data each have up to 64 KiB. DS, ES and SS hold the data segment, CS the
   program segment. Only code and data are in the file; the start-up clears the BSS and
   shrinks the memory block to the heap's start; the heap then grows as it needs, up to
   the end of the data segment.

   With ONE_SEGMENT defined (the test helpers, whose interrupt handlers reach their data
   through CS) the data segment is the program segment itself. */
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
    __code_end = .;
    /* The data segment's origin, as an offset in the program segment. Its first 16 bytes
       hold nothing, so that no object of the program has the address 0. */
    __data_load = ALIGN(__code_end, 16);
    __data_origin = DEFINED(ONE_SEGMENT) ? 0 : __data_load - 0x10;
    __data_paragraph = __data_origin / 16;
    /* Each load address is given, since the linker would align it on its own. */
    .rodata (__data_load - __data_origin) : AT(ADDR(.rodata) + __data_origin) { *(.rodata .rodata.*) }
    .init_array : AT(ADDR(.init_array) + __data_origin) {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : AT(ADDR(.data) + __data_origin) { *(.data .data.*) }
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
    __memory_paragraphs = __data_paragraph + (__memory_end + 15) / 16;
    __least_paragraphs = __data_paragraph + (__memory_end + HEAP_SIZE + 15) / 16;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
ASSERT(__code_end <= 0x10000, "the code does not fit in one 64 KiB segment")
ASSERT(__memory_end + HEAP_SIZE <= 0x10000, "the data, the stack and the least heap do not fit in one 64 KiB segment")
ASSERT(LOADADDR(.data) - ADDR(.data) == __data_origin && LOADADDR(.rodata) - ADDR(.rodata) == __data_origin,
       "the data is not loaded where the data segment finds it")
