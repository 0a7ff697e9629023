#include "numeric/huge_page_allocator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

// Copied whole for every size, small blocks and blocks of several pieces
// that end inside a page among them; the source's whole pages read as
// given back (zero) afterwards and the block is still freed as usual.
TEST(CopyGivingBackPages, CopiesEveryValueAndGivesBackTheSourcePages) {
  const size_t page_ints = static_cast<size_t>(sysconf(_SC_PAGESIZE)) / sizeof(int);
  for (const size_t count : {size_t{0}, size_t{1}, size_t{1000}, page_ints * 3 + 5, (size_t{1} << 20) + 3,
                             (size_t{3} << 20) / sizeof(int) + 7}) {
    std::vector<int, HugePageAllocator<int>> from(count);
    std::iota(from.begin(), from.end(), 1);
    std::vector<int> to(count, 0);
    copy_giving_back_pages(from.data(), count, to.data());
    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(to, expected) << count << " values";
    const uintptr_t page = page_ints * sizeof(int);
    const uintptr_t start = reinterpret_cast<uintptr_t>(from.data());
    const uintptr_t first_whole = (start + page - 1) & ~(page - 1);
    const uintptr_t end_whole = (start + count * sizeof(int)) & ~(page - 1);
    size_t nonzero_in_whole_pages = 0;
    for (size_t i = 0; i < count; ++i) {
      const uintptr_t at = start + i * sizeof(int);
      if (at >= first_whole && at < end_whole && from[i] != 0) ++nonzero_in_whole_pages;
    }
    EXPECT_EQ(nonzero_in_whole_pages, 0u) << count << " values";
  }
}

}  // namespace
