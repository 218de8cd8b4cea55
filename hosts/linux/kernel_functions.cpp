// The functions that the kernel maps into every process (the vDSO): clock_gettime there reads
// the clock without a system call. The kernel gives the image's address in the auxiliary
// vector, after the environment; its dynamic symbol table names the functions.
#include <elf.h>

#include <cstring>

#include "kernel_functions.h"

namespace {

const unsigned char* image = nullptr;

}  // namespace

void note_auxiliary_vector(const unsigned long* entries)
{
    for (; entries[0] != AT_NULL; entries += 2)
        if (entries[0] == AT_SYSINFO_EHDR)
            image = reinterpret_cast<const unsigned char*>(entries[1]);
}

void* kernel_function(const char* name)
{
    if (!image)
        return nullptr;
    auto* header = reinterpret_cast<const Elf64_Ehdr*>(image);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64)
        return nullptr;
    auto* segments = reinterpret_cast<const Elf64_Phdr*>(image + header->e_phoff);
    const Elf64_Dyn* dynamic = nullptr;
    long long bias = 0;
    bool loaded = false;
    for (int i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type == PT_LOAD && !loaded) {
            bias = reinterpret_cast<long long>(image) + static_cast<long long>(segments[i].p_offset) -
                   static_cast<long long>(segments[i].p_vaddr);
            loaded = true;
        } else if (segments[i].p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const Elf64_Dyn*>(image + segments[i].p_offset);
        }
    }
    if (!dynamic || !loaded)
        return nullptr;
    const Elf64_Sym* symbols = nullptr;
    const char* names = nullptr;
    const Elf64_Word* hash = nullptr;
    for (const Elf64_Dyn* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        auto at = reinterpret_cast<const unsigned char*>(bias + static_cast<long long>(entry->d_un.d_ptr));
        if (entry->d_tag == DT_SYMTAB)
            symbols = reinterpret_cast<const Elf64_Sym*>(at);
        else if (entry->d_tag == DT_STRTAB)
            names = reinterpret_cast<const char*>(at);
        else if (entry->d_tag == DT_HASH)
            hash = reinterpret_cast<const Elf64_Word*>(at);
    }
    if (!symbols || !names || !hash)
        return nullptr;
    // The hash table's second word is the number of symbols.
    for (Elf64_Word i = 0; i < hash[1]; ++i) {
        const Elf64_Sym& symbol = symbols[i];
        if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_shndx != SHN_UNDEF &&
            std::strcmp(names + symbol.st_name, name) == 0)
            return reinterpret_cast<void*>(bias + static_cast<long long>(symbol.st_value));
    }
    return nullptr;
}
