// The files of every document written in parts over ranks (threads here,
// each a rank with its own communicator) hold the bytes one process writes
// from the whole matrix and every topic.
#include "run/document_files.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/assignment_file.h"
#include "model/model_files.h"
#include "ranks/serial_communicator.h"
#include "support/test_support.h"
#include "support/topic_pages.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

// What the ranks of one job share: a slot per rank and a barrier.
class ThreadJob {
 public:
  explicit ThreadJob(int ranks) : slots_(static_cast<size_t>(ranks)) {}
  int size() const { return static_cast<int>(slots_.size()); }

  // Every rank's bytes in rank order on rank 0; nothing on the others.
  std::vector<char> to_first(int rank, std::vector<char> mine) {
    slots_[static_cast<size_t>(rank)] = std::move(mine);
    wait_for_all();
    std::vector<char> every;
    if (rank == 0)
      for (const std::vector<char>& slot : slots_) every.insert(every.end(), slot.begin(), slot.end());
    wait_for_all();  // no rank fills its slot again before rank 0 has read it
    return every;
  }

  void wait_for_all() {
    std::unique_lock<std::mutex> lock(mutex_);
    const long generation = generation_;
    if (++arrived_ == size()) {
      arrived_ = 0;
      ++generation_;
      all_arrived_.notify_all();
    } else {
      all_arrived_.wait(lock, [&] { return generation_ != generation; });
    }
  }

 private:
  std::vector<std::vector<char>> slots_;
  std::mutex mutex_;
  std::condition_variable all_arrived_;
  int arrived_ = 0;
  long generation_ = 0;
};

class ThreadRank : public SerialCommunicator {
 public:
  ThreadRank(ThreadJob& job, int rank) : job_(job), rank_(rank) {}
  int rank() const override { return rank_; }
  int size() const override { return job_.size(); }
  std::vector<int32_t> values_to_first(const std::vector<int32_t>& mine) override { return through(mine); }
  std::vector<char> values_to_first(const std::vector<char>& mine) override { return through(mine); }
  void barrier() override { job_.wait_for_all(); }

 private:
  template <class T>
  std::vector<T> through(const std::vector<T>& mine) {
    const char* bytes = reinterpret_cast<const char*>(mine.data());
    const std::vector<char> every = job_.to_first(rank_, {bytes, bytes + mine.size() * sizeof(T)});
    std::vector<T> values(every.size() / sizeof(T));
    if (!every.empty()) std::memcpy(values.data(), every.data(), every.size());
    return values;
  }
  ThreadJob& job_;
  int rank_;
};

constexpr int K = 11;  // 12 lines of counts: more than one round

// Lengths from 0 up, one document of more than 10^6 positions of one topic
// (a count the writer prints as "1e+06"), and enough positions for several
// rounds of "z.txt" within one rank's share.
struct Documents {
  Documents() {
    std::vector<std::pair<int, std::vector<int>>> docs;
    std::vector<std::vector<int>> every_topic;
    uint32_t h = 7;
    for (int d = 0; d < 40; ++d) {
      int length = d % 9 == 0 ? 0 : (d * 37) % 50 + 1;
      if (d == 7) length = 1000003;
      if (d >= 20 && d < 25) length = 100000;
      std::vector<int> topics(static_cast<size_t>(length));
      for (int& topic : topics) {
        h = h * 1664525u + 1013904223u;
        topic = d == 7 ? 2 : static_cast<int>((h >> 8) % (d % 4 == 0 ? 3 : K));
      }
      every_topic.push_back(topics);
      docs.push_back({0, std::vector<int>(static_cast<size_t>(length), 0)});
    }
    corpus = test_support::make_corpus(docs);
    z.z = test_support::topic_pages(every_topic);
    matrix = scythe::Matrix<double>(K + 1, static_cast<unsigned>(corpus->num_docs), true, 0.0);
    for (int d = 0; d < corpus->num_docs; ++d) {
      for (const int topic : z.z[d]) matrix(static_cast<unsigned>(topic), static_cast<unsigned>(d)) += 1.0;
      matrix(K, static_cast<unsigned>(d)) = corpus->docs[d].length;
    }
  }
  ~Documents() { free_corpus(corpus); }
  Corpus* corpus;
  assignment z;
  scythe::Matrix<double> matrix;
};

// The first document of each rank's share after rank 0 (the shares run on
// to the last document).
struct PartsCase {
  const char* name;
  std::vector<int> starts;
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }

const PartsCase parts_cases[] = {
    {"one_rank", {}},
    {"two_ranks", {21}},
    {"three_ranks_the_middle_one_empty", {8, 8}},
    {"four_ranks_the_last_one_empty", {1, 7, 40}},
    {"four_ranks_of_one_long_document_each", {7, 8, 20}},
};

class DocumentFilesInPartsTest : public testing::TestWithParam<PartsCase> {};

TEST_P(DocumentFilesInPartsTest, SameBytesAsOneProcess) {
  static const Documents documents;
  const Corpus& corpus = *documents.corpus;
  const TempDir dir;
  save_count_matrix(documents.matrix, (dir.path() / "whole_n.txt").string());
  write_assignment(&corpus, &documents.z, (dir.path() / "whole_z.txt").string());

  std::vector<DocumentRange> shares;
  int first = 0;
  for (const int start : GetParam().starts) {
    shares.push_back({first, start});
    first = start;
  }
  shares.push_back({first, corpus.num_docs});
  const int ranks = static_cast<int>(shares.size());
  ThreadJob job(ranks);
  std::vector<std::thread> threads;
  for (int r = 0; r < ranks; ++r)
    threads.emplace_back([&, r] {
      ThreadRank comm(job, r);
      const DocumentRange mine = shares[static_cast<size_t>(r)];
      DocumentFilesInParts files(comm, corpus, K, shares, [&, mine](int d) {
        EXPECT_TRUE(d >= mine.first && d < mine.end) << "rank " << r << " read document " << d;
        return documents.z.z[d].data();
      });
      // Only rank 0's paths are used.
      const std::string own = r == 0 ? "" : "_rank_" + std::to_string(r);
      files.write_counts((dir.path() / ("parts_n.txt" + own)).string());
      files.write_topics((dir.path() / ("parts_z.txt" + own)).string());
    });
  for (std::thread& thread : threads) thread.join();

  const std::string whole_counts = read_file(dir.path() / "whole_n.txt");
  ASSERT_NE(whole_counts.find(" 1e+06 "), std::string::npos);
  EXPECT_TRUE(read_file(dir.path() / "parts_n.txt") == whole_counts);
  EXPECT_TRUE(read_file(dir.path() / "parts_z.txt") == read_file(dir.path() / "whole_z.txt"));
  size_t files = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 4u);
}

INSTANTIATE_TEST_SUITE_P(ranks, DocumentFilesInPartsTest, testing::ValuesIn(parts_cases),
                         [](const testing::TestParamInfo<PartsCase>& param) { return param.param.name; });

}  // namespace
