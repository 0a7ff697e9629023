/*
 * Gives fuzz targets a scratch directory, input files and a count of unfreed heap blocks. The
 * first call to work_dir, often made through write_file, also installs the rejection handler and
 * the allocation hooks, so it has to come before any reader runs. From then on the hooks see each
 * malloc and free, but count only between begin_watch and end_watch_balanced.
 */
#include "fuzz_support.h"

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/fail.h"

namespace fuzz {
namespace {

bool watching = false;
long long live_blocks = 0;

void count_malloc(const volatile void* /*ptr*/, size_t /*size*/) {
  if (watching) ++live_blocks;
}

void count_free(const volatile void* /*ptr*/) {
  if (watching) --live_blocks;
}

std::string make_work_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kelvo-fuzz-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

// Every rejection must be the one-line error that names the input file.
void throw_rejected(const std::string& where, const std::string& what) {
  const std::string& dir = work_dir();
  if (where.compare(0, dir.size(), dir) != 0 || what.empty() || where.find('\n') != std::string::npos ||
      what.find('\n') != std::string::npos) {
    std::fprintf(stderr, "error message does not name the input file on one line:\nerror: %s: %s\n",
                 where.c_str(), what.c_str());
    std::abort();
  }
  // Unwinds out of the reader to the catch in accepted, so the process survives a rejected input.
  throw Rejected{};
}

}  // namespace

const std::string& work_dir() {
  static const std::string dir = [] {
    std::string made = make_work_dir();
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    set_fail_handler(throw_rejected);
    __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
    // Leave no files behind when the fuzzer ends normally.
    static const std::string removal = "rm -rf '" + made + "'";
    // The handler captures nothing, so it needs removal to be static; built before this
    // registration, the string is destroyed only after the handler has run.
    std::atexit([] {
      if (std::system(removal.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", removal.c_str());
    });
    return made;
  }();
  return dir;
}

std::string write_file(const std::string& name, std::string_view bytes) {
  const std::string path = work_dir() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

std::vector<std::string_view> split_input(const uint8_t* data, size_t size, size_t parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  // With parts 3, "a\0b" gives "a", "b" and "", while "a\0b\0c\0d" gives "a", "b" and "c\0d". The
  // pieces point into data.
  while (pieces.size() + 1 < parts) {
    const size_t cut = rest.find('\0');
    pieces.push_back(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  pieces.push_back(rest);
  return pieces;
}

void begin_watch() {
  live_blocks = 0;
  watching = true;
}

bool end_watch_balanced() {
  watching = false;
  // A negative count, from freeing blocks allocated before the watch, is unbalanced too.
  return live_blocks == 0;
}

void report_leak() {
  std::fprintf(stderr, "leak: %lld blocks allocated while reading an accepted input were never freed\n",
               live_blocks);
  std::abort();
}

}  // namespace fuzz
