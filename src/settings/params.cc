#include "settings/params.h"

#include <sys/stat.h>

#include <cerrno>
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

void read_params(const char* path, int with_test_files) {
  FILE* file = open_settings(path);
  // Each pattern is tried where the previous one stopped; a pattern that does
  // not match leaves its field as it was.
  std::fscanf(file, "c: %lf\n", &PARAMS.c);
  std::fscanf(file, "C: %d\n", &PARAMS.C);
  std::fscanf(file, "L: %d\n", &PARAMS.L);
  std::fscanf(file, "ell: %lf\n", &PARAMS.ell);
  std::fscanf(file, "nu: %lf\n", &PARAMS.nu);
  std::fscanf(file, "omega: %lf\n", &PARAMS.omega);
  std::fscanf(file, "gamma: %lf\n", &PARAMS.gamma);
  std::fscanf(file, "train percent: %lf\n", &PARAMS.train_percent);
  std::fscanf(file, "gibbs max iter: %d\n", &PARAMS.gibbs_max_iter);
  std::fscanf(file, "burn in: %d\n", &PARAMS.burn_in);
  std::fscanf(file, "sampling lag: %d\n", &PARAMS.sampling_lag);
  std::fscanf(file, "K: %d\n", &PARAMS.K);
  std::fscanf(file, "alpha: %lf\n", &PARAMS.alpha);
  std::fscanf(file, "top words: %d\n", &PARAMS.top_words);
  char* name = nullptr;
  int matched = std::fscanf(file, "train files: %ms\n", &name);
  const bool has_train_files = take_name(matched, name, &PARAMS.train_files);
  if (with_test_files) {
    matched = std::fscanf(file, "test files: %ms\n", &name);
    take_name(matched, name, &PARAMS.test_files);
  } else {
    std::free(PARAMS.test_files);
    PARAMS.test_files = nullptr;
  }
  std::fclose(file);
  if (!has_train_files) fail(path, "the \"train files\" key is missing or out of its place");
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
