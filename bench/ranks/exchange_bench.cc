// The time of the exchanges between ranks, under mpirun (bench/ranks/exchange.sh
// runs it for 2..8 ranks):
//   exchange_bench [--words V] [--tokens N] [--reps N]
// For K = 200 and 1000 topics over V words (default 17615, the large test
// corpus): the sum of a K x V int32 table over every rank (the table route);
// lists of count changes of 10^4 .. 4 10^6 entries over all ranks gathered to
// every rank, alone and added to the table (the list route); an ordered sum
// of 256 block partials; the packed topic moves of every other machine on
// each machine's first rank (machine_moves); the gather of the topics of
// each rank's blocks of documents from the ranks that sample them
// (exchange_runs): N tokens (default 1138916, the large corpus) in
// documents of 33 tokens (its mean), each rank sending a run of its
// documents to every rank. Each
// repetition starts after a barrier and counts the slowest rank; the median
// over the repetitions is printed by rank 0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ranks/communicator.h"
#include "ranks/count_exchange.h"
#include "ranks/launch.h"
#include "ranks/move_packing.h"

namespace {

struct Timing {
  double median;
  double fastest;
};

Timing time_it(Communicator& comm, int reps, const std::function<void()>& step) {
  step();  // first touch of the buffers and connections
  std::vector<double> seconds;
  for (int rep = 0; rep < reps; ++rep) {
    comm.barrier();
    const auto start = std::chrono::steady_clock::now();
    step();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Per repetition, the slowest rank.
  const std::vector<double> every = comm.all_values(seconds);
  std::vector<double> slowest(static_cast<size_t>(reps), 0.0);
  for (size_t at = 0; at < every.size(); ++at) slowest[at % reps] = std::max(slowest[at % reps], every[at]);
  std::sort(slowest.begin(), slowest.end());
  return {slowest[slowest.size() / 2], slowest.front()};
}

void report(Communicator& comm, const std::string& what, double megabytes, Timing t) {
  if (!writes_output(comm)) return;
  std::printf("R=%d  %-46s %9.2f MB  median %9.3f ms  fastest %9.3f ms\n", comm.size(), what.c_str(),
              megabytes, t.median * 1e3, t.fastest * 1e3);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<Communicator> comm = open_communicator(&argc, &argv);
  int words = 17615;
  int reps = 15;
  long tokens = 1138916;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--words") == 0) words = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--tokens") == 0) tokens = std::atol(argv[i + 1]);
  }
  const int R = comm->size();
  const int me = comm->rank();

  for (int K : {200, 1000}) {
    const size_t cells = static_cast<size_t>(K) * static_cast<size_t>(words);
    std::vector<int32_t> table(cells, 1);
    report(*comm, "sum_in_place int32 K=" + std::to_string(K) + " x V=" + std::to_string(words),
           cells * 4.0 / 1e6, time_it(*comm, reps, [&] { comm->sum_in_place(table.data(), cells); }));

    TopicWordExchange exchange(*comm, K, words);
    std::vector<CountChange> received;
    for (long total : {10000L, 40000L, 130000L, 1000000L, 4000000L}) {
      // This rank's share of the changes, spread over the table.
      const long mine = total / R + (me < total % R ? 1 : 0);
      std::vector<CountChange> changes;
      uint64_t state = 88172645463325252ull + static_cast<uint64_t>(me);
      for (long i = 0; i < mine; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        changes.push_back({static_cast<int32_t>(state % static_cast<uint64_t>(words)),
                           static_cast<int32_t>((state >> 32) % static_cast<uint64_t>(K)),
                           i % 2 == 0 ? 1 : -1});
      }
      const std::string size = std::to_string(total / 1000) + "k changes, K=" + std::to_string(K);
      report(*comm, "lists gathered " + size, TopicWordExchange::list_bytes(total) / 1e6,
             time_it(*comm, reps, [&] { comm->all_changes(changes, received); }));
      report(*comm, "list route   " + size, TopicWordExchange::list_bytes(total) / 1e6,
             time_it(*comm, reps, [&] { exchange.add_all(changes, table.data(), ExchangeRoute::lists); }));
      report(*comm, "table route  " + size, exchange.table_bytes() / 1e6,
             time_it(*comm, reps, [&] { exchange.add_all(changes, table.data(), ExchangeRoute::table); }));
    }
  }

  // Moves between machines (each rank a machine of its own under
  // KELVO_SHARED_RANKS=1, as exchange.sh runs it): every machine's first
  // rank receives the other machines' packed moves, 8 bytes a move without
  // a token and 12 with one; with topics of 32 bits 16 bytes, the size
  // every move took unpacked.
  struct MoveForm {
    const char* name;
    bool with_tokens;
    bool narrow;
    double bytes;
  };
  for (const MoveForm form :
       {MoveForm{"without tokens", false, true, 8.0}, MoveForm{"with tokens", true, true, 12.0},
        MoveForm{"with tokens, wide topics", true, false, 16.0}}) {
    for (long total : {10000L, 40000L, 130000L, 1000000L}) {
      const long mine = total / R + (me < total % R ? 1 : 0);
      std::vector<uint32_t> packed;
      {
        MoveSegmentWriter segment(packed, form.narrow);
        for (long i = 0; i < mine; ++i)
          segment.add({static_cast<int32_t>(i % words), static_cast<int32_t>(i % 200),
                       static_cast<int32_t>((i + 1) % 200), form.with_tokens ? static_cast<int32_t>(i) : -1});
      }
      std::vector<uint32_t> every;
      report(*comm, std::to_string(total / 1000) + "k moves, " + form.name,
             static_cast<double>(total) * form.bytes / 1e6,
             time_it(*comm, reps, [&] { comm->machine_moves(packed, every); }));
    }
  }

  const int blocks = 256;
  std::vector<double> partials;
  for (int b = me * blocks / R; b < (me + 1) * blocks / R; ++b) partials.push_back(1.0 / (b + 1));
  double sink = 0.0;
  report(*comm, "ordered_sum of 256 block partials", blocks * 8.0 / 1e6,
         time_it(*comm, reps * 10, [&] { sink += ordered_sum(*comm, partials); }));

  // This rank's documents, each its own vector as a state's topics are;
  // the i-th of its D/R documents goes to rank i * R / (D/R).
  const int length = 33;
  const long documents = tokens / length / R;
  std::vector<std::vector<int>> topics(static_cast<size_t>(documents), std::vector<int>(length, me));
  std::vector<std::vector<ValueRun>> to(static_cast<size_t>(R));
  std::vector<size_t> from_counts(static_cast<size_t>(R), 0);
  for (long i = 0; i < documents; ++i) {
    const size_t rank = static_cast<size_t>(i * R / documents);
    to[rank].push_back({topics[static_cast<size_t>(i)].data(), static_cast<size_t>(length)});
  }
  for (int q = 0; q < R; ++q)
    for (long i = 0; i < documents; ++i)
      if (i * R / documents == me) from_counts[static_cast<size_t>(q)] += static_cast<size_t>(length);
  size_t received = 0;
  for (const size_t count : from_counts) received += count;
  std::vector<int32_t> gathered(received);
  report(*comm, "blocks' topics gathered, " + std::to_string(documents * length * R / 1000) + "k tokens",
         static_cast<double>(documents * length * R) * 4.0 / 1e6,
         time_it(*comm, reps, [&] { comm->exchange_runs(to, from_counts, gathered.data()); }));
  return sink > 0.0 ? 0 : 1;
}
