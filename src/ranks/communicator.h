#pragma once
// The processes (ranks) of one run. Each rank samples a fixed share of the
// documents; after each phase the ranks add up their integer count changes
// and reduce their floating-point partial sums in a fixed block order, so
// that every rank holds the same tables and the same figures whatever the
// number of ranks. The sampler and the driver are handed a Communicator;
// nothing reads a global one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// One change to the topic-word counts: `change` positions of word `word`
// more (or fewer, when negative) in topic `topic`.
struct CountChange {
  int32_t word;
  int32_t topic;
  int32_t change;
};

// `count` values one after the other at `data`.
struct ValueRun {
  const int32_t* data;
  size_t count;
};

class Communicator {
 public:
  virtual ~Communicator() = default;

  virtual int rank() const = 0;
  virtual int size() const = 0;

  // Replaces values[i] by the sum of values[i] over every rank, on every
  // rank. Integer sums, so the order in which ranks are added is immaterial.
  virtual void sum_in_place(int32_t* values, size_t count) = 0;
  virtual void sum_in_place(int64_t* values, size_t count) = 0;
  // Replaces values[i] by the sum of values[i] over the ranks below this
  // one (0 on rank 0), on every rank: integer sums.
  virtual void sum_below(int32_t* values, size_t count) = 0;

  // Every rank's list, rank 0's first, on every rank, into `every` (its
  // capacity reused from phase to phase).
  virtual void all_changes(const std::vector<CountChange>& mine, std::vector<CountChange>& every) = 0;
  // The packed moves (move_packing.h) of the ranks of every other machine
  // into `every` (its capacity reused likewise) on the first rank of each
  // machine (machine_rank() 0), nothing on the other ranks: for each
  // machine in turn its ranks' segments, rank after rank. Each machine's
  // moves cross to every other machine once.
  virtual void machine_moves(const std::vector<uint32_t>& mine, std::vector<uint32_t>& every) = 0;
  // Every rank's values, rank 0's first, on every rank.
  virtual std::vector<double> all_values(const std::vector<double>& mine) = 0;
  // Every rank's values, rank 0's first, on rank 0 only; the other ranks
  // receive nothing (an empty list).
  virtual std::vector<double> values_to_first(const std::vector<double>& mine) = 0;
  virtual std::vector<int32_t> values_to_first(const std::vector<int32_t>& mine) = 0;
  // Text: the parts of a file that rank 0 writes.
  virtual std::vector<char> values_to_first(const std::vector<char>& mine) = 0;

  // Each rank sends every rank r the runs to[r], one after the other, and
  // receives from every rank q from_counts[q] values (the sum of the counts
  // of q's runs to this rank): into `into`, rank 0's first. Every rank of the
  // job calls it at the same point.
  virtual void exchange_runs(const std::vector<std::vector<ValueRun>>& to,
                             const std::vector<size_t>& from_counts, int32_t* into) = 0;

  // Copies `bytes` bytes at `data` on rank `root` to `data` on every rank.
  virtual void broadcast_bytes(void* data, size_t bytes, int root) = 0;

  // `count` values to rank `to`, which takes them with receive_values from
  // this rank: between two ranks they arrive in the order they were sent.
  virtual void send_values(const double* values, size_t count, int to) = 0;
  virtual void receive_values(double* values, size_t count, int from) = 0;

  virtual void barrier() = 0;

  // The ranks that share memory with this one, called a machine (the ranks
  // of one host, or fewer of them in runs of KELVO_SHARED_RANKS): their
  // number and this rank's place among them.
  virtual int machine_rank() const = 0;
  virtual int machine_size() const = 0;
  // Per rank of the job, the number of its machine, the same on every rank;
  // machines are numbered in the order of their lowest ranks.
  virtual std::vector<int> machines() const = 0;
  // One block of `bytes` bytes for all the ranks of this machine, which
  // every rank of the job asks for at the same point; it lives as long as
  // the communicator, or until release_memory. Its content is undefined.
  virtual void* share_memory(size_t bytes) = 0;
  // Gives back `block`, what share_memory returned on this rank, before the
  // communicator ends; every rank of the job gives back the same blocks at
  // the same point, in the same order.
  virtual void release_memory(void* block) = 0;
  // Returns once every rank of this machine has called it.
  virtual void machine_barrier() = 0;
  // On the first rank of each machine (machine_rank() 0), replaces values[i]
  // by the sum of values[i] over the machines' first ranks; the other ranks
  // return at once. Every rank of the job calls it at the same point: with
  // `values` in a machine's shared block, the block then holds the sum over
  // every machine's block once the machine has passed a machine_barrier.
  virtual void sum_between_machines(int32_t* values, size_t count) = 0;
  // The same for 16-bit values, summed modulo 65,536: exact where each sum
  // stays below it (as where at most one machine holds a value other than 0).
  virtual void sum_between_machines(uint16_t* values, size_t count) = 0;

  // Ends the whole job: prints `line` on this rank's standard error, then
  // stops every rank with exit status 1. The other ranks print nothing.
  [[noreturn]] virtual void abort_job(const std::string& line) = 0;
};

template <class T>
void broadcast(Communicator& comm, T* values, size_t count, int root) {
  static_assert(std::is_trivially_copyable_v<T>, "broadcast copies bytes");
  comm.broadcast_bytes(values, count * sizeof(T), root);
}

// The rank that prints the run's lines and writes its files.
inline bool writes_output(const Communicator& comm) { return comm.rank() == 0; }

// A sum of doubles that does not depend on the number of ranks. The terms are
// partial sums over blocks fixed by the data (never by the number of ranks or
// threads); each rank holds the partials of a run of consecutive blocks, rank
// r's blocks after rank r-1's. Every rank receives every partial and adds them
// in block order, starting from 0.0: the same additions in the same order as
// one process adding its block partials one after the other.
double ordered_sum(Communicator& comm, const std::vector<double>& my_block_partials);

// The same for `width` sums at once (per topic, per class): my_block_partials
// holds `width` values per block, block after block; the result holds the
// `width` sums, each added in block order.
std::vector<double> ordered_sums(Communicator& comm, const std::vector<double>& my_block_partials, int width);

// The consecutive blocks [first, end) of one rank.
struct BlockRange {
  int first;
  int end;
};

// Deals blocks of the given weights (tokens, say) to `ranks` ranks as runs of
// consecutive blocks of about equal weight, rank 0 first. Depends only on the
// weights and the number of ranks; every rank gets at least one block when
// there are as many blocks as ranks.
std::vector<BlockRange> split_blocks(const std::vector<int64_t>& weights, int ranks);
