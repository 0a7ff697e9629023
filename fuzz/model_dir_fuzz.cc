// What a prediction run restores from a training run's directory:
// "KELVO_final/model_other.txt", "KELVO_final/model_eta.txt" and "z.txt",
// given as three parts of the input separated by NUL bytes. Once the model is
// read, a fixed corpus of word ids 0..5 and labels 0..1 is checked against it
// and the trained counts are rebuilt from "z.txt", as a prediction run does.
#include <sys/stat.h>

#include <cstdlib>

#include "corpus/corpus.h"
#include "fuzz_support.h"
#include "model/model.h"
#include "model/model_reader.h"

namespace {

Corpus prediction_corpus() {
  Corpus corpus{0, 3, 0, {{3, 0, {0, 1, 2}}, {0, 1, {}}, {4, 1, {5, 4, 3, 0}}}};
  for (const document& doc : corpus.docs) {
    corpus.total_words += doc.length;
    if (doc.length > corpus.max_length) corpus.max_length = doc.length;
  }
  return corpus;
}

const std::string& model_dir() {
  static const std::string dir = [] {
    std::string made = fuzz::work_dir() + "/KELVO_final";
    if (mkdir(made.c_str(), 0700) != 0) std::abort();
    return made;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Corpus corpus = prediction_corpus();
  const std::vector<std::string_view> parts = fuzz::split_input(data, size, 3);
  const std::string& dir = model_dir();
  fuzz::write_file("KELVO_final/model_other.txt", parts[0]);
  fuzz::write_file("KELVO_final/model_eta.txt", parts[1]);
  fuzz::write_file("z.txt", parts[2]);
  fuzz::accepted([&] {
    Model* model = read_model(dir.c_str());
    try {
      check_corpus_ranges(corpus, model->L, model->v, fuzz::work_dir() + "/corpus.txt");
      free_cts(read_trained_counts(model, &corpus, corpus.num_docs, fuzz::work_dir()), &corpus, model->K);
    } catch (const fuzz::Rejected&) {
      free_model(model);
      throw;
    }
    free_model(model);
  });
  return 0;
}
