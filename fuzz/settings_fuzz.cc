// The settings file, read both ways a run can read it, then written back as
// the run's settings copy and printed.
#include <cstdlib>

#include "fuzz_support.h"
#include "settings/params.h"

namespace {
void release_names() {
  free_params(&PARAMS);
  PARAMS.train_files = PARAMS.test_files = nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string settings = fuzz::write_file("settings.txt", {reinterpret_cast<const char*>(data), size});
  const std::string copy = fuzz::work_dir() + "/README";
  for (const int with_test_files : {0, 1}) {
    fuzz::accepted([&] {
      PARAMS = mivo_params{};
      try {
        read_params(settings.c_str(), with_test_files);
        write_params(copy.c_str());
        print_params();
      } catch (const fuzz::Rejected&) {
        release_names();
        throw;
      }
      release_names();
    });
  }
  return 0;
}
