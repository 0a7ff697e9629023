/*
 * Builds segments by filling in each length last, and finds them again by hopping from header to
 * header.
 */
#include "ranks/move_packing.h"

#include <stdexcept>

namespace {

constexpr size_t kHeaderWords = 2;

}  // namespace

MoveSegmentWriter::MoveSegmentWriter(std::vector<uint32_t>& packed, bool narrow)
    : packed_(packed), header_(packed.size()), narrow_(narrow) {
  packed_.push_back(0);
  packed_.push_back(narrow ? 2 : 4);
}

void MoveSegmentWriter::finish() {
  // Measured from the buffer's size, so a repeat call by the destructor writes the same value if
  // nothing was appended since.
  packed_[header_] = static_cast<uint32_t>(packed_.size() - header_ - kHeaderWords);
}

std::vector<size_t> segment_starts(const uint32_t* packed, size_t count) {
  std::vector<size_t> starts;
  size_t at = 0;
  while (at < count) {
    if (count - at < kHeaderWords) throw std::logic_error("packed moves: a segment's header cut short");
    const uint32_t topic_bytes = packed[at + 1];
    if (topic_bytes != 2 && topic_bytes != 4)
      throw std::logic_error("packed moves: a segment's topics unknown");
    // The header check above keeps this subtraction from wrapping.
    if (count - at - kHeaderWords < packed[at])
      throw std::logic_error("packed moves: a segment's moves cut short");
    starts.push_back(at);
    at += kHeaderWords + packed[at];
  }
  // Segment i thus spans starts[i] to starts[i + 1]; an empty buffer gives just {0}.
  starts.push_back(count);
  return starts;
}
