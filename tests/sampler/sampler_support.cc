/*
 * Builds corpora for the sampler tests, sets up a state without console noise, and checks count
 * tables. A test makes or loads a corpus, may insert documents into it, and initialises a state
 * from it. After sweeping, it recounts the tables from the topic assignment and compares them with
 * the ones the sampler kept up step by step. The comparers return text rather than assert, so a
 * test expects an empty string and a failure prints the first differing entry.
 */
#include "sampler_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "sampler/init_state.h"

CorpusPtr load_debian_small() {
  CorpusPtr corpus(new_corpus());
  // Googletest allows one stdout capture at a time, so each capture must be ended before the next
  // begins; fetching the text ends it, and the text is dropped.
  testing::internal::CaptureStdout();
  read_data(KELVO_EXAMPLES "/debian-small/data", "train.txt", nullptr, corpus.get(), nullptr, 1.0);
  testing::internal::GetCapturedStdout();
  return corpus;
}

CorpusPtr make_corpus(int D, const std::vector<int>& lengths, int v, int L) {
  CorpusPtr corpus(new_corpus());
  for (int d = 0; d < D; ++d) {
    // With D = 3, lengths {3, 1}, v = 4 and L = 2, document 2 gets length 3, label 0 and words 2,
    // 3, 0.
    document doc{lengths[static_cast<size_t>(d) % lengths.size()], d % L, {}};
    std::vector<int> words;
    for (int i = 0; i < doc.length; ++i) words.push_back((d + i) % v);
    doc.words = words;
    corpus->total_words += doc.length;
    if (doc.length > corpus->max_length) corpus->max_length = doc.length;
    corpus->docs.push_back(doc);
  }
  corpus->num_docs = D;
  return corpus;
}

void insert_document(Corpus* corpus, int at, const std::vector<int>& words) {
  // Later documents move up by one index, so anything indexed by document has to be built after
  // the insertion.
  corpus->docs.insert(corpus->docs.begin() + at, document{static_cast<int>(words.size()), 0, words});
  corpus->num_docs += 1;
  corpus->total_words += static_cast<int>(words.size());
}

Recount recount(const Corpus& corpus, const assignment& z, int K, int v, bool held_out) {
  Recount r{{}, TopicWordTable(K, v), std::vector<int>(static_cast<size_t>(K), 0)};
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[static_cast<size_t>(d)];
    std::vector<int> column(static_cast<size_t>(K), 0);
    for (int i = 0; i < doc.length; ++i) {
      // Each topic must lie in 0..K-1, since it indexes the column and the totals unchecked.
      const int t = z.z[static_cast<size_t>(d)][static_cast<size_t>(i)];
      column[static_cast<size_t>(t)] += 1;
      if (!held_out) {
        r.topic_word(t, doc.words[static_cast<size_t>(i)]) += 1;
        r.topic_total[static_cast<size_t>(t)] += 1;
      }
    }
    // An empty document still adds a column of zeros, which keeps the index equal to d.
    r.doc_topic.push_back(column);
  }
  return r;
}

std::string counts_mismatch(const Corpus& corpus, const Cts& counts, const Recount& expected) {
  std::ostringstream out;
  const int K = counts.topic_word.topics();
  for (int d = 0; d < corpus.num_docs; ++d) {
    const document& doc = corpus.docs[static_cast<size_t>(d)];
    for (int k = 0; k < K; ++k)
      if (counts.doc_topic(k, d) != expected.doc_topic[static_cast<size_t>(d)][static_cast<size_t>(k)]) {
        out << "doc_topic(" << k << ", " << d << ") is " << counts.doc_topic(k, d) << ", expected "
            << expected.doc_topic[static_cast<size_t>(d)][static_cast<size_t>(k)];
        return out.str();
      }
    // Row K lies past the topic rows and holds the document's length, as doc_len does.
    if (counts.doc_topic(K, d) != doc.length || counts.doc_len[static_cast<size_t>(d)] != doc.length) {
      out << "document " << d << ": row K " << counts.doc_topic(K, d) << ", doc_len "
          << counts.doc_len[static_cast<size_t>(d)] << ", length " << doc.length;
      return out.str();
    }
  }
  for (int k = 0; k < K; ++k) {
    for (int w = 0; w < counts.topic_word.words(); ++w)
      if (counts.topic_word(k, w) != expected.topic_word(k, w)) {
        out << "topic_word(" << k << ", " << w << ") is " << counts.topic_word(k, w) << ", expected "
            << expected.topic_word(k, w);
        return out.str();
      }
    // Reached only once the whole topic_word row of k has matched, so a difference here lies in
    // the total alone.
    if (counts.topic_total[static_cast<size_t>(k)] != expected.topic_total[static_cast<size_t>(k)]) {
      out << "topic_total[" << k << "] is " << counts.topic_total[static_cast<size_t>(k)] << ", expected "
          << expected.topic_total[static_cast<size_t>(k)];
      return out.str();
    }
  }
  return "";
}

std::string cts_mismatch(const Cts& a, const Cts& b) {
  if (a.doc_topic.rows() != b.doc_topic.rows() || a.doc_topic.cols() != b.doc_topic.cols())
    return "doc_topic shapes differ";
  // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, while NaNs with the same
  // bits count as equal.
  for (unsigned j = 0; j < a.doc_topic.cols(); ++j)
    for (unsigned i = 0; i < a.doc_topic.rows(); ++i)
      if (std::memcmp(&a.doc_topic(i, j), &b.doc_topic(i, j), sizeof(double)) != 0)
        return "doc_topic(" + std::to_string(i) + ", " + std::to_string(j) + ") differs";
  for (int k = 0; k < a.topic_word.topics(); ++k)
    for (int w = 0; w < a.topic_word.words(); ++w)
      if (a.topic_word(k, w) != b.topic_word(k, w))
        return "topic_word(" + std::to_string(k) + ", " + std::to_string(w) + ") differs";
  if (a.topic_total != b.topic_total) return "topic_total differs";
  if (a.doc_len != b.doc_len) return "doc_len differs";
  if (a.lambda != b.lambda) return "lambda differs";
  if (a.y != b.y) return "y differs";
  if (a.Cy != b.Cy) return "Cy differs";
  return "";
}

void quiet_init_state(TestState& state, int held_out, int keep_topics, int init_weights) {
  testing::internal::CaptureStdout();
  init_state_gibbs(state.model, state.counts, state.z, state.corpus, held_out, keep_topics, init_weights);
  testing::internal::GetCapturedStdout();
}
