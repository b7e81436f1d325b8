// Memory for large documents: a read that builds many records at once costs a page fault for
// each small page it touches, which on some machines is most of its time.
#pragma once

#include <cstddef>

namespace platform {

// Readies the heap for about `bytes` of allocations to be made soon (the records a large
// document is read into): where the system offers large pages (Linux with transparent huge
// pages), the heap grows by that much at once and asks for them. Memory is taken only as it
// is touched. Elsewhere, and for small sizes, nothing changes.
void prepareHeap(std::size_t bytes);

// Asks for large pages for the whole pages of [p, p + n), a block the caller owns, where the
// system offers them; a hint only.
void adviseLargePages(void* p, std::size_t n);

}  // namespace platform
