/*
 * Writes a report's files into a staging directory beside the target, then puts them in place. A
 * new or empty target is replaced by renaming the whole directory; a filled one receives the files
 * one by one. The staging path lives in a process-wide string that the exit handler reads, and an
 * empty string means there is nothing left to clean up.
 */
#include "report/output_dir.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/fail.h"

namespace {

// The staging directory of this process, removed at exit unless it became
// the report directory; fail() exits, so no destructor would run.
std::string staging_dir;

// rmdir() needs an empty directory, so a file name missing from report_file_names() would leave
// the staging directory behind. The early return makes the exit handler harmless after an explicit
// call.
void remove_staging() {
  if (staging_dir.empty()) return;
  for (const std::string& name : report_file_names()) {
    unlink((staging_dir + "/" + name).c_str());
    unlink((staging_dir + "/" + name + ".tmp").c_str());
  }
  rmdir(staging_dir.c_str());
  staging_dir.clear();
}

bool is_directory(const std::string& path, bool& exists) {
  struct stat info;
  // lstat() does not follow links, so a symbolic link to a directory counts as existing but not as
  // a directory.
  exists = lstat(path.c_str(), &info) == 0;
  return exists && S_ISDIR(info.st_mode);
}

bool is_empty_directory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) fail(path, std::string("cannot read the directory: ") + std::strerror(errno));
  bool empty = true;
  while (const dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  closedir(dir);
  return empty;
}

// With the slash kept, "out/" would give a staging path inside the target instead of beside it. A
// lone "/" stays.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void write_file(const std::string& path, const std::string& contents) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) fail(path, std::string("cannot create file: ") + std::strerror(errno));
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  // Buffered data may reach the disk only in fclose(), so its result counts too; calling it first
  // closes the file even after a short write.
  if (std::fclose(file) != 0 || !written) fail(path, "cannot write file");
}

}  // namespace

const std::vector<std::string>& report_file_names() {
  static const std::vector<std::string> names = {"topics.csv",      "doc_topics.csv", "class_weights.csv",
                                                 "predictions.csv", "confusion.csv",  "summary.json",
                                                 "report.html"};
  return names;
}

void check_output_directory(const std::string& out_dir, bool force) {
  bool exists = false;
  const bool directory = is_directory(out_dir, exists);
  if (exists && !directory) fail(out_dir, "exists and is not a directory");
  if (directory && !force && !is_empty_directory(out_dir))
    fail(out_dir, "holds files already; give --force to replace the report in it");
}

void write_report(const std::string& out_dir_given, const std::vector<ReportFile>& files, bool force) {
  const std::string out_dir = without_trailing_slashes(out_dir_given);
  check_output_directory(out_dir, force);
  std::string pattern = out_dir + ".report-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    fail(out_dir, std::string("cannot create a directory beside it: ") + std::strerror(errno));
  // Set before the first file is written, so that a failure from here on cleans up at exit.
  staging_dir = pattern;
  std::atexit(remove_staging);
  // mkdtemp makes it private; the report directory gets the usual permissions.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives the
  // directory mode 0755.
  umask(mask);
  chmod(staging_dir.c_str(), 0777 & ~mask);
  for (const auto& [name, contents] : files) write_file(staging_dir + "/" + name, contents);

  bool exists = false;
  if (!is_directory(out_dir, exists) || is_empty_directory(out_dir)) {
    // rename() replaces an empty directory in one step.
    if (rename(staging_dir.c_str(), out_dir.c_str()) != 0)
      fail(out_dir, std::string("cannot move the report into place: ") + std::strerror(errno));
    staging_dir.clear();
    return;
  }
  for (const auto& [name, contents] : files) {
    const std::string target = out_dir + "/" + name;
    if (rename((staging_dir + "/" + name).c_str(), target.c_str()) != 0)
      fail(target, std::string("cannot move into place: ") + std::strerror(errno));
  }
  // Stale files go last, once the new ones are all in place.
  for (const std::string& name : report_file_names()) {
    const bool written =
        std::any_of(files.begin(), files.end(), [&](const ReportFile& f) { return f.first == name; });
    if (!written) unlink((out_dir + "/" + name).c_str());
  }
  remove_staging();
}
