#pragma once
// Topic moves as they travel between machines, packed: a run of a rank's
// moves of a phase forms one segment of 32-bit words, a header of two (the
// words of the moves that follow, and the bytes of a topic: 2 or 4) and the
// moves in the order they were added, each its word (the top bit set when
// a token slot follows), the slot, and both topics, in one word when every
// topic is below 65,536. A move thus takes 8 bytes without a token and 12
// with one where topics fit 16 bits, against 16 unpacked. Segments laid
// one after the other (a rank's runs, a machine's ranks, every machine)
// stay readable, each starting with its header.
#include <cstddef>
#include <cstdint>
#include <vector>

// One position of word `word` moved from topic `from` to topic `to`; its
// token, where the word proposal keeps them, is token `slot` (-1: none, as
// of a frequent word).
struct TopicMove {
  int32_t word;
  int32_t from;
  int32_t to;
  int32_t slot;
};

// Appends one segment to `packed`, a move at a time; `narrow` when every
// topic added is below 65,536. The header is complete once the writer is
// finished (or destroyed); nothing else may be appended to `packed` before.
class MoveSegmentWriter {
 public:
  MoveSegmentWriter(std::vector<uint32_t>& packed, bool narrow);
  ~MoveSegmentWriter() { finish(); }
  MoveSegmentWriter(const MoveSegmentWriter&) = delete;
  MoveSegmentWriter& operator=(const MoveSegmentWriter&) = delete;

  void add(const TopicMove& move) {
    packed_.push_back(static_cast<uint32_t>(move.word) | (move.slot >= 0 ? kTokenFlag : 0u));
    if (move.slot >= 0) packed_.push_back(static_cast<uint32_t>(move.slot));
    if (narrow_) {
      packed_.push_back(static_cast<uint32_t>(move.from) | static_cast<uint32_t>(move.to) << 16);
    } else {
      packed_.push_back(static_cast<uint32_t>(move.from));
      packed_.push_back(static_cast<uint32_t>(move.to));
    }
  }
  void finish();

  static constexpr uint32_t kTokenFlag = 1u << 31;

 private:
  std::vector<uint32_t>& packed_;
  size_t header_;
  bool narrow_;
};

// Where each segment of packed[0..count) begins, and `count` last. Throws
// std::logic_error when the words are not whole segments.
std::vector<size_t> segment_starts(const uint32_t* packed, size_t count);

// Hands every move of the segment at `segment` to `take`, in the order
// they were added.
template <class Take>
void for_each_move(const uint32_t* segment, Take&& take) {
  const bool narrow = segment[1] == 2;
  const uint32_t* in = segment + 2;
  const uint32_t* const end = in + segment[0];
  while (in < end) {
    TopicMove move{static_cast<int32_t>(*in & ~MoveSegmentWriter::kTokenFlag), 0, 0, -1};
    if ((*in++ & MoveSegmentWriter::kTokenFlag) != 0) move.slot = static_cast<int32_t>(*in++);
    if (narrow) {
      move.from = static_cast<int32_t>(*in & 0xffffu);
      move.to = static_cast<int32_t>(*in++ >> 16);
    } else {
      move.from = static_cast<int32_t>(*in++);
      move.to = static_cast<int32_t>(*in++);
    }
    take(move);
  }
}
