#pragma once
// Hints to the kernel about how memory is used.

#include <chrono>
#include <cstddef>

namespace kv {

// A buffer that is about to be written from start to end, many megabytes long: backing it with
// large pages spares one page fault per 4 KiB, which costs more than the work itself when
// inflating or copying at memory speed. Does nothing for small buffers or where unsupported.
void adviseLargeSequentialBuffer(void* data, std::size_t size);

// Bounds the heaps the C library makes for the program's threads. It makes one for each thread
// that allocates while the others' are busy, up to eight per processor, and keeps each for the
// life of the process: a start's two dozen short-lived workers (fonts, the X connection, the
// application scan's readers, Qt's pools) left as many heaps, each holding pages of its own that
// are partly used and cannot be handed back. Call it first thing, before any thread exists.
void limitThreadHeaps();

// Whether the C library's heaps keep the memory freed at their tops for the next allocations
// (while the program is busy: the palette shows) or hand it back as it is freed (at rest). The
// main heap's top also goes back with releaseFreedHeapPages; the worker threads' heaps' tops go
// back only this way. limitThreadHeaps starts busy.
void keepFreedHeapTops(bool keep);

// Hands the pages the C library's heaps hold free back to the kernel. Each thread that allocated
// keeps a heap of its own, and what a burst of work freed there (a start's workers reading
// desktop files and fonts) otherwise stays resident for the life of the process.
void releaseFreedHeapPages();

// The same, once `delay` has passed on the calling thread's event loop. A worker thread keeps
// what it freed in a cache of its own until it ends, and pool threads end only some seconds after
// their last task: pages they held are freed only then, and a release at the end of the work
// they did misses them.
void releaseFreedHeapPagesAfter(std::chrono::milliseconds delay);

// Hands back the pages of the relocation tables of the program and of the libraries loaded so far
// (close to half a megabyte each for the program and the widget library) and, for the program,
// bound at load, of its symbol tables: the dynamic loader reads them as each object loads, and
// nothing needs them after. The pages are the files' and would be read again from them, should
// anything ever touch them (a library loaded later looks its symbols up in the program's first).
void releaseLoadTimeRelocations();

// Lets go of every page of code and read-only data of the program and its libraries: a start runs
// code no show runs again (reading the stores, building each feature, the first scan), and its
// pages stay mapped otherwise. What runs next is mapped again from the page cache as it runs.
void releaseStartOnlyPages();

} // namespace kv
