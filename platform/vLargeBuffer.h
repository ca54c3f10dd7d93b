#pragma once

#include <cstddef>

// Memory for a whole picture or its working copy, given back to the system
// when the buffer goes. Where the system offers large pages, the buffer asks
// for them: filling a fresh buffer of megabytes then takes a few page faults
// instead of one for every 4 KiB, which on some machines (virtual ones
// above all) costs more than the work done on the pixels.
class vLargeBuffer
{
public:
    // Null when the memory cannot be had.
    explicit vLargeBuffer(size_t size);
    ~vLargeBuffer();
    vLargeBuffer(const vLargeBuffer&) = delete;
    vLargeBuffer& operator=(const vLargeBuffer&) = delete;

    bool isNull() const { return !bytes; }
    unsigned char* data() const { return bytes; }
    size_t size() const { return length; }

    // For QImage's cleanup function: deletes the vLargeBuffer at info.
    static void release(void* info) { delete static_cast<vLargeBuffer*>(info); }

private:
    unsigned char* bytes = nullptr;
    size_t length = 0;
    void* mapping = nullptr;
    size_t mappingLength = 0;
};
