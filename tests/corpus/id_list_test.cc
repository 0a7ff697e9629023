/*
 * Pins down how IdList owns its storage: no block while empty, ids kept across a resize, nothing
 * shared between copies.
 */
#include "corpus/id_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "corpus/corpus.h"

namespace {

// Every process keeps a record of each document of its corpus: the words
// take a pointer's room there.
static_assert(sizeof(document) == 16, "a document's record is two ints and a pointer");

TEST(IdList, EmptyListsHoldNoBlock) {
  IdList ids{4, 5};
  ids.clear();
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(ids.data(), nullptr);
  // The source range is the list's own and empty; assigning it must still leave no block.
  ids.assign(ids.begin(), ids.begin());
  EXPECT_EQ(ids.data(), nullptr);
  ids.resize(0);
  EXPECT_EQ(ids.data(), nullptr);
  EXPECT_EQ(ids.begin(), ids.end());
  EXPECT_EQ(ids, std::vector<int>{});
}

TEST(IdList, ResizeKeepsTheIdsHeldAndZeroesTheRest) {
  IdList ids(std::vector<int>{7, -1, 3});
  ids.resize(5);
  EXPECT_EQ(ids, (std::vector<int>{7, -1, 3, 0, 0}));
  // Shrinking from 5 drops the 3 and both zeros.
  ids.resize(2);
  EXPECT_EQ(ids, (std::vector<int>{7, -1}));
  EXPECT_EQ(ids.size(), 2u);
}

TEST(IdList, CopiesAreTheirOwn) {
  const IdList original{1, 2, 3};
  IdList copy = original;
  // A block shared with the original would let this write show there.
  copy[1] = 9;
  EXPECT_EQ(original, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(copy, (std::vector<int>{1, 9, 3}));
  EXPECT_NE(copy, original);
  // Unlike the construction above, this replaces ids already held.
  copy = original;
  EXPECT_EQ(copy, original);
  IdList moved = std::move(copy);
  EXPECT_EQ(moved, original);
}

}  // namespace
