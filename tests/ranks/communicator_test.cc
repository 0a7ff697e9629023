// The communicator's parts that do not need several processes: the block
// split, the serial communicator's reductions and exchanges, the packing of
// topic moves, the reading of the launcher's variables and the refusal of a
// multi-rank launch.
#include "ranks/communicator.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "ranks/count_exchange.h"
#include "ranks/launch.h"
#include "ranks/move_packing.h"
#include "ranks/probe_blocks.h"
#include "ranks/serial_communicator.h"

namespace {

struct SplitCase {
  const char* name;
  std::vector<int64_t> weights;
  int ranks;
  std::vector<int> bounds;  // first block of each rank, then the block count
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

const SplitCase split_cases[] = {
    {"one_rank_takes_all", {3, 1, 4}, 1, {0, 3}},
    {"even_weights", {1, 1, 1, 1, 1, 1}, 3, {0, 2, 4, 6}},
    {"heavy_first_block", {10, 1, 1, 1, 1}, 2, {0, 1, 5}},
    {"heavy_last_block", {1, 1, 1, 1, 10}, 2, {0, 4, 5}},
    // each rank keeps at least one block, even when the weight says otherwise
    {"one_block_each", {100, 1, 1}, 3, {0, 1, 2, 3}},
    {"zero_weights", {0, 0, 0, 0}, 2, {0, 2, 4}},
    {"more_ranks_than_blocks", {5, 5}, 3, {0, 1, 1, 2}},
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, ConsecutiveRunsOfAboutEqualWeight) {
  const SplitCase& c = GetParam();
  const std::vector<BlockRange> ranges = split_blocks(c.weights, c.ranks);
  ASSERT_EQ(ranges.size(), static_cast<size_t>(c.ranks));
  for (int r = 0; r < c.ranks; ++r) {
    EXPECT_EQ(ranges[r].first, c.bounds[r]) << "rank " << r;
    EXPECT_EQ(ranges[r].end, c.bounds[r + 1]) << "rank " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(ranks, SplitTest, testing::ValuesIn(split_cases),
                         [](const testing::TestParamInfo<SplitCase>& param) { return param.param.name; });

TEST(SplitBlocks, LargeWeightsDoNotOverflow) {
  const std::vector<int64_t> weights(16, int64_t{1} << 40);
  const std::vector<BlockRange> ranges = split_blocks(weights, 8);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(ranges[r].end - ranges[r].first, 2) << "rank " << r;
}

// The probe's partials are the fixture of the multi-rank runs: they only show
// a wrong reduction if adding each rank's share first gives other bits.
TEST(OrderedSum, ProbePartialsDependOnGrouping) {
  std::vector<double> partials;
  std::vector<int64_t> weights;
  for (int b = 0; b < probe::blocks; ++b) {
    partials.push_back(probe::partial_of(b));
    weights.push_back(probe::weight_of(b));
  }
  SerialCommunicator serial;
  const double in_order = ordered_sum(serial, partials);
  EXPECT_EQ(in_order, std::accumulate(partials.begin(), partials.end(), 0.0));
  for (int ranks : {2, 3}) {
    double by_rank = 0.0;
    for (const BlockRange& range : split_blocks(weights, ranks))
      by_rank += std::accumulate(partials.begin() + range.first, partials.begin() + range.end, 0.0);
    EXPECT_NE(in_order, by_rank) << ranks << " ranks";
  }
}

TEST(OrderedSum, WideSumsAddEachColumnInBlockOrder) {
  SerialCommunicator serial;
  const std::vector<double> partials = {1e16, 1.0, 1.0, 2.0, -1e16, 3.0};  // three blocks of two
  const std::vector<double> sums = ordered_sums(serial, partials, 2);
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_EQ(sums[0], (0.0 + 1e16 + 1.0) + -1e16);
  EXPECT_EQ(sums[1], 6.0);
}

TEST(TopicWordExchange, BothRoutesAddTheChanges) {
  SerialCommunicator serial;
  const std::vector<CountChange> changes = {{0, 1, 2}, {2, 0, -1}, {0, 1, 1}, {1, 2, 5}};
  std::vector<int32_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // 3 words of 3 topics
  for (const CountChange& c : changes) expected[c.word * 3 + c.topic] += c.change;
  for (ExchangeRoute route : {ExchangeRoute::lists, ExchangeRoute::table}) {
    TopicWordExchange exchange(serial, 3, 3);
    std::vector<int32_t> table(9, 0);
    EXPECT_EQ(exchange.add_all(changes, table.data(), route), route);
    EXPECT_EQ(table, expected);
  }
}

TEST(TopicWordExchange, SmallerRouteFollowsTheBytes) {
  SerialCommunicator serial;
  TopicWordExchange exchange(serial, 2, 3);  // 6 cells of 4 bytes: 24 bytes
  std::vector<int32_t> table(6, 0);
  EXPECT_EQ(exchange.add_all({{0, 0, 1}}, table.data()), ExchangeRoute::lists);             // 12 bytes
  EXPECT_EQ(exchange.add_all({{0, 0, 1}, {1, 1, 1}}, table.data()), ExchangeRoute::table);  // 24 bytes
  EXPECT_EQ(table[0], 2);
  EXPECT_EQ(table[3], 1);
}

// Moves packed into segments and read back: each segment gives back its
// moves in order and takes 8 or 12 bytes a move where topics fit 16 bits
// (12 or 16 where they do not), and 8 bytes of header.
struct PackingCase {
  const char* name;
  std::vector<TopicMove> moves;
  bool narrow;
  size_t words;  // of the segment, its header of 2 included
};

void PrintTo(const PackingCase& c, std::ostream* os) { *os << c.name; }

const PackingCase packing_cases[] = {
    {"none", {}, true, 2},
    {"without_tokens", {{5, 0, 199, -1}, {0, 199, 0, -1}}, true, 2 + 2 * 2},
    {"with_tokens", {{7, 3, 4, 0}, {2147483647, 4, 3, 2147483647}}, true, 2 + 2 * 3},
    {"mixed", {{1, 0, 1, 12}, {2, 1, 0, -1}, {3, 2, 1, 0}, {4, 1, 2, -1}}, true, 2 + 2 * 2 + 2 * 3},
    {"largest_narrow_topic", {{9, 65535, 0, -1}, {9, 0, 65535, 3}}, true, 2 + 2 + 3},
    {"wide_topics", {{1, 100000, 70000, -1}, {2147483647, 70000, 100000, 8}}, false, 2 + 3 + 4},
};

// Every move of the segments at packed[0..count), segment after segment.
std::vector<TopicMove> moves_of(const std::vector<uint32_t>& packed) {
  std::vector<TopicMove> moves;
  const std::vector<size_t> starts = segment_starts(packed.data(), packed.size());
  for (size_t s = 0; s + 1 < starts.size(); ++s)
    for_each_move(packed.data() + starts[s], [&](const TopicMove& move) { moves.push_back(move); });
  return moves;
}

void pack(const std::vector<TopicMove>& moves, bool narrow, std::vector<uint32_t>& packed) {
  MoveSegmentWriter segment(packed, narrow);
  for (const TopicMove& move : moves) segment.add(move);
}

class PackingTest : public testing::TestWithParam<PackingCase> {};

TEST_P(PackingTest, SegmentsGiveBackTheirMoves) {
  const PackingCase& c = GetParam();
  const std::vector<TopicMove> around = {{42, 1, 2, -1}, {43, 2, 1, 6}};
  std::vector<uint32_t> packed;
  pack(around, true, packed);
  const size_t first = packed.size();
  pack(c.moves, c.narrow, packed);
  EXPECT_EQ(packed.size() - first, c.words);
  pack(around, false, packed);  // segments after one another stay apart
  std::vector<TopicMove> expected = around;
  expected.insert(expected.end(), c.moves.begin(), c.moves.end());
  expected.insert(expected.end(), around.begin(), around.end());
  const std::vector<TopicMove> unpacked = moves_of(packed);
  ASSERT_EQ(unpacked.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(unpacked[i].word, expected[i].word) << i;
    EXPECT_EQ(unpacked[i].from, expected[i].from) << i;
    EXPECT_EQ(unpacked[i].to, expected[i].to) << i;
    EXPECT_EQ(unpacked[i].slot, expected[i].slot) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Moves, PackingTest, testing::ValuesIn(packing_cases),
                         [](const testing::TestParamInfo<PackingCase>& param) { return param.param.name; });

TEST(Packing, WordsThatAreNotWholeSegmentsAreRefused) {
  std::vector<uint32_t> packed;
  pack({{1, 2, 3, 4}, {5, 6, 7, -1}}, true, packed);
  for (size_t cut = 1; cut < packed.size(); ++cut)
    EXPECT_THROW(segment_starts(packed.data(), cut), std::logic_error) << cut;
  packed[1] = 3;  // neither 2 nor 4 bytes a topic
  EXPECT_THROW(segment_starts(packed.data(), packed.size()), std::logic_error);
}

struct LaunchCase {
  const char* name;
  std::map<std::string, std::string> variables;
  bool launched;
  int ranks;
  int rank;
  const char* evidence;
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

const LaunchCase launch_cases[] = {
    {"no_launcher", {}, false, 1, -1, ""},
    {"one_rank",
     {{"OMPI_COMM_WORLD_SIZE", "1"}, {"OMPI_COMM_WORLD_RANK", "0"}},
     true,
     1,
     0,
     "OMPI_COMM_WORLD_SIZE=1"},
    {"open_mpi_size",
     {{"OMPI_COMM_WORLD_SIZE", "3"}, {"OMPI_COMM_WORLD_RANK", "2"}},
     true,
     3,
     2,
     "OMPI_COMM_WORLD_SIZE=3"},
    {"pmi_size", {{"PMI_SIZE", "4"}, {"PMI_RANK", "0"}}, true, 4, 0, "PMI_SIZE=4"},
    // a rank above 0 means several ranks, even where no size is given
    {"pmix_rank_only", {{"PMIX_RANK", "1"}}, true, 2, 1, "PMIX_RANK=1"},
    {"pmix_rank_zero", {{"PMIX_RANK", "0"}}, true, 1, 0, ""},
    {"not_a_number", {{"OMPI_COMM_WORLD_SIZE", "2x"}, {"PMI_SIZE", ""}}, false, 1, -1, ""},
};

class LaunchTest : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchTest, ReadsTheLauncherVariables) {
  const LaunchCase& c = GetParam();
  const LaunchEnvironment launch = launch_environment([&](const char* name) -> const char* {
    const auto found = c.variables.find(name);
    return found == c.variables.end() ? nullptr : found->second.c_str();
  });
  EXPECT_EQ(launch.launched, c.launched);
  EXPECT_EQ(launch.ranks, c.ranks);
  EXPECT_EQ(launch.rank, c.rank);
  EXPECT_EQ(launch.evidence, c.evidence);
  // Only a launch of several ranks is refused, by builds with and without MPI.
  EXPECT_EQ(single_process_refusal(launch, false).empty(), c.ranks == 1);
  EXPECT_EQ(single_process_refusal(launch, true).empty(), c.ranks == 1);
}

INSTANTIATE_TEST_SUITE_P(ranks, LaunchTest, testing::ValuesIn(launch_cases),
                         [](const testing::TestParamInfo<LaunchCase>& param) { return param.param.name; });

TEST(Refusal, SaysWhatIsMissing) {
  LaunchEnvironment launch;
  launch.ranks = 2;
  EXPECT_NE(single_process_refusal(launch, false).find("this build has no MPI"), std::string::npos);
  EXPECT_NE(single_process_refusal(launch, true).find("runs as one process"), std::string::npos);
}

}  // namespace
