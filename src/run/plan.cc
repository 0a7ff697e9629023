#include "run/plan.h"

#include <thread>

#include "files/text.h"

RunDirectory::RunDirectory(const char* out_dir, const char* run_name)
    : out_dir_(shown(out_dir)), path_(out_dir_ + "/r_" + shown(run_name)) {}

std::string RunPlan::corpus_file(const char* name) const {
  return std::string(shown(data_dir)) + "/" + shown(name);
}

std::string RunPlan::settings_source() const { return shown(settings_file); }

std::string RunPlan::saved_topics_file() const { return std::string(shown(saved_topics_dir)) + "/z.txt"; }

namespace {
// --threads, or every core for the fast sampler.
int threads_of(const extended_options& extended) {
  if (extended.threads > 0) return extended.threads;
  if (!extended.fast_sampler) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores > 1024 ? 1024 : static_cast<int>(cores);
}
}  // namespace

RunPlan plan_from_options(const args_record& args, const extended_options& extended) {
  const RunMode mode = args.mode == 1 ? RunMode::train : args.mode == 0 ? RunMode::predict : RunMode::none;
  return RunPlan{mode,
                 extended.fast_sampler     ? SamplerKind::fast
                 : extended.sparse_sampler ? SamplerKind::sparse
                                           : SamplerKind::exact,
                 extended.held_out,
                 RunDirectory(args.out_dir, args.run_name),
                 args.settings_file,
                 args.data_dir,
                 args.vocab_file,
                 args.read_z != 0,
                 args.z_dir,
                 extended.learn_weights,
                 extended.predict_file,
                 mivo_params{},
                 threads_of(extended)};
}
