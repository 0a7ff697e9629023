#pragma once
// Topic moves as they travel between machines, packed: a rank's moves of a
// phase form one segment, a header of three 32-bit words (the moves without
// a token, those with one, the bytes of a topic) and then the moves, those
// without a token first as (word, from, to), then the others as (word,
// slot, from, to). Topics take 16 bits where every topic of the segment
// fits them: 8 bytes a move without a token and 12 with one, against 16
// unpacked. Segments laid one after the other (a machine's ranks, every
// machine) stay readable, each starting with its header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ranks/communicator.h"

// Appends `moves` to `packed` as one segment.
void pack_moves(const std::vector<TopicMove>& moves, std::vector<uint32_t>& packed);

// The 32-bit words the segment of `moves` takes.
size_t packed_words(const std::vector<TopicMove>& moves);

// Appends to `moves` the moves of the segments at packed[0..count): of
// each segment those without a token, then those with one, each in the
// order they were packed. Throws std::logic_error when the words are not
// whole segments.
void unpack_moves(const uint32_t* packed, size_t count, std::vector<TopicMove>& moves);
