// What the compiler and the C++ library's header-only parts need from a program without a
// C library (MS-DOS): the memory and string functions, a heap with new and delete, the
// library's throw hooks (there are no exceptions here), and the ABI's small entries. The
// host gives the heap its memory and ends the program.
#include <cstddef>
#include <cstdint>
#include <new>

#include "freestanding.h"

void (*out_of_memory_action)() = nullptr;

extern "C" {

[[gnu::used]] void* memset(void* target, int value, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(target);
    while (count--)
        *bytes++ = static_cast<unsigned char>(value);
    return target;
}

[[gnu::used]] void* memcpy(void* target, const void* source, std::size_t count)
{
    auto* to = static_cast<unsigned char*>(target);
    auto* from = static_cast<const unsigned char*>(source);
    while (count--)
        *to++ = *from++;
    return target;
}

[[gnu::used]] void* memmove(void* target, const void* source, std::size_t count)
{
    auto* to = static_cast<unsigned char*>(target);
    auto* from = static_cast<const unsigned char*>(source);
    if (to <= from || to >= from + count)
        return memcpy(target, source, count);
    while (count--)
        to[count] = from[count];
    return target;
}

[[gnu::used]] int memcmp(const void* a, const void* b, std::size_t count)
{
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (; count; --count, ++x, ++y)
        if (*x != *y)
            return *x < *y ? -1 : 1;
    return 0;
}

// What clang calls where only equality matters.
int bcmp(const void* a, const void* b, std::size_t count)
{
    return memcmp(a, b, count);
}

[[gnu::used]] void* memchr(const void* bytes, int value, std::size_t count)
{
    auto* p = static_cast<const unsigned char*>(bytes);
    for (; count; --count, ++p)
        if (*p == static_cast<unsigned char>(value))
            return const_cast<unsigned char*>(p);
    return nullptr;
}

[[gnu::used]] std::size_t strlen(const char* text)
{
    std::size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

int strncmp(const char* a, const char* b, std::size_t count)
{
    for (; count; --count, ++a, ++b) {
        auto x = static_cast<unsigned char>(*a);
        auto y = static_cast<unsigned char>(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
    return 0;
}

int strcmp(const char* a, const char* b)
{
    return strncmp(a, b, static_cast<std::size_t>(-1));
}

[[gnu::used]] char* strchr(const char* text, int c)
{
    for (;; ++text) {
        if (*text == static_cast<char>(c))
            return const_cast<char*>(text);
        if (!*text)
            return nullptr;
    }
}

void* __dso_handle = nullptr;

int __cxa_atexit(void (*)(void*), void*, void*)
{
    // The program ends through the host's own end call: no static destructor runs.
    return 0;
}

void __cxa_pure_virtual()
{
    freestanding_exit(255);
}

}  // extern "C"

namespace {

// The heap: the regions that the host gives, a first-fit list of free blocks in address
// order, each block headed by its size, neighbours joined when freed. A block and what it
// holds start on a multiple of the granule.
struct FreeBlock {
    std::size_t size;
    FreeBlock* next;
};
#if defined(__x86_64__)
constexpr std::size_t granule = 16;
#else
constexpr std::size_t granule = sizeof(std::size_t);
#endif
constexpr std::size_t header = granule;
constexpr std::size_t smallest_block = sizeof(FreeBlock) > granule ? sizeof(FreeBlock) : granule;
FreeBlock* free_list = nullptr;
bool heap_ready = false;

// Held back from the start, so that the report of running out can still be written: it
// needs texts of its own. Running out a second time ends the program at once.
constexpr std::size_t reserve_size = 1024;
void* reserve = nullptr;
bool reserve_given = false;

void release(void* pointer);

[[noreturn]] void out_of_memory()
{
    if (out_of_memory_action && !reserve_given) {
        reserve_given = true;
        release(reserve);
        out_of_memory_action();
    }
    freestanding_exit(255);
}

void* allocate(std::size_t size);

// Takes a further region from the host into the free list.
bool grow_heap(std::size_t needed)
{
    char* start = nullptr;
    std::size_t length = 0;
    if (!freestanding_more_memory(needed, start, length))
        return false;
    std::size_t skip = (granule - reinterpret_cast<std::uintptr_t>(start) % granule) % granule;
    if (length < skip + smallest_block)
        return false;
    auto* block = reinterpret_cast<FreeBlock*>(start + skip);
    block->size = (length - skip) & ~(granule - 1);
    release(reinterpret_cast<char*>(block) + header);
    return true;
}

void prepare_heap()
{
    heap_ready = true;
    reserve = allocate(reserve_size);
}

void* allocate(std::size_t size)
{
    if (!heap_ready)
        prepare_heap();
    if (size > static_cast<std::size_t>(-1) / 2)
        out_of_memory();
    std::size_t needed = (size + header + granule - 1) & ~(granule - 1);
    if (needed < smallest_block)
        needed = smallest_block;
    for (;;) {
        for (FreeBlock** link = &free_list; *link; link = &(*link)->next) {
            FreeBlock* block = *link;
            if (block->size < needed)
                continue;
            if (block->size - needed >= smallest_block) {
                auto* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(block) + needed);
                rest->size = block->size - needed;
                rest->next = block->next;
                *link = rest;
                block->size = needed;
            } else {
                *link = block->next;
            }
            return reinterpret_cast<char*>(block) + header;
        }
        if (!grow_heap(needed + granule))
            out_of_memory();
    }
}

void release(void* pointer)
{
    if (!pointer)
        return;
    auto* block = reinterpret_cast<FreeBlock*>(static_cast<char*>(pointer) - header);
    FreeBlock** link = &free_list;
    while (*link && *link < block)
        link = &(*link)->next;
    block->next = *link;
    *link = block;
    if (block->next && reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(block->next)) {
        block->size += block->next->size;
        block->next = block->next->next;
    }
    if (link != &free_list) {
        auto* before = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(link) - offsetof(FreeBlock, next));
        if (reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
            before->size += block->size;
            before->next = block->next;
        }
    }
}

}  // namespace

extern "C" void* malloc(std::size_t size) { return allocate(size); }
extern "C" void free(void* pointer) { release(pointer); }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

// The library's own failures: a text or a table that cannot grow is memory running out;
// anything else is a fault of the program.
namespace std {
void __throw_bad_alloc() { out_of_memory(); }
void __throw_bad_array_new_length() { __throw_bad_alloc(); }
void __throw_length_error(const char*) { __throw_bad_alloc(); }
void __throw_logic_error(const char*) { freestanding_exit(255); }
void __throw_out_of_range(const char*) { freestanding_exit(255); }
void __throw_out_of_range_fmt(const char*, ...) { freestanding_exit(255); }
void __throw_invalid_argument(const char*) { freestanding_exit(255); }
}  // namespace std
