#pragma once
// Topic moves as they travel between machines, packed: a run of a rank's
// moves of a phase forms one segment, a header of three 32-bit words (the
// moves without a token, those with one, the bytes of a topic) and then the
// moves, those without a token first as (word, from, to), then the others
// as (word, slot, from, to). Topics take 16 bits where every topic of the
// segment fits them: 8 bytes a move without a token and 12 with one,
// against 16 unpacked. Segments laid one after the other (a rank's runs, a
// machine's ranks, every machine) stay readable, each starting with its
// header.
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

// Appends `moves` to `packed` as one segment.
void pack_moves(const std::vector<TopicMove>& moves, std::vector<uint32_t>& packed);

// The 32-bit words the segment of `moves` takes.
size_t packed_words(const std::vector<TopicMove>& moves);

// Where each segment of packed[0..count) begins, and `count` last. Throws
// std::logic_error when the words are not whole segments.
std::vector<size_t> segment_starts(const uint32_t* packed, size_t count);

// Hands every move of the segment at `segment` to `take`: those without a
// token, then those with one, each in the order they were packed.
template <class Take>
void for_each_move(const uint32_t* segment, Take&& take) {
  const uint32_t without_token = segment[0];
  const uint32_t with_token = segment[1];
  const bool narrow = segment[2] == 2;
  const uint32_t* in = segment + 3;
  auto topics_into = [&](TopicMove& move) {
    if (narrow) {
      move.from = static_cast<int32_t>(*in & 0xffffu);
      move.to = static_cast<int32_t>(*in++ >> 16);
    } else {
      move.from = static_cast<int32_t>(*in++);
      move.to = static_cast<int32_t>(*in++);
    }
  };
  for (uint32_t i = 0; i < without_token; ++i) {
    TopicMove move{static_cast<int32_t>(*in++), 0, 0, -1};
    topics_into(move);
    take(move);
  }
  for (uint32_t i = 0; i < with_token; ++i) {
    TopicMove move{static_cast<int32_t>(*in++), 0, 0, 0};
    move.slot = static_cast<int32_t>(*in++);
    topics_into(move);
    take(move);
  }
}

// Appends to `moves` the moves of the segments at packed[0..count), segment
// after segment; throws as segment_starts does.
void unpack_moves(const uint32_t* packed, size_t count, std::vector<TopicMove>& moves);
