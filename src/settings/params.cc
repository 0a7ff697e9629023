#include "settings/params.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/fail.h"
#include "files/output_file.h"
#include "files/text.h"

mivo_params PARAMS;

namespace {

// A directory opens for reading but reads as nothing: it is no settings file.
FILE* open_settings(const char* path) {
  FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
  struct stat info;
  if (file != nullptr && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(file);
    file = nullptr;
  }
  if (file == nullptr)
    fail_with_fixed_message(stderr,
                            std::string("Cannot open settings file ") + (path != nullptr ? path : "(null)"));
  return file;
}

// Names may be of any length: "%ms" lets the C library allocate exactly what
// the word needs, with the same matching as "%s". The field's old buffer is
// replaced only when the pattern matched.
bool take_name(int matched, char* name, char** field) {
  if (matched != 1) return false;
  std::free(*field);
  *field = name;
  return true;
}

void format_params(FILE* out) {
  std::fprintf(out, "c: %lf\n", PARAMS.c);
  std::fprintf(out, "C: %d\n", PARAMS.C);
  std::fprintf(out, "L: %d\n", PARAMS.L);
  std::fprintf(out, "ell: %lf\n", PARAMS.ell);
  std::fprintf(out, "nu: %lf\n", PARAMS.nu);
  std::fprintf(out, "omega: %lf\n", PARAMS.omega);
  std::fprintf(out, "gamma: %lf\n", PARAMS.gamma);
  std::fprintf(out, "train percent: %lf\n", PARAMS.train_percent);
  std::fprintf(out, "gibbs max iter: %d\n", PARAMS.gibbs_max_iter);
  std::fprintf(out, "burn in: %d\n", PARAMS.burn_in);
  std::fprintf(out, "sampling lag: %d\n", PARAMS.sampling_lag);
  std::fprintf(out, "K: %d\n", PARAMS.K);
  std::fprintf(out, "alpha: %lf\n", PARAMS.alpha);
  std::fprintf(out, "top words: %d\n", PARAMS.top_words);
  std::fprintf(out, "train files: %s\n", shown(PARAMS.train_files));
  std::fprintf(out, "test files: %s\n", shown(PARAMS.test_files));
}

}  // namespace

// "%ms" is POSIX rather than ISO C++, which -Wpedantic points out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"

namespace {

// Follows the reading of one settings file: where the patterns stopped
// matching, for the message of a file whose "train files" key is never reached.
class SettingsReader {
 public:
  // Takes the open file and closes it at the end.
  SettingsReader(FILE* file, const char* path) : file_(file), path_(path) {}
  ~SettingsReader() { std::fclose(file_); }
  SettingsReader(const SettingsReader&) = delete;
  SettingsReader& operator=(const SettingsReader&) = delete;

  long position() const { return std::ftell(file_); }

  // A pattern tried at `start` for `key`: a match clears the place where
  // matching stopped, the first failure after a match records it.
  void note(const char* key, bool matched, long start) {
    if (matched) {
      stuck_key_ = nullptr;
    } else if (stuck_key_ == nullptr) {
      stuck_key_ = key;
      stuck_at_ = start;
    }
  }

  // `scan` is one fscanf of the file; it returns fscanf's result.
  template <typename Scan>
  void real(const char* key, const Scan& scan) {
    const long start = position();
    note(key, scan() == 1, start);
  }

  // `scan` reads into a long, with the same matching as "%d", so that a value
  // beyond the range of an int is refused instead of wrapping around.
  template <typename Scan>
  void integer(const char* key, int* field, const Scan& scan) {
    const long start = position();
    long value = 0;
    const bool matched = scan(&value) == 1;
    note(key, matched, start);
    if (!matched) return;
    if (value < INT_MIN || value > INT_MAX)
      fail(place(start), std::string("the \"") + key + "\" value is beyond the range of an int");
    *field = static_cast<int>(value);
  }

  // "PATH, line N: expected the "KEY" key, found "TEXT"".
  [[noreturn]] void fail_where_matching_stopped() {
    std::fseek(file_, stuck_at_, SEEK_SET);
    std::string found;
    for (int ch; found.size() < 60 && (ch = std::fgetc(file_)) != EOF && ch != '\n';)
      found += static_cast<char>(ch);
    fail(place(stuck_at_),
         std::string("expected the \"") + stuck_key_ + "\" key, found " +
             (found.empty() && std::feof(file_) ? "the end of the file" : "\"" + found + "\""));
  }

 private:
  // "PATH, line N" for a byte offset of the file.
  std::string place(long offset) {
    const long back = position();
    std::rewind(file_);
    int line = 1;
    for (long at = 0; at < offset; ++at)
      if (std::fgetc(file_) == '\n') ++line;
    std::fseek(file_, back, SEEK_SET);
    return std::string(path_) + ", line " + std::to_string(line);
  }

  FILE* file_;
  const char* path_;
  const char* stuck_key_ = nullptr;
  long stuck_at_ = 0;
};

// A UTF-8 byte-order mark some editors put first is no part of the settings.
// Looks at one character first, so that a settings file read from a pipe
// loses nothing.
void skip_byte_order_mark(FILE* file) {
  const int first = std::fgetc(file);
  if (first != 0xEF) {
    if (first != EOF) std::ungetc(first, file);
    return;
  }
  if (std::fgetc(file) == 0xBB && std::fgetc(file) == 0xBF) return;
  std::rewind(file);
}

}  // namespace

void read_params(const char* path, int with_test_files) {
  FILE* file = open_settings(path);
  skip_byte_order_mark(file);
  SettingsReader reader(file, path);
  // Each pattern is tried where the previous one stopped; a pattern that does
  // not match leaves its field as it was.
  reader.real("c", [&] { return std::fscanf(file, "c: %lf\n", &PARAMS.c); });
  reader.integer("C", &PARAMS.C, [&](long* value) { return std::fscanf(file, "C: %ld\n", value); });
  reader.integer("L", &PARAMS.L, [&](long* value) { return std::fscanf(file, "L: %ld\n", value); });
  reader.real("ell", [&] { return std::fscanf(file, "ell: %lf\n", &PARAMS.ell); });
  reader.real("nu", [&] { return std::fscanf(file, "nu: %lf\n", &PARAMS.nu); });
  reader.real("omega", [&] { return std::fscanf(file, "omega: %lf\n", &PARAMS.omega); });
  reader.real("gamma", [&] { return std::fscanf(file, "gamma: %lf\n", &PARAMS.gamma); });
  reader.real("train percent",
              [&] { return std::fscanf(file, "train percent: %lf\n", &PARAMS.train_percent); });
  reader.integer("gibbs max iter", &PARAMS.gibbs_max_iter,
                 [&](long* value) { return std::fscanf(file, "gibbs max iter: %ld\n", value); });
  reader.integer("burn in", &PARAMS.burn_in,
                 [&](long* value) { return std::fscanf(file, "burn in: %ld\n", value); });
  reader.integer("sampling lag", &PARAMS.sampling_lag,
                 [&](long* value) { return std::fscanf(file, "sampling lag: %ld\n", value); });
  reader.integer("K", &PARAMS.K, [&](long* value) { return std::fscanf(file, "K: %ld\n", value); });
  reader.real("alpha", [&] { return std::fscanf(file, "alpha: %lf\n", &PARAMS.alpha); });
  reader.integer("top words", &PARAMS.top_words,
                 [&](long* value) { return std::fscanf(file, "top words: %ld\n", value); });
  char* name = nullptr;
  const long train_files_at = reader.position();
  int matched = std::fscanf(file, "train files: %ms\n", &name);
  const bool has_train_files = take_name(matched, name, &PARAMS.train_files);
  reader.note("train files", has_train_files, train_files_at);
  if (!has_train_files) reader.fail_where_matching_stopped();
  if (with_test_files) {
    matched = std::fscanf(file, "test files: %ms\n", &name);
    take_name(matched, name, &PARAMS.test_files);
  } else {
    std::free(PARAMS.test_files);
    PARAMS.test_files = nullptr;
  }
}

void write_params(const char* path) {
  OutputFile out(path);
  format_params(out.get());
  out.commit();
}

void print_params() {
  std::printf(">>>>>> parameters <<<<<<\n");
  format_params(stdout);
  std::printf(">>>>>> parameters <<<<<<\n");
}

void read_test_params(const char* path) {
  FILE* file = open_settings(path);
  std::fscanf(file, "gibbs max iter: %d\n", &PARAMS.gibbs_max_iter);
  std::fscanf(file, "burn in: %d\n", &PARAMS.burn_in);
  std::fscanf(file, "sampling lag: %d\n", &PARAMS.sampling_lag);
  char* name = nullptr;
  std::fscanf(file, "train files:");
  int matched = std::fscanf(file, " %ms\n", &name);
  take_name(matched, name, &PARAMS.train_files);
  std::fscanf(file, "test files:");
  matched = std::fscanf(file, " %ms", &name);
  take_name(matched, name, &PARAMS.test_files);
  std::fclose(file);
}

#pragma GCC diagnostic pop

void set_paras(int K, double alpha, double gamma, double c, int C, double L, double ell, double nu,
               double omega, double train_percent, int gibbs_max_iter, int burn_in, int sampling_lag,
               int top_words) {
  PARAMS.K = K;
  PARAMS.alpha = alpha;
  PARAMS.gamma = gamma;
  PARAMS.c = c;
  PARAMS.C = C;
  PARAMS.L = static_cast<int>(L);
  PARAMS.ell = ell;
  PARAMS.nu = nu;
  PARAMS.omega = omega;
  PARAMS.train_percent = train_percent;
  PARAMS.gibbs_max_iter = gibbs_max_iter;
  PARAMS.burn_in = burn_in;
  PARAMS.sampling_lag = sampling_lag;
  PARAMS.top_words = top_words;
}

void new_params(int /*n*/, mivo_params* params) {
  params->train_files = static_cast<char*>(std::calloc(50, 1));
  params->test_files = static_cast<char*>(std::calloc(50, 1));
}

void free_params(mivo_params* params) {
  std::free(params->train_files);
  std::free(params->test_files);
}
