#include "HugePages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

void adviseHugePages(const void *data, std::size_t bytes)
{
    constexpr std::size_t kWorthIt = std::size_t(8) << 20;
    if (!data || bytes < kWorthIt)
        return;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (std::uintptr_t(data) + page - 1) / page * page;
    const std::uintptr_t end = (std::uintptr_t(data) + bytes) / page * page;
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE); // advice only: its failure changes nothing
}
