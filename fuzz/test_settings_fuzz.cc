// The short test-settings file, then the settings printed as a run prints them.
#include "fuzz_support.h"
#include "settings/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_file("test_settings.txt", {reinterpret_cast<const char*>(data), size});
  fuzz::accepted([&] {
    PARAMS = mivo_params{};
    read_test_params(path.c_str());
    print_params();
    free_params(&PARAMS);
  });
  return 0;
}
