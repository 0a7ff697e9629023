#pragma once
// kelvo-import: labelled raw text in, the settings, vocabulary, labels and
// corpus files that a training run reads out.
#include <cstdint>
#include <string>

#include "text/vocabulary_builder.h"

// The defaults here are the ones --help shows.
struct ImportOptions {
  std::string input;
  std::string out_dir;
  std::string stop_words = "english";  // "english", "none" or a file
  std::string stem_language;           // empty: no stemming
  VocabularyFilter filter;
  double test_share = 0.0;  // 0: no test file
  uint64_t seed = 1;
  int topics = 10;
  bool force = false;  // replace the import files of an OUT_DIR that holds files
};

// Reads, filters and writes everything, then prints the summary on standard
// output; progress goes to standard error. Every file is written into a
// temporary directory beside OUT_DIR and moved into place only once all are
// complete, so a failed import leaves OUT_DIR as it was.
void run_import(const ImportOptions& options);
