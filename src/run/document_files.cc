#include "run/document_files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "files/ordered_blocks.h"
#include "files/output_file.h"
#include "model/assignment_file.h"
#include "model/model_files.h"

namespace {

// Lines of "model_n.txt" a round carries: rank 0 holds their text from every
// rank at once (about 2 bytes per value, 8 * 2 * D bytes in all), twice
// while it joins them.
constexpr int kRowsPerRound = 8;
// Positions of "z.txt" a round carries: about 1 MB of text at most topics'
// two or three digits.
constexpr size_t kPositionsPerRound = size_t{1} << 18;

// The topic counts of documents `docs`, topic by topic: per topic, the
// documents that hold it and how often, in document order. One entry per
// topic a document holds, no more than its positions nor K, where a column
// of the matrix takes K + 1 doubles.
struct TopicLists {
  std::vector<size_t> starts;  // K + 1: where each topic's entries begin
  std::vector<int32_t> documents;
  std::vector<int32_t> counts;
};

TopicLists count_topics(const Corpus& corpus, int K, DocumentRange docs,
                        const std::function<const int*(int)>& topics_of) {
  std::vector<int> count(static_cast<size_t>(K), 0);
  std::vector<int> held;  // the topics of the document at hand
  auto each_document = [&](auto&& take) {
    for (int d = docs.first; d < docs.end; ++d) {
      const int* topics = topics_of(d);
      for (int i = 0; i < corpus.docs[d].length; ++i)
        if (count[topics[i]]++ == 0) held.push_back(topics[i]);
      for (const int k : held) {
        take(k, d, count[k]);
        count[k] = 0;
      }
      held.clear();
    }
  };
  // The first pass sizes each topic's list, the second fills it.
  TopicLists lists;
  lists.starts.assign(static_cast<size_t>(K) + 1, 0);
  each_document([&](int k, int /*d*/, int /*n*/) { ++lists.starts[k + 1]; });
  for (int k = 0; k < K; ++k) lists.starts[k + 1] += lists.starts[k];
  lists.documents.resize(lists.starts.back());
  lists.counts.resize(lists.starts.back());
  std::vector<size_t> next(lists.starts.begin(), lists.starts.end() - 1);
  each_document([&](int k, int d, int n) {
    lists.documents[next[k]] = d;
    lists.counts[next[k]] = n;
    ++next[k];
  });
  return lists;
}

std::vector<char> text_of(const TextBlock& text) { return {text.data(), text.data() + text.size()}; }

}  // namespace

void WholeDocumentFiles::write_topics(const std::string& path) {
  write_assignment(&state_.corpus(), &state_.z(), path, threads_);
}

void WholeDocumentFiles::write_counts(const std::string& path) {
  save_count_matrix(state_.counts().doc_topic, path, threads_);
}

DocumentFilesInParts::DocumentFilesInParts(Communicator& comm, const Corpus& corpus, int K,
                                           std::vector<DocumentRange> shares,
                                           std::function<const int*(int d)> topics_of)
    : comm_(comm), corpus_(corpus), K_(K), shares_(std::move(shares)), topics_of_(std::move(topics_of)) {}

void DocumentFilesInParts::write_topics(const std::string& path) {
  // The documents' lines in document order: rank after rank, each rank's in
  // rounds of whole documents, which every rank forms alike from the
  // lengths. Only the rank whose round it is formats; rank 0 writes its own
  // rounds without an exchange.
  std::unique_ptr<OutputFile> out;
  if (writes_output(comm_)) out = std::make_unique<OutputFile>(path);
  TextBlock text;
  for (int r = 0; r < comm_.size(); ++r) {
    const DocumentRange share = shares_[static_cast<size_t>(r)];
    for (int first = share.first; first < share.end;) {
      int end = first;
      for (size_t positions = 0; end < share.end && positions < kPositionsPerRound; ++end)
        positions += static_cast<size_t>(corpus_.docs[end].length);
      text.clear();
      if (comm_.rank() == r)
        for (int d = first; d < end; ++d)
          append_topic_line(text, topics_of_(d), static_cast<size_t>(corpus_.docs[d].length));
      if (r == 0) {
        if (out != nullptr) out->write(text.data(), text.size());
      } else {
        const std::vector<char> round = comm_.values_to_first(text_of(text));
        if (out != nullptr) out->write(round.data(), round.size());
      }
      first = end;
    }
  }
  if (out != nullptr) out->commit();
}

void DocumentFilesInParts::write_counts(const std::string& path) {
  const DocumentRange mine = shares_[static_cast<size_t>(comm_.rank())];
  const TopicLists lists = count_topics(corpus_, K_, mine, topics_of_);
  std::unique_ptr<CountMatrixFile> file;
  if (writes_output(comm_)) file = std::make_unique<CountMatrixFile>(path);
  const int ranks = comm_.size();
  std::vector<int> row(static_cast<size_t>(mine.end - mine.first));
  TextBlock text;
  TextBlock joined;
  // Each round every rank formats its part of a few lines; rank 0 joins
  // each line's parts in rank order, which is document order.
  for (int first = 0; first <= K_; first += kRowsPerRound) {
    const int rows = std::min(kRowsPerRound, K_ + 1 - first);
    text.clear();
    std::vector<int32_t> lengths;
    for (int k = first; k < first + rows; ++k) {
      if (k < K_) {
        std::fill(row.begin(), row.end(), 0);
        for (size_t at = lists.starts[k]; at < lists.starts[k + 1]; ++at)
          row[static_cast<size_t>(lists.documents[at] - mine.first)] = lists.counts[at];
      } else {  // the last line: the documents' lengths
        for (int d = mine.first; d < mine.end; ++d)
          row[static_cast<size_t>(d - mine.first)] = corpus_.docs[d].length;
      }
      const size_t before = text.size();
      append_count_values(text, row.data(), row.size());
      lengths.push_back(static_cast<int32_t>(text.size() - before));
    }
    const std::vector<int32_t> every_length = comm_.values_to_first(lengths);
    const std::vector<char> every_text = comm_.values_to_first(text_of(text));
    if (file == nullptr) continue;
    // Rank r's parts follow rank r-1's in every_text, line after line.
    std::vector<size_t> at(static_cast<size_t>(ranks));
    size_t offset = 0;
    for (int r = 0; r < ranks; ++r) {
      at[r] = offset;
      for (int i = 0; i < rows; ++i) offset += static_cast<size_t>(every_length[r * rows + i]);
    }
    joined.clear();
    for (int i = 0; i < rows; ++i) {
      for (int r = 0; r < ranks; ++r) {
        const auto length = static_cast<size_t>(every_length[r * rows + i]);
        joined.append(every_text.data() + at[r], length);
        at[r] += length;
      }
      joined.append("\n", 1);
    }
    file->write(joined.data(), joined.size());
  }
  if (file != nullptr) file->commit();
}
