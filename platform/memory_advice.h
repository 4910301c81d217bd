#pragma once
// Hints to the kernel about how large buffers are used.

#include <cstddef>

namespace kv {

// A buffer that is about to be written from start to end, many megabytes long: backing it with
// large pages spares one page fault per 4 KiB, which costs more than the work itself when
// inflating or copying at memory speed. Does nothing for small buffers or where unsupported.
void adviseLargeSequentialBuffer(void* data, std::size_t size);

} // namespace kv
