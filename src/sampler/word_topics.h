#pragma once
// The topic of every token of each word but the frequent ones
// (sampler/word_proposal.h), stored word by word, so that the word proposal
// of the fast sampler draws a topic in proportion to n_wk by picking one of
// the word's tokens at random. A frequent word has no tokens here, and its
// positions no slot (-1).
#include <cstdint>
#include <memory>
#include <vector>

#include "corpus/corpus.h"
#include "model/counts.h"
#include "numeric/huge_page_allocator.h"
#include "sampler/state.h"
#include "sampler/word_proposal.h"

class WordTopics {
 public:
  // The tokens of a corpus under its assignment of K topics; every position
  // keeps the place of its token (slot), so that its topic can follow the
  // position's. Words are frequent past `tokens_per_topic` tokens a topic
  // (is_frequent).
  WordTopics(const Corpus& corpus, const assignment& z, int v, int K, int tokens_per_topic = kTokensPerTopic);
  // The tokens that the topic-word counts describe, n_wk tokens of topic k
  // for word w, topic 0 first; without slots.
  explicit WordTopics(const TopicWordTable& counts, int tokens_per_topic = kTokensPerTopic);
  // The same tokens with their topics in `storage` (storage_bytes() of them,
  // which other processes may share): written there when `write`; without
  // it another process writes them. `storage` must outlive the tokens' use
  // of it.
  WordTopics(const TopicWordTable& counts, void* storage, bool write);
  WordTopics(const WordTopics&) = delete;
  WordTopics& operator=(const WordTopics&) = delete;

  // The tokens that counts' tokens() holds: those of the words that are not frequent.
  static size_t tokens_of_counts(const TopicWordTable& counts) {
    return static_cast<size_t>(offsets_of(counts).back());
  }
  // The bytes that `tokens` tokens and the spare one take at K topics.
  static size_t storage_bytes(size_t tokens, int K);

  int tokens_of(int w) const { return offsets_[w + 1] - offsets_[w]; }
  // The slot of word w's first token (of a word without tokens the next
  // word's, or the spare one), and the topic of its token `token`.
  int first_slot(int w) const { return offsets_[w]; }
  int topic(int w, int token) const { return topic_at(offsets_[w] + token); }
  // The slots of document d's positions of words with tokens (those not
  // frequent), in position order (corpus-built only; of the documents given
  // slots only, when formed by TokenSlots): a caller walking the document's
  // positions takes the next one at each position whose word has_tokens. One
  // spare slot (-1) lies past the last document's, so that the next one can
  // be read at any position.
  const int* slots_of(int d) const { return slots_.data() + doc_offsets_[d]; }
  // Of a word that occurs in a document given slots: whether it is not frequent.
  bool has_tokens(int w) const { return offsets_[w + 1] > offsets_[w]; }
  // Walks a document's positions in order: next(w), at each position of
  // word w, is the position's slot, -1 for a frequent word (and for every
  // position when there are no tokens).
  class SlotWalk {
   public:
    SlotWalk(const WordTopics* tokens, int d)
        : tokens_(tokens), at_(tokens != nullptr ? tokens->slots_of(d) : nullptr) {}
    int next(int w) {
      const bool has_token = tokens_ != nullptr && tokens_->has_tokens(w);
      const int slot = has_token ? *at_ : -1;
      at_ += has_token ? 1 : 0;
      return slot;
    }

   private:
    const WordTopics* tokens_;
    const int* at_;
  };
  int topic_at(int slot) const { return narrow_ ? int{narrow_topics_[slot]} : wide_topics_[slot]; }
  void set_topic(int slot, int topic) {
    if (narrow_)
      narrow_topics_[slot] = static_cast<uint16_t>(topic);
    else
      wide_topics_[slot] = topic;
  }
  const void* place_at(int slot) const {
    return narrow_ ? static_cast<const void*>(narrow_topics_ + slot) : wide_topics_ + slot;
  }
  // Every token, all words' one after the other.
  size_t tokens() const { return static_cast<size_t>(offsets_.back()); }
  // Whether each topic takes 16 bits (up to kNarrowTopics topics) or an int.
  bool narrow() const { return narrow_; }
  // The topics as stored: the tokens' and the spare one's, storage_size() of
  // them, narrow() or not, in storage_bytes().
  size_t storage_size() const { return tokens() + 1; }
  size_t storage_bytes() const { return storage_size() * (narrow_ ? sizeof(uint16_t) : sizeof(int)); }
  uint16_t* narrow_topics() { return narrow_topics_; }
  const uint16_t* narrow_topics() const { return narrow_topics_; }
  int* wide_topics() { return wide_topics_; }
  const int* wide_topics() const { return wide_topics_; }
  const void* storage() const { return narrow_ ? static_cast<const void*>(narrow_topics_) : wide_topics_; }

  // From now on the tokens' topics live in `storage` (storage_bytes(), which
  // other processes may share, and which hold them or are written with
  // them), and the own memory is given up. `storage` must outlive that use.
  void move_to(void* storage);

 private:
  friend class TokenSlots;
  explicit WordTopics(int K) : narrow_(K <= kNarrowTopics) {}
  // Where each word's tokens begin, of the counts, and one past the last.
  static std::vector<int> offsets_of(const TopicWordTable& counts, int tokens_per_topic = kTokensPerTopic);
  // From each word's tokens n_w at offsets[w + 1] (offsets[0] == 0) to where
  // its tokens begin and end, a frequent word keeping none.
  static void lay_out_tokens(std::vector<int>& offsets, int K, int tokens_per_topic);
  // Own memory for the topics of every token and the spare one.
  void own_storage();
  // From slots of every position (-1 for a frequent word) to those of the
  // positions with tokens, and the spare one.
  void drop_frequent_slots();
  // Writes the topics the counts describe from `at` on (of the words with
  // tokens at `offsets`), and the spare one.
  template <class Topic>
  static void write_counted(const TopicWordTable& counts, const std::vector<int>& offsets, Topic* at);

  bool narrow_;
  std::vector<int> offsets_;  // v + 1: word w's tokens are offsets_[w]..offsets_[w+1]-1
  // Then one spare token of topic 0, so that the first token of any word,
  // even of one without tokens, can be read.
  std::vector<uint16_t, HugePageAllocator<uint16_t>> own_narrow_;
  std::vector<int, HugePageAllocator<int>> own_wide_;
  uint16_t* narrow_topics_ = nullptr;  // narrow_: own_narrow_'s, or the storage of move_to
  int* wide_topics_ = nullptr;         // else: own_wide_'s, or the storage of move_to
  std::vector<int> doc_offsets_;       // D + 1; over a document without slots its neighbour's
  std::vector<int> slots_;             // per position given one, in document order, then the spare one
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
  // `held`: per document of `corpus`, whether it lies in a held run; K: the
  // topics, which decide how the tokens' topics are stored.
  TokenSlots(const Corpus& corpus, int v, int K, const std::vector<char>& held);
  // The next run, held here: documents `docs`.
  void add_held_run(DocumentRange docs);
  // The next run, not held here: word_tokens[w] of its tokens are of word w.
  void add_other_run(const int* word_tokens);
  // After the last run: the tokens, with no storage for their topics yet.
  std::unique_ptr<WordTopics> tokens();

 private:
  const Corpus& corpus_;
  const std::vector<char>& held_;
  int K_;
  std::unique_ptr<WordTopics> tokens_;
  std::vector<int> before_;  // per word: its tokens in the runs so far
};
