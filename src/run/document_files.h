#pragma once
// The files of a run that hold a line per document or lines that span every
// document: "z.txt" and "model_n.txt", and a prediction's "predict_z.txt"
// and "predict_n.txt". One process writes them from its state. Over ranks no
// rank holds every document: each rank formats its own documents' part and
// rank 0 writes the parts in document order, in the bytes one process
// writes. Every rank calls the writers, in the same order; only rank 0's
// paths are used, and only rank 0 opens a file.
#include <functional>
#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "ranks/communicator.h"
#include "sampler/state.h"

class DocumentFiles {
 public:
  virtual ~DocumentFiles() = default;
  // One line per document, "%d " per position: the layout of "z.txt".
  virtual void write_topics(const std::string& path) = 0;
  // The (K+1) x D document-topic counts, one line per topic and the
  // documents' lengths last: the layout of "model_n.txt".
  virtual void write_counts(const std::string& path) = 0;
};

// One process: the state's topics and document-topic matrix, formatted on
// `threads` threads.
class WholeDocumentFiles : public DocumentFiles {
 public:
  WholeDocumentFiles(const SamplerState& state, int threads) : state_(state), threads_(threads) {}
  void write_topics(const std::string& path) override;
  void write_counts(const std::string& path) override;

 private:
  const SamplerState& state_;
  int threads_;
};

// Over ranks: rank r formats the documents shares[r] (consecutive ranges
// covering every document, rank 0's first), whose topics `topics_of(d)`
// gives on that rank. A rank holds its documents' counts, one entry per
// topic a document holds, and the text of a round: a few lines' parts of
// "model_n.txt", or a run of documents of "z.txt" (rank 0 one from every
// rank at a time).
class DocumentFilesInParts : public DocumentFiles {
 public:
  DocumentFilesInParts(Communicator& comm, const Corpus& corpus, int K, std::vector<DocumentRange> shares,
                       std::function<const int*(int d)> topics_of);
  void write_topics(const std::string& path) override;
  void write_counts(const std::string& path) override;

 private:
  Communicator& comm_;
  const Corpus& corpus_;
  int K_;
  std::vector<DocumentRange> shares_;
  std::function<const int*(int d)> topics_of_;
};
