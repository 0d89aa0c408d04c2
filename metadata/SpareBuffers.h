// Byte buffers that keep their capacity from one file to the next on a thread. A parameters-only read
// of a folder would otherwise allocate its large buffers (the segments up to the scan, the kept
// markers) for every file and free them again, and the allocator gives such memory back to the system
// and takes it again each time: a heap trim, fresh pages and page faults per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spare {

// A buffer given back earlier on this thread with a capacity of at least atLeast bytes (else the one
// with the largest capacity, else a new empty one). Its size and contents are what they were when it
// was given back: callers assign or resize it.
std::vector<uint8_t> Take(size_t atLeast = 0);

// Keeps the buffer for a later Take on this thread. A few buffers of bounded size are kept; others
// are freed as usual.
void GiveBack(std::vector<uint8_t>&& buffer);

} // namespace spare
