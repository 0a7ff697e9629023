// A saved training log given to kelvo-report's --log, then drawn with a fixed
// small run: the summary and the page, the two outputs the log goes into.
#include <sys/stat.h>

#include <cstdlib>

#include "fuzz_support.h"
#include "report/report.h"
#include "report/run_data.h"

namespace {

// Two topics, two classes, three documents.
RunData small_run() {
  const std::string dir = fuzz::work_dir() + "/run";
  if (mkdir(dir.c_str(), 0700) != 0 || mkdir((dir + "/KELVO_final").c_str(), 0700) != 0) std::abort();
  fuzz::write_file("run/README", "K: 2\nL: 2\ntop words: 3\n");
  fuzz::write_file("run/KELVO_final/model_other.txt",
                   "model->v: 4\nmodel->K: 2\nmodel->alpha: 0.500000\nmodel->gamma: 0.010000\n"
                   "model->c: 1.000000\nmodel->C: 2\nmodel->L: 2\nmodel->ell: 1.000000\n"
                   "model->nu: 1.000000\nmodel->omega: 1.000000\n");
  fuzz::write_file("run/KELVO_final/model_eta.txt", "0.25 -1.5 0.1 \n-0.25 1.5 -0.1 \n");
  fuzz::write_file("run/KELVO_final/model_n.txt", "3 2 0 \n0 0 5 \n3 2 5 \n");
  fuzz::write_file("run/KELVO_final/model_y.txt", "0 1 1 ");
  fuzz::write_file("run/KELVO_final/model_Cy.txt", "1 2 ");
  fuzz::write_file("run/top_3_words_final.txt",
                   "------topic_0 (0.5)------\na(3) b(2) \n------topic_1 (0.5)------\nc(5) \n");
  return read_run_directory(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RunData run = small_run();
  const std::string path = fuzz::write_file("train.log", {reinterpret_cast<const char*>(data), size});
  fuzz::accepted([&] {
    ReportInputs inputs;
    inputs.run = run;
    inputs.log = read_training_log(path);
    summary_json(inputs);
    report_page(inputs);
  });
  return 0;
}
