#pragma once
// The exchange of one phase's topic-word count changes between ranks. Every
// rank starts the phase with the same table, lists its own documents'
// changes, and ends it with the table plus every rank's changes. Two routes
// give the same table: the lists themselves (cheap when a phase moves few
// positions) or a summed table of changes (cheap when the lists would be
// longer than the table).
#include <cstdint>
#include <vector>

#include "ranks/communicator.h"

enum class ExchangeRoute {
  smaller,  // whichever of the two moves fewer bytes, decided alike on every rank
  lists,
  table,
};

class TopicWordExchange {
 public:
  // A table of `words` rows of `topics` counts (word-major: table[w * topics + k]).
  TopicWordExchange(Communicator& comm, int topics, int words);

  // Adds every rank's changes, this rank's own included, to `table`; returns
  // the route taken. Every change must name a word and topic of the table.
  ExchangeRoute add_all(const std::vector<CountChange>& mine, int32_t* table,
                        ExchangeRoute route = ExchangeRoute::smaller);

  // The bytes each rank sends by each route for `changes` changes over all ranks.
  static double list_bytes(int64_t changes) { return static_cast<double>(changes) * sizeof(CountChange); }
  double table_bytes() const { return static_cast<double>(cells_) * sizeof(int32_t); }

 private:
  Communicator& comm_;
  int topics_;
  size_t cells_;
  std::vector<CountChange> received_;  // the list route's buffer, kept between phases
  std::vector<int32_t> summed_;        // the table route's buffer, likewise
};
