#pragma once
// Topics of every document as plain vectors, to and from the pages a state
// keeps them in (which must hold every document).
#include <vector>

#include "model/counts.h"
#include "model/document_pages.h"

namespace test_support {

inline std::vector<std::vector<int>> topics_of(const DocumentPages<std::vector<int>>& z) {
  std::vector<std::vector<int>> topics;
  for (size_t d = 0; d < z.size(); ++d) topics.push_back(z[d]);
  return topics;
}

inline DocumentPages<std::vector<int>> topic_pages(const std::vector<std::vector<int>>& topics) {
  DocumentPages<std::vector<int>> z(topics.size());
  for (size_t d = 0; d < topics.size(); ++d) z[d] = topics[d];
  return z;
}

// A copy of every document's topics.
inline assignment copy_of_topics(const assignment& z) { return assignment{topic_pages(topics_of(z.z))}; }

}  // namespace test_support
