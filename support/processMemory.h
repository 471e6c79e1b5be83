// How a short-lived command process treats the memory it frees.
#pragma once

namespace features {

// Keeps freed memory in the process for the next allocation instead of handing it back to the
// system: a page taken afresh costs a page fault and the kernel's clearing, often more than the
// work done on it, and a command frees and allocates working images and feature lists again and
// again.
// The main heap's first 128 MiB are asked to be backed by huge pages (one fault per 2 MiB).
// Memory still goes back when the process ends. Call before the first allocation that matters.
void keepFreedMemoryForReuse();

// Asks that the calling thread's own heap be backed by huge pages as well; for threads started
// after keepFreedMemoryForReuse, where the C library gives each its own heap. Does nothing
// otherwise.
void preferHugePagesInThisThread();

}  // namespace features
