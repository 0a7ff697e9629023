#include "model/assignment_file.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "files/fail.h"
#include "files/output_file.h"
#include "files/text.h"
#include "files/text_scan.h"

namespace {
std::string z_path(const char* dir) { return std::string(shown(dir)) + "/z.txt"; }

std::string place(const std::string& file, size_t d, size_t i) {
  return file + ", document " + std::to_string(d) + ", position " + std::to_string(i);
}
}  // namespace

void write_assignment(const Corpus* corpus, const assignment* z, const std::string& path) {
  OutputFile out(path);
  for (int d = 0; d < corpus->num_docs; ++d) {
    for (const int topic : z->z[d]) std::fprintf(out.get(), "%d ", topic);
    std::fputc('\n', out.get());
  }
  out.commit();
}

void save_topic_assignmnet(const Corpus* corpus, const assignment* z, const char* dir) {
  std::printf("Saving topic assignment ......\n");
  write_assignment(corpus, z, z_path(dir));
  std::printf("Finished!!!\n");
}

assignment* read_topic_assignmnet(const Corpus* corpus, const char* dir) {
  // Owned here until complete, so that a harness whose fail handler throws
  // loses nothing when a topic is rejected.
  std::unique_ptr<assignment> z(new_assignment(corpus));
  std::printf("Reading topic assignment ......\n");
  const std::string path = z_path(dir);
  TextScanner scanner;
  if (!scanner.open(path)) fail_with_fixed_message(stdout, "Cannot open file " + path);
  size_t positions = 0;
  for (size_t d = 0; d < z->z.size(); ++d) {
    for (size_t i = 0; i < z->z[d].size(); ++i) {
      const TextScanner::Status status = scanner.next_int(z->z[d][i]);
      if (status != TextScanner::Status::ok) fail(place(path, d, i), "topic " + describe(status, scanner));
    }
    positions += z->z[d].size();
  }
  std::string_view extra;
  if (scanner.next_word(extra))
    fail(path, "holds more topics than the " + std::to_string(positions) +
                   " word positions of the corpus (the first extra one is \"" + std::string(extra) + "\")");
  std::printf("Finished!!!\n");
  return z.release();
}

void check_assignment_topics(const assignment* z, int K, const std::string& file) {
  for (size_t d = 0; d < z->z.size(); ++d)
    for (size_t i = 0; i < z->z[d].size(); ++i) {
      const int topic = z->z[d][i];
      if (topic < 0 || topic >= K)
        fail(place(file, d, i), "topic " + std::to_string(topic) + " is outside 0.." + std::to_string(K - 1));
    }
}
