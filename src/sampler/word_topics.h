#pragma once
// The topic of every token of each word, stored word by word, so that the
// word proposal of the fast sampler draws a topic in proportion to n_wk by
// picking one of the word's tokens at random.
#include <memory>
#include <vector>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "numeric/huge_page_allocator.h"
#include "sampler/state.h"

class WordTopics {
 public:
  // The tokens of a corpus under its assignment; every position keeps the
  // place of its token (slot), so that its topic can follow the position's.
  WordTopics(const Corpus& corpus, const assignment& z, int v);
  // The tokens that the topic-word counts describe, n_wk tokens of topic k
  // for word w, topic 0 first; without slots.
  explicit WordTopics(const TopicWordTable& counts);
  // The same tokens with their topics in `storage` (storage_size() ints, the
  // counts' total and the spare one, which other processes may share):
  // written there when `write`; without it another process writes them.
  // `storage` must outlive the tokens' use of it.
  WordTopics(const TopicWordTable& counts, int* storage, bool write);
  WordTopics(const WordTopics&) = delete;
  WordTopics& operator=(const WordTopics&) = delete;

  int tokens_of(int w) const { return offsets_[w + 1] - offsets_[w]; }
  const int* topics_of(int w) const { return topics_ + offsets_[w]; }
  // The slot of position i of document d (corpus-built only; of the
  // documents given slots only, when formed by TokenSlots).
  int slot(int d, int i) const { return slots_[doc_offsets_[d] + i]; }
  int& topic_at(int slot) { return topics_[slot]; }
  // Every token, all words' one after the other.
  size_t tokens() const { return static_cast<size_t>(offsets_.back()); }
  // The ints the tokens' topics take: the tokens and the spare one.
  size_t storage_size() const { return tokens() + 1; }

  // From now on the tokens' topics live in `storage` (storage_size() ints, which
  // other processes may share, and which hold them or are written with
  // them), and the own memory is given up. `storage` must outlive that use.
  void move_to(int* storage);

 private:
  friend class TokenSlots;
  WordTopics() = default;
  // Where each word's tokens begin, of the counts, and one past the last.
  static std::vector<int> offsets_of(const TopicWordTable& counts);

  std::vector<int> offsets_;  // v + 1: word w's tokens are offsets_[w]..offsets_[w+1]-1
  // Then one spare token of topic 0, so that the first token of any word,
  // even of one without tokens, can be read.
  std::vector<int, HugePageAllocator<int>> own_topics_;
  int* topics_ = nullptr;         // own_topics_'s, or the storage of move_to
  std::vector<int> doc_offsets_;  // D + 1; over a document without slots its neighbour's
  std::vector<int> slots_;        // per position given one, in document order
};

// The tokens of a corpus of which a process holds the words of some
// documents only: the documents are handed over in runs of consecutive
// documents, in document order, each either held (its words read here) or
// not (only its words' token counts known, told by the processes that hold
// it). Each position of a held run gets the slot one process gives it (its
// place among its word's tokens, in document order), and every word its
// tokens; the tokens' topics are not formed here: they are written into the
// storage that WordTopics::move_to(storage) hands over, each
// position's at its slot.
class TokenSlots {
 public:
  // `held`: per document of `corpus`, whether it lies in a held run.
  TokenSlots(const Corpus& corpus, int v, const std::vector<char>& held);
  // The next run, held here: documents `docs`.
  void add_held_run(DocumentRange docs);
  // The next run, not held here: word_tokens[w] of its tokens are of word w.
  void add_other_run(const int* word_tokens);
  // After the last run: the tokens, with no storage for their topics yet.
  std::unique_ptr<WordTopics> tokens();

 private:
  const Corpus& corpus_;
  const std::vector<char>& held_;
  std::unique_ptr<WordTopics> tokens_;
  std::vector<int> before_;  // per word: its tokens in the runs so far
};
