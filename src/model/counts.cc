/*
 * Allocates the sampler's count tables, all zero unless the topic-word counts live in given
 * storage, which is taken as it stands, and the topic lists; the caller owns both and returns them
 * to the matching free function.
 */
#include "model/counts.h"

Cts* new_cts(int K, int v, const Corpus* corpus, bool document_matrix, int* word_storage) {
  const auto D = static_cast<size_t>(corpus->num_docs);
  // Filled in the order Cts declares its members. Row K is the extra one for the document's
  // length, so K = 10 gives 11 rows.
  return new Cts{scythe::Matrix<double>(static_cast<unsigned>(K + 1),
                                        document_matrix ? static_cast<unsigned>(D) : 1u, true, 0.0),
                 std::vector<double>(D, 0.0),
                 std::vector<int>(D, 0),
                 word_storage != nullptr ? TopicWordTable(K, v, word_storage) : TopicWordTable(K, v),
                 std::vector<int>(static_cast<size_t>(K), 0),
                 std::vector<int>(D, 0),
                 {}};
}

assignment* new_assignment(const Corpus* corpus, bool sized, const std::vector<char>* kept) {
  auto* z = new assignment{DocumentPages<std::vector<int>>(corpus->docs.size(), kept)};
  if (sized)
    for (size_t d = 0; d < corpus->docs.size(); ++d)
      if (z->z.holds(d)) z->z[d].resize(static_cast<size_t>(corpus->docs[d].length));
  return z;
}

void free_cts(Cts* cts, const Corpus* /*corpus*/, int /*K*/) { delete cts; }

void free_assignment(assignment* z, const Corpus* /*corpus*/) { delete z; }
