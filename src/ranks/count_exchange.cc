/*
 * Folds every rank's changes into the local table by one of two collective routes, so all ranks
 * must call add_all together.
 */
#include "ranks/count_exchange.h"

#include <algorithm>

TopicWordExchange::TopicWordExchange(Communicator& comm, int topics, int words)
    : comm_(comm), topics_(topics), cells_(static_cast<size_t>(topics) * static_cast<size_t>(words)) {}

ExchangeRoute TopicWordExchange::add_all(const std::vector<CountChange>& mine, int32_t* table,
                                         ExchangeRoute route) {
  if (route == ExchangeRoute::smaller) {
    // Every rank must take the same route, so the choice rests on the
    // number of changes over all ranks.
    int64_t changes = static_cast<int64_t>(mine.size());
    comm_.sum_in_place(&changes, 1);
    // A change takes 12 bytes and a cell 4: with 3,000 cells, 999 changes go as lists, while 1,000
    // tie and take the table.
    route = list_bytes(changes) < table_bytes() ? ExchangeRoute::lists : ExchangeRoute::table;
  }
  // Widened first, so the product cannot overflow int.
  auto cell = [&](const CountChange& c) {
    return static_cast<size_t>(c.word) * static_cast<size_t>(topics_) + static_cast<size_t>(c.topic);
  };
  if (route == ExchangeRoute::lists) {
    comm_.all_changes(mine, received_);
    for (const CountChange& c : received_) table[cell(c)] += c.change;
  } else {
    // Only changes are summed: summing tables would add the shared starting counts once per rank.
    summed_.assign(cells_, 0);
    for (const CountChange& c : mine) summed_[cell(c)] += c.change;
    comm_.sum_in_place(summed_.data(), cells_);
    std::transform(summed_.begin(), summed_.end(), table, table,
                   [](int32_t change, int32_t count) { return count + change; });
  }
  return route;
}
