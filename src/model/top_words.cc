#include "model/top_words.h"

#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cstdio>

#include "files/output_file.h"
#include "numeric/helpers.h"
#include "numeric/ranking_sort.h"

void print_top_words(int count, int start, int end, const TopicWordTable& topic_word, const Cts* counts,
                     const vocabulary* vocab, const char* path) {
  const int n = vocab->size;
  // The share's denominator covers every topic, whatever the range.
  const int topics = static_cast<int>(counts->doc_topic.rows()) - 1;
  int total = 0;
  for (int k = 0; k < topics; ++k) total += counts->topic_total[k];

  OutputFile out(path);
  gsl_vector* ranked = n > 0 ? gsl_vector_alloc(static_cast<size_t>(n)) : nullptr;
  const int listed = std::min(count, n);
  for (int i = start; i <= end; ++i) {
    std::fprintf(out.get(), "------topic_%d (%lf)------\n", i - start,
                 static_cast<double>(counts->topic_total[i]) / static_cast<double>(total));
    if (ranked != nullptr) {
      for (int j = 0; j < n; ++j) vset(ranked, j, topic_word(i, j));
      sort(ranked);
    }
    for (int r = 0; r < listed; ++r) {
      const int w = static_cast<int>(vget(ranked, r));
      // The vocabulary reader numbers its entries by position, so entry w is
      // the first (and only) entry whose id is w.
      if (w >= 0 && w < n && vocab->entries[w].id == w)
        std::fprintf(out.get(), "%s(%d) ", vocab->entries[w].word.c_str(), topic_word(i, w));
    }
    std::fputc('\n', out.get());
  }
  if (ranked != nullptr) gsl_vector_free(ranked);
  out.commit();
}
