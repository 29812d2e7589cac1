#pragma once

#include <cstddef>

// Asks the kernel to back the whole pages of [data, data + bytes) with huge pages, for a block of
// hundreds of MB that is about to be written once: page by page it takes a fault per 4 KB, and
// on a virtual machine each costs tens of µs. Smaller blocks, and kernels that do not give
// huge pages on request, are left as they are.
void adviseHugePages(const void *data, std::size_t bytes);
