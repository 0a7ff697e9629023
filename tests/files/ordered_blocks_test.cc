// Blocks formatted on several threads reach the writer whole, in order, with
// no more of them waiting than the bound allows.
#include "files/ordered_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A block that counts the blocks holding room, so that a writer keeping the
// room of blocks already put shows.
std::atomic<int> blocks_holding_room{0};
struct CountedBlock {
  std::string text;
  bool holds_room = false;
  void take(const std::string& line) {
    if (!holds_room) ++blocks_holding_room;
    holds_room = true;
    text = line;
  }
  void clear() { text.clear(); }
  void release() {
    if (holds_room) --blocks_holding_room;
    holds_room = false;
    text = std::string();
  }
  ~CountedBlock() { release(); }
};

TEST(OrderedBlocks, PutBlocksGiveTheirRoomBack) {
  for (const int threads : {2, 5}) {
    std::atomic<int> formatted{0};
    int put = 0;
    std::string written;
    write_blocks_in_order<CountedBlock>(
        threads, 40,
        [&](size_t b, CountedBlock& block) {
          block.take(block_text(b));
          ++formatted;
        },
        [&](const CountedBlock& block) {
          // Room only in the blocks formatted and not yet put (this one among
          // them) and in those being formatted.
          EXPECT_LE(blocks_holding_room.load(), formatted.load() - put + threads)
              << threads << " threads, block " << put;
          written += block.text;
          ++put;
        });
    std::string expected;
    for (size_t b = 0; b < 40; ++b) expected += block_text(b);
    EXPECT_EQ(written, expected) << threads << " threads";
    EXPECT_EQ(blocks_holding_room.load(), 0) << threads << " threads";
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
  text.append("again", 5);
  text.release();
  EXPECT_EQ(text.size(), 0u);
  text.append("after", 5);
  EXPECT_EQ(std::string(text.data(), text.size()), "after");
}

}  // namespace
