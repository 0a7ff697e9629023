#include "ranks/move_packing.h"

#include <stdexcept>

namespace {

constexpr size_t kHeaderWords = 3;
constexpr int32_t kNarrowTopicEnd = 1 << 16;  // topics below it take 16 bits

bool narrow_topics(const std::vector<TopicMove>& moves) {
  for (const TopicMove& move : moves)
    if (move.from >= kNarrowTopicEnd || move.to >= kNarrowTopicEnd) return false;
  return true;
}

// The words a move takes: a word, a slot if it has a token, two topics.
size_t move_words(bool with_token, bool narrow) { return (with_token ? 2 : 1) + (narrow ? 1 : 2); }

}  // namespace

size_t packed_words(const std::vector<TopicMove>& moves) {
  const bool narrow = narrow_topics(moves);
  size_t words = kHeaderWords;
  for (const TopicMove& move : moves) words += move_words(move.slot >= 0, narrow);
  return words;
}

void pack_moves(const std::vector<TopicMove>& moves, std::vector<uint32_t>& packed) {
  const bool narrow = narrow_topics(moves);
  uint32_t with_token = 0;
  for (const TopicMove& move : moves) with_token += move.slot >= 0 ? 1 : 0;
  const size_t start = packed.size();
  packed.resize(start + packed_words(moves));
  uint32_t* at = packed.data() + start;
  *at++ = static_cast<uint32_t>(moves.size()) - with_token;
  *at++ = with_token;
  *at++ = narrow ? 2 : 4;
  auto put_topics = [&](const TopicMove& move) {
    if (narrow) {
      *at++ = static_cast<uint32_t>(move.from) | static_cast<uint32_t>(move.to) << 16;
    } else {
      *at++ = static_cast<uint32_t>(move.from);
      *at++ = static_cast<uint32_t>(move.to);
    }
  };
  for (const TopicMove& move : moves) {
    if (move.slot >= 0) continue;
    *at++ = static_cast<uint32_t>(move.word);
    put_topics(move);
  }
  for (const TopicMove& move : moves) {
    if (move.slot < 0) continue;
    *at++ = static_cast<uint32_t>(move.word);
    *at++ = static_cast<uint32_t>(move.slot);
    put_topics(move);
  }
}

std::vector<size_t> segment_starts(const uint32_t* packed, size_t count) {
  std::vector<size_t> starts;
  size_t at = 0;
  while (at < count) {
    if (count - at < kHeaderWords) throw std::logic_error("packed moves: a segment's header cut short");
    const uint32_t topic_bytes = packed[at + 2];
    if (topic_bytes != 2 && topic_bytes != 4)
      throw std::logic_error("packed moves: a segment's topics unknown");
    const bool narrow = topic_bytes == 2;
    const size_t words = kHeaderWords + size_t{packed[at]} * move_words(false, narrow) +
                         size_t{packed[at + 1]} * move_words(true, narrow);
    if (count - at < words) throw std::logic_error("packed moves: a segment's moves cut short");
    starts.push_back(at);
    at += words;
  }
  starts.push_back(count);
  return starts;
}

void unpack_moves(const uint32_t* packed, size_t count, std::vector<TopicMove>& moves) {
  const std::vector<size_t> starts = segment_starts(packed, count);
  for (size_t s = 0; s + 1 < starts.size(); ++s) {
    const uint32_t* segment = packed + starts[s];
    moves.reserve(moves.size() + segment[0] + segment[1]);
    for_each_move(segment, [&](const TopicMove& move) { moves.push_back(move); });
  }
}
