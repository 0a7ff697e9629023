#include "model/top_words.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/ordered_blocks.h"
#include "files/output_file.h"
#include "numeric/ranking_sort.h"

namespace {
// Topics ranked by one thread at a time.
constexpr int kTopicsPerBlock = 4;
// Threads that rank at most: each holds a topic's row of (word, count)
// records while it sorts (8 bytes a word, 0.14 MB for 17,615 words).
constexpr int kRankingThreads = 8;
}  // namespace

void print_top_words(int count, int start, int end, const TopicWordTable& topic_word, const Cts* counts,
                     const vocabulary* vocab, const char* path, int threads) {
  const int n = vocab->size;
  // The share's denominator covers every topic, whatever the range.
  const int topics = static_cast<int>(counts->doc_topic.rows()) - 1;
  int total = 0;
  for (int k = 0; k < topics; ++k) total += counts->topic_total[k];

  OutputFile out(path);
  const int listed = std::min(count, n);
  auto format = [&](size_t b, TextBlock& text) {
    const int first = start + static_cast<int>(b) * kTopicsPerBlock;
    const int last = std::min(end, first + kTopicsPerBlock - 1);
    std::vector<count_pair> ranked(static_cast<size_t>(n));
    for (int i = first; i <= last; ++i) {
      text.print("------topic_%d (%lf)------\n", i - start,
                 static_cast<double>(counts->topic_total[i]) / static_cast<double>(total));
      if (n > 0) {
        for (int j = 0; j < n; ++j) ranked[j] = count_pair{j, topic_word(i, j)};
        quick_sort(ranked.data(), 0, n - 1);
      }
      for (int r = 0; r < listed; ++r) {
        const int w = ranked[r].index;
        // The vocabulary reader numbers its entries by position, so entry w is
        // the first (and only) entry whose id is w.
        if (w >= 0 && w < n && vocab->entries[w].id == w)
          text.print("%s(%d) ", vocab->entries[w].word.c_str(), topic_word(i, w));
      }
      text.append("\n", 1);
    }
  };
  const size_t blocks = end < start ? 0 : static_cast<size_t>((end - start) / kTopicsPerBlock + 1);
  write_blocks_in_order(std::min(threads, kRankingThreads), blocks, format,
                        [&](const TextBlock& text) { out.write(text.data(), text.size()); });
  out.commit();
}
