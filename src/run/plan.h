#pragma once
// One run, resolved once from the options and then the settings: the mode,
// the sampler, the inputs and every path of the run directory. Nothing below
// this layer reads the options or the settings record.
#include <string>

#include "run/args.h"
#include "settings/params.h"

enum class RunMode { train, predict, none };
enum class SamplerKind { exact, sparse, fast };

// The run directory OUT_DIR/r_NAME and the names of everything in it.
class RunDirectory {
 public:
  RunDirectory(const char* out_dir, const char* run_name);

  const std::string& out_dir() const { return out_dir_; }
  const std::string& path() const { return path_; }
  std::string settings_copy() const { return path_ + "/README"; }
  std::string model_dir() const { return path_ + "/KELVO_final"; }
  std::string model_summary() const { return model_dir() + "/model_other.txt"; }
  std::string top_words_report(int count) const {
    return path_ + "/top_" + std::to_string(count) + "_words_final.txt";
  }
  // The directory whose "z.txt" holds the training run's topics: this one.
  const std::string& assignment_dir() const { return path_; }
  std::string predicted_topics() const { return path_ + "/predict_z.txt"; }
  std::string predicted_counts() const { return path_ + "/predict_n.txt"; }
  std::string predicted_classes() const { return path_ + "/predict_y.txt"; }
  std::string prediction_evaluation() const { return path_ + "/predict_eval.txt"; }

 private:
  std::string out_dir_;
  std::string path_;
};

struct RunPlan {
  RunMode mode;
  SamplerKind sampler;
  bool held_out;  // sample the settings' "test files" corpus alongside training
  RunDirectory run_dir;
  // Inputs as given; an unset text reads as "(null)" in paths and messages.
  const char* settings_file;
  const char* data_dir;
  const char* vocab_file;
  bool start_from_saved_topics;  // -z nonzero: the topics of <saved_topics_dir>/z.txt
  const char* saved_topics_dir;
  bool learn_weights;        // --learn-weights
  const char* predict_file;  // --predict-file NAME, or null
  // The settings, filled once they are read (set_settings); the name buffers
  // stay owned by the settings record.
  mivo_params settings;
  int threads;  // of the fast sampler; 1 for the others

  // <data_dir>/<name>, the path of a corpus file named in the settings.
  std::string corpus_file(const char* name) const;
  std::string settings_source() const;
  std::string saved_topics_file() const;
  // A prediction that averages the topic proportions over the kept sweeps and
  // evaluates its classes: with --predict-file or --learn-weights.
  bool evaluates_prediction() const { return predict_file != nullptr || learn_weights; }
};

// The plan of the options; its settings are still unset.
RunPlan plan_from_options(const args_record& args, const extended_options& extended);
