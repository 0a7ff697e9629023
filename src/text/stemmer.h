#pragma once
// Snowball stemming of folded UTF-8 words.
#include <string>

struct sb_stemmer;

class Stemmer {
 public:
  // `language` as Snowball names it ("english", "german", "porter", or an ISO
  // 639 code); an unknown one stops the run with the list Snowball offers.
  explicit Stemmer(const std::string& language);
  ~Stemmer();
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;

  std::string stem(const std::string& word);

 private:
  sb_stemmer* stemmer_;
};

// The algorithms Snowball offers, comma-separated.
std::string stemmer_languages();
