#pragma once
// A counter-based random stream: Philox4x32-10 keyed by the run's seed, its
// counter holding the purpose, the sweep, the document and the block index.
// A stream depends on nothing but these numbers, so a document draws the same
// values whichever thread samples it and whenever.
#include <Random123/philox.h>

#include <cstdint>

// What a stream is drawn for; part of the counter, so that the streams of one
// document in one sweep never overlap across purposes.
enum class StreamPurpose : uint32_t {
  initialisation = 1,
  training = 2,
  held_out = 3,
  prediction = 4,
  class_weights = 5,   // the Polya-Gamma draws of the weight step (lane: the class)
  weight_normals = 6,  // the normal draw of a class's weights (lane: the class)
};

// Lanes tell apart the streams of one purpose, sweep and document (the class
// of a weight step); they share the purpose's counter word above its 4 bits.
constexpr uint32_t kMaxStreamLanes = 1u << 28;

class PhiloxStream {
 public:
  // lane < kMaxStreamLanes; lane 0 is the stream of a purpose without lanes.
  PhiloxStream(long seed, StreamPurpose purpose, uint32_t sweep, uint32_t document, uint32_t lane = 0) {
    const auto bits = static_cast<uint64_t>(seed);
    key_ = {{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}};
    counter_ = {{0, document, sweep, static_cast<uint32_t>(purpose) | lane << 4}};
  }

  uint32_t next_u32() {
    if (used_ == 4) {
      block_ = philox_(counter_, key_);
      ++counter_.v[0];
      used_ = 0;
    }
    return block_.v[used_++];
  }

  // The next n blocks of four draws into out[0..4n-1], formed four at a time
  // with their rounds interleaved (the rounds of one block depend on each
  // other, those of four blocks do not). The draws of next_u32 then start
  // at the block after them.
  void next_blocks(int n, uint32_t* out) {
    for (int first = 0; first < n; first += 4) {
      uint32_t c0[4], c1[4], c2[4], c3[4];
      for (int j = 0; j < 4; ++j) {
        c0[j] = counter_.v[0] + static_cast<uint32_t>(first + j);
        c1[j] = counter_.v[1];
        c2[j] = counter_.v[2];
        c3[j] = counter_.v[3];
      }
      uint32_t k0 = key_.v[0];
      uint32_t k1 = key_.v[1];
      for (int round = 0; round < 10; ++round) {
        if (round > 0) {
          k0 += 0x9E3779B9u;
          k1 += 0xBB67AE85u;
        }
        for (int j = 0; j < 4; ++j) {
          const uint64_t p0 = static_cast<uint64_t>(0xD2511F53u) * c0[j];
          const uint64_t p1 = static_cast<uint64_t>(0xCD9E8D57u) * c2[j];
          c0[j] = static_cast<uint32_t>(p1 >> 32) ^ c1[j] ^ k0;
          c1[j] = static_cast<uint32_t>(p1);
          c2[j] = static_cast<uint32_t>(p0 >> 32) ^ c3[j] ^ k1;
          c3[j] = static_cast<uint32_t>(p0);
        }
      }
      for (int j = 0; j < 4 && first + j < n; ++j) {
        uint32_t* block = out + 4 * (first + j);
        block[0] = c0[j];
        block[1] = c1[j];
        block[2] = c2[j];
        block[3] = c3[j];
      }
    }
    counter_.v[0] += static_cast<uint32_t>(n);
    used_ = 4;
  }

  // Uniform in [0, 1), in steps of 2^-32.
  double uniform() { return next_u32() * (1.0 / 4294967296.0); }

  // Uniform in 0..n-1 for 0 < n < 2^32, without bias: the high half of the
  // product with a 32-bit draw, redrawn in the rare case that lands in the
  // uneven remainder.
  uint32_t below(uint32_t n) {
    uint64_t product = static_cast<uint64_t>(next_u32()) * n;
    auto low = static_cast<uint32_t>(product);
    if (low < n) {
      const uint32_t threshold = static_cast<uint32_t>(-n) % n;
      while (low < threshold) {
        product = static_cast<uint64_t>(next_u32()) * n;
        low = static_cast<uint32_t>(product);
      }
    }
    return static_cast<uint32_t>(product >> 32);
  }

 private:
  r123::Philox4x32 philox_;
  r123::Philox4x32::ctr_type counter_;
  r123::Philox4x32::key_type key_;
  r123::Philox4x32::ctr_type block_{};
  int used_ = 4;
};
