#include "vLargeBuffer.h"

#include <new>

// Large pages need a privilege that users do not have; the heap serves, and
// gives blocks this large straight back to the system when they are freed.
vLargeBuffer::vLargeBuffer(size_t size)
    : length(size)
{
    if (size == 0)
        return;
    bytes = new (std::nothrow) unsigned char[size];
}

vLargeBuffer::~vLargeBuffer()
{
    delete[] bytes;
}
