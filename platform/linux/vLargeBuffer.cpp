#include "vLargeBuffer.h"

#include <cstdint>

#include <sys/mman.h>

namespace {

// The size of a large page on x86-64 and most other systems.
const size_t largePage = size_t(2) << 20;

} // namespace

vLargeBuffer::vLargeBuffer(size_t size)
    : length(size)
{
    if (size == 0 || size > SIZE_MAX - largePage)
        return;
    // One large page more than asked, so that the buffer can begin on a
    // large-page boundary.
    mappingLength = size + largePage;
    void* memory = mmap(nullptr, mappingLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    mapping = memory;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory) + largePage - 1) & ~(largePage - 1);
    bytes = reinterpret_cast<unsigned char*>(aligned);
    // Only a hint: where large pages are switched off, small ones serve.
    madvise(bytes, size, MADV_HUGEPAGE);
}

vLargeBuffer::~vLargeBuffer()
{
    if (mapping)
        munmap(mapping, mappingLength);
}
