/*
 * Wraps one libstemmer handle, created in the constructor, used by every stem call and freed in
 * the destructor, which is why the class cannot be copied.
 */
#include "text/stemmer.h"

#include <libstemmer.h>

#include "files/fail.h"

std::string stemmer_languages() {
  std::string list;
  for (const char** name = sb_stemmer_list(); *name != nullptr; ++name) {
    if (!list.empty()) list += ", ";
    list += *name;
  }
  return list;
}

Stemmer::Stemmer(const std::string& language) : stemmer_(sb_stemmer_new(language.c_str(), "UTF_8")) {
  if (stemmer_ == nullptr)
    fail("--stem", "no stemmer for \"" + language + "\"; the languages are: " + stemmer_languages());
}

Stemmer::~Stemmer() { sb_stemmer_delete(stemmer_); }

std::string Stemmer::stem(const std::string& word) {
  const sb_symbol* stemmed = sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(word.data()),
                                             static_cast<int>(word.size()));
  if (stemmed == nullptr) fail("--stem", "out of memory while stemming \"" + word + "\"");
  // The result sits in a buffer the handle owns and the next call overwrites, so it is copied out,
  // with its length asked for after stemming.
  return std::string(reinterpret_cast<const char*>(stemmed),
                     static_cast<size_t>(sb_stemmer_length(stemmer_)));
}
