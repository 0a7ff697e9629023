// rank_probe: the communicator at work over the ranks it is started with.
//   rank_probe sums                 every exchange; rank 0 prints the results
//   rank_probe read DIR             rank r reads the corpus file DIR/share<r>.txt
//   rank_probe kill RANK            RANK dies by SIGKILL between two exchanges
//   rank_probe abort RANK           RANK ends the job through abort_job
//   rank_probe machines             each rank's machine and the ranks whose
//                                   writes it sees in its machine's shared block
// The results of `sums` must not depend on the number of ranks; its first
// line alone names it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "ranks/communicator.h"
#include "ranks/count_exchange.h"
#include "ranks/launch.h"
#include "ranks/move_packing.h"
#include "ranks/probe_blocks.h"

namespace {

uint64_t hash_of(const std::vector<int32_t>& table) {
  uint64_t hash = 1469598103934665603ull;
  for (int32_t value : table) hash = (hash ^ static_cast<uint32_t>(value)) * 1099511628211ull;
  return hash;
}

const char* name_of(ExchangeRoute route) {
  switch (route) {
    case ExchangeRoute::lists: return "lists";
    case ExchangeRoute::table: return "table";
    default: return "smaller";
  }
}

void sums(Communicator& comm) {
  std::vector<int64_t> weights;
  for (int b = 0; b < probe::blocks; ++b) weights.push_back(probe::weight_of(b));
  const BlockRange mine = split_blocks(weights, comm.size())[comm.rank()];

  std::vector<CountChange> changes;
  std::vector<int32_t> dense(probe::topics * probe::words, 0);
  std::vector<int64_t> totals(probe::topics, 0);
  std::vector<double> partials;
  std::vector<double> wide_partials;
  for (int b = mine.first; b < mine.end; ++b) {
    for (const CountChange& c : probe::changes_of(b)) {
      changes.push_back(c);
      dense[c.word * probe::topics + c.topic] += c.change;
      totals[c.topic] += (int64_t{1} << 40) + c.change;  // beyond int32
    }
    partials.push_back(probe::partial_of(b));
    for (int j = 0; j < probe::width; ++j) wide_partials.push_back(probe::partial_of(b, j));
  }

  // Each rank's changes summed over the ranks below it: those of every
  // block before its own, which it counts itself to compare.
  std::vector<int32_t> below = dense;
  comm.sum_below(below.data(), below.size());
  std::vector<int32_t> before_mine(dense.size(), 0);
  for (int b = 0; b < mine.first; ++b)
    for (const CountChange& c : probe::changes_of(b))
      before_mine[c.word * probe::topics + c.topic] += c.change;
  int64_t wrong_below = below == before_mine ? 0 : 1;
  comm.sum_in_place(&wrong_below, 1);

  comm.sum_in_place(dense.data(), dense.size());
  comm.sum_in_place(totals.data(), totals.size());
  const double sum = ordered_sum(comm, partials);
  const std::vector<double> wide = ordered_sums(comm, wide_partials, probe::width);

  // The same start table, then every rank's changes by each route.
  TopicWordExchange exchange(comm, probe::topics, probe::words);
  std::vector<std::string> routes;
  for (ExchangeRoute route : {ExchangeRoute::lists, ExchangeRoute::table, ExchangeRoute::smaller}) {
    std::vector<int32_t> table(dense.size());
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int32_t>(i % 5);
    const ExchangeRoute taken = exchange.add_all(changes, table.data(), route);
    char line[128];
    std::snprintf(line, sizeof line, "%s route (%s): %016llx", name_of(route), name_of(taken),
                  static_cast<unsigned long long>(hash_of(table)));
    routes.push_back(line);
  }

  // The blocks' values gathered to rank 0 alone, in block order there.
  std::vector<int32_t> block_numbers;
  for (int b = mine.first; b < mine.end; ++b) block_numbers.push_back(b);
  const std::vector<int32_t> numbers_at_first = comm.values_to_first(block_numbers);
  const std::vector<double> partials_at_first = comm.values_to_first(partials);
  if (!writes_output(comm) && !(numbers_at_first.empty() && partials_at_first.empty()))
    comm.abort_job("error: rank " + std::to_string(comm.rank()) + " received values gathered to rank 0");

  std::vector<double> from_first(4, 0.0);
  std::vector<int32_t> from_last(3, 0);
  if (comm.rank() == 0) from_first = {0.1, -2.5, 1e300, 7.0};
  if (comm.rank() == comm.size() - 1) from_last = {11, -12, 13};
  broadcast(comm, from_first.data(), from_first.size(), 0);
  broadcast(comm, from_last.data(), from_last.size(), comm.size() - 1);
  // Running sums along the ranks: each adds its blocks to those of the
  // ranks before it and hands them on, one message per sum.
  std::vector<double> chained(probe::width, 0.0);
  if (comm.rank() > 0)
    for (double& running : chained) comm.receive_values(&running, 1, comm.rank() - 1);
  for (int b = mine.first; b < mine.end; ++b)
    for (int j = 0; j < probe::width; ++j) chained[j] += probe::partial_of(b, j);
  if (comm.rank() < comm.size() - 1)
    for (const double& running : chained) comm.send_values(&running, 1, comm.rank() + 1);
  broadcast(comm, chained.data(), chained.size(), comm.size() - 1);
  comm.barrier();

  if (!writes_output(comm)) return;
  std::printf("ranks: %d\n", comm.size());
  std::printf("summed table: %016llx\n", static_cast<unsigned long long>(hash_of(dense)));
  std::printf("totals:");
  for (int64_t total : totals) std::printf(" %lld", static_cast<long long>(total));
  std::printf("\nordered sum: %a\nordered sums:", sum);
  for (double value : wide) std::printf(" %a", value);
  std::printf("\n");
  for (const std::string& line : routes) std::printf("%s\n", line.c_str());
  std::printf("gathered to rank 0:");
  for (size_t b = 0; b < numbers_at_first.size(); ++b)
    std::printf(" %d=%a", numbers_at_first[b], b < partials_at_first.size() ? partials_at_first[b] : 0.0);
  std::printf(" (%zu partials)\n", partials_at_first.size());
  std::printf("broadcast from rank 0: %a %a %a %a\n", from_first[0], from_first[1], from_first[2],
              from_first[3]);
  std::printf("broadcast from the last rank: %d %d %d\n", from_last[0], from_last[1], from_last[2]);
  std::printf("chained sums:");
  for (double value : chained) std::printf(" %a", value);
  std::printf("\n");
  std::printf("ranks whose sums below them differ from their earlier blocks': %lld\n",
              static_cast<long long>(wrong_below));
}

void read_share(Communicator& comm, const std::string& dir) {
  Corpus* corpus = new_corpus();
  const std::string file = "share" + std::to_string(comm.rank()) + ".txt";
  read_data(dir.c_str(), file.c_str(), nullptr, corpus, nullptr, 1.0);
  int64_t words = corpus->total_words;
  comm.sum_in_place(&words, 1);
  if (writes_output(comm)) std::printf("words on every rank: %lld\n", static_cast<long long>(words));
  free_corpus(corpus);
}

void end_one_rank(Communicator& comm, const std::string& how, int victim) {
  int32_t token = 1;
  comm.sum_in_place(&token, 1);
  if (comm.rank() == victim) {
    if (how == "kill") std::raise(SIGKILL);
    comm.abort_job("error: rank " + std::to_string(victim) + ": stopped on purpose");
  }
  comm.sum_in_place(&token, 1);  // the other ranks wait here for the lost one
  comm.barrier();
  if (writes_output(comm)) std::printf("every rank came through\n");
}

// What each machine's first rank receives of the other machines' moves,
// one line per machine. Rank 2's topics do not fit 16 bits.
void exchange_moves(Communicator& comm) {
  const std::vector<std::vector<TopicMove>> moves_of_rank = {
      {{1, 0, 1, -1}, {2, 1, 0, 5}}, {{11, 1, 2, -1}}, {{21, 2, 70000, 7}, {22, 3, 4, -1}}};
  const std::vector<TopicMove>& moves =
      moves_of_rank[static_cast<size_t>(comm.rank()) % moves_of_rank.size()];
  std::vector<uint32_t> mine;
  {
    bool narrow = true;
    for (const TopicMove& move : moves) narrow = narrow && move.from < 65536 && move.to < 65536;
    MoveSegmentWriter segment(mine, narrow);
    for (const TopicMove& move : moves) segment.add(move);
  }
  std::vector<uint32_t> packed;
  comm.machine_moves(mine, packed);
  std::vector<TopicMove> every;
  const std::vector<size_t> starts = segment_starts(packed.data(), packed.size());
  for (size_t s = 0; s + 1 < starts.size(); ++s)
    for_each_move(packed.data() + starts[s], [&](const TopicMove& move) { every.push_back(move); });
  std::string line;
  if (comm.machine_rank() == 0) {
    line = "machine " + std::to_string(comm.machines()[static_cast<size_t>(comm.rank())]) + " receives:";
    for (const TopicMove& move : every)
      line += " " + std::to_string(move.word) + ":" + std::to_string(move.from) + ">" +
              std::to_string(move.to) + "@" + (move.slot < 0 ? std::string("-") : std::to_string(move.slot));
    line += "\n";
  }
  const std::vector<char> lines = comm.values_to_first(std::vector<char>(line.begin(), line.end()));
  if (writes_output(comm)) std::fwrite(lines.data(), 1, lines.size(), stdout);
}

// Each rank writes its rank into its machine's block at its place there; once
// the machine's ranks have all written, each reads the block back. Then the
// machines exchange moves.
void machines(Communicator& comm) {
  auto* block = static_cast<int32_t*>(comm.share_memory(sizeof(int32_t) * comm.machine_size()));
  block[comm.machine_rank()] = comm.rank();
  comm.machine_barrier();
  std::vector<double> seen;
  for (int r = 0; r < comm.machine_size(); ++r) seen.push_back(block[r]);
  seen.resize(static_cast<size_t>(comm.size()), -1.0);  // as wide as the widest machine can be
  const std::vector<double> every = comm.all_values(seen);
  if (writes_output(comm)) {
    const std::vector<int> machine_of = comm.machines();
    for (int r = 0; r < comm.size(); ++r) {
      std::printf("rank %d: machine %d, sees", r, machine_of[static_cast<size_t>(r)]);
      for (int i = 0; i < comm.size(); ++i)
        if (every[static_cast<size_t>(r * comm.size() + i)] >= 0)
          std::printf(" %d", static_cast<int>(every[static_cast<size_t>(r * comm.size() + i)]));
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  exchange_moves(comm);
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<Communicator> comm = open_communicator(&argc, &argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sums") {
    sums(*comm);
  } else if (mode == "read" && argc > 2) {
    read_share(*comm, argv[2]);
  } else if ((mode == "kill" || mode == "abort") && argc > 2) {
    end_one_rank(*comm, mode, std::atoi(argv[2]));
  } else if (mode == "machines") {
    machines(*comm);
  } else {
    comm->abort_job("usage: rank_probe sums | read DIR | kill RANK | abort RANK | machines");
  }
  return 0;
}
