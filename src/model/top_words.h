#pragma once
// The top-words report: per topic, its share of all word positions and its
// most frequent words with their counts.
#include "corpus/vocabulary.h"
#include "model/counts.h"

// Two lines per topic start..end: "------topic_<i-start> (<share>)------" and
// up to `count` words ranked by their count under the topic, each "word(count) ".
// Asking for more words than the vocabulary holds lists the whole vocabulary.
// Blocks of topics are ranked on `threads` threads: the same bytes at any count.
void print_top_words(int count, int start, int end, const TopicWordTable& topic_word, const Cts* counts,
                     const vocabulary* vocab, const char* path, int threads = 1);
