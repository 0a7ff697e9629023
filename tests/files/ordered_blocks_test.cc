// Blocks formatted on several threads reach the writer whole, in order, with
// no more of them waiting than the bound allows.
#include "files/ordered_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace {

std::string block_text(size_t b) {
  return "block " + std::to_string(b) + (b % 3 == 0 ? "" : " of some length") + "\n";
}

TEST(OrderedBlocks, PutsEveryBlockInOrderWithinTheBound) {
  for (const int threads : {1, 2, 3, 7, 16})
    for (const size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{100}}) {
      std::atomic<size_t> formatted{0};
      size_t put = 0;
      std::string expected;
      std::string written;
      for (size_t b = 0; b < count; ++b) expected += block_text(b);
      write_blocks_in_order(
          threads, count,
          [&](size_t b, TextBlock& text) {
            EXPECT_EQ(text.size(), 0u);
            // Early blocks take longest, so that later ones are done first.
            if (b < 8) std::this_thread::sleep_for(std::chrono::milliseconds(8 - b));
            const std::string line = block_text(b);
            text.append(line.data(), line.size());
            ++formatted;
          },
          [&](const TextBlock& text) {
            EXPECT_LE(formatted.load(), put + static_cast<size_t>(kBlocksPerThread * threads))
                << threads << " threads, block " << put;
            written.append(text.data(), text.size());
            ++put;
          });
      EXPECT_EQ(written, expected) << threads << " threads, " << count << " blocks";
    }
}

TEST(TextBlock, GrowsWithoutLosingItsText) {
  TextBlock text;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    text.print("%d:%s ", i, i % 100 == 0 ? std::string(300, 'x').c_str() : "");
    expected += std::to_string(i) + ":" + (i % 100 == 0 ? std::string(300, 'x') : "") + " ";
    char* end = text.room(5);
    end[0] = '|';
    text.set_end(end + 1);
    expected += '|';
  }
  EXPECT_EQ(std::string(text.data(), text.size()), expected);
  text.clear();
  EXPECT_EQ(text.size(), 0u);
}

}  // namespace
