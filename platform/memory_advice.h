#pragma once
// Hints to the kernel about how memory is used.

#include <cstddef>

namespace kv {

// A buffer that is about to be written from start to end, many megabytes long: backing it with
// large pages spares one page fault per 4 KiB, which costs more than the work itself when
// inflating or copying at memory speed. Does nothing for small buffers or where unsupported.
void adviseLargeSequentialBuffer(void* data, std::size_t size);

// Hands the pages the C library's heaps hold free back to the kernel. Each thread that allocated
// keeps a heap of its own, and what a burst of work freed there (a start's workers reading
// desktop files and fonts) otherwise stays resident for the life of the process.
void releaseFreedHeapPages();

} // namespace kv
