/*
 * Carries a result from an open stream to its final name in two steps. OutputFile writes and
 * closes a temporary, then commit_temporary renames it at once or, while a ResultBatch is open,
 * adds its path to the shared pending_results list. put_in_place later works through that list,
 * and discard_pending_results removes the temporaries of the paths still on it. A batch therefore
 * has to be open before the commits it is to hold back.
 */
#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "files/fail.h"

namespace {

// The files of the open batch, in the order they were committed; null when
// no batch is open.
std::vector<std::string>* pending_results = nullptr;

bool is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string temporary_path(const std::string& path) { return path + ".tmp"; }

// Runs at exit, also after a failure: whatever was not put in place goes.
void discard_pending_results() {
  if (pending_results == nullptr) return;
  for (const std::string& path : *pending_results) std::remove(temporary_path(path).c_str());
  pending_results->clear();
}

OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), temp_(temporary_path(path_)), file_(std::fopen(temp_.c_str(), "w")) {
  if (file_ == nullptr) fail(path_, std::string("cannot create file: ") + std::strerror(errno));
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(temp_.c_str());
  }
}

void OutputFile::write(const char* data, size_t size) {
  errno = 0;
  // A later failure leaves write_error_ as it is; EIO stands in when fwrite falls short without
  // setting errno, since 0 means no error here.
  if (std::fwrite(data, 1, size, file_) != size && write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
}

void OutputFile::commit() {
  // Taking file_ away first keeps the destructor from closing the stream twice or removing a
  // temporary that now waits in a batch.
  FILE* file = std::exchange(file_, nullptr);
  const bool write_error = std::ferror(file) != 0;
  errno = 0;
  if (std::fclose(file) != 0 || write_error) {
    const int err = errno != 0 ? errno : write_error_ != 0 ? write_error_ : EIO;
    std::remove(temp_.c_str());
    fail(path_, std::string("cannot write file: ") + std::strerror(err));
  }
  commit_temporary(path_);
}

void commit_temporary(const std::string& path) {
  if (pending_results != nullptr) {
    pending_results->push_back(path);
    return;
  }
  const std::string temp = temporary_path(path);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::remove(temp.c_str());
    fail(path, std::string("cannot write file: ") + std::strerror(err));
  }
}

void check_writable(const std::string& path) {
  if (is_directory(path)) fail(path, std::string("cannot write file: ") + std::strerror(EISDIR));
  const std::string temp = temporary_path(path);
  // A temporary that is there already stays as it is.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // O_EXCL tells whether this call created the temporary, and only then is it removed below; the
  // second open has no O_TRUNC, so an existing file keeps its bytes.
  const bool made = fd >= 0;
  if (!made && errno == EEXIST) fd = open(temp.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) fail(path, std::string("cannot create file: ") + std::strerror(errno));
  close(fd);
  if (made) std::remove(temp.c_str());
}

ResultBatch::ResultBatch() {
  static bool cleanup_registered = false;
  if (!cleanup_registered) {
    std::atexit(discard_pending_results);
    cleanup_registered = true;
  }
  pending_results = new std::vector<std::string>();
}

ResultBatch::~ResultBatch() {
  discard_pending_results();
  // Back to null, so that later commits rename at once and the exit handler, which stays
  // registered, returns without work.
  delete std::exchange(pending_results, nullptr);
}

void ResultBatch::put_in_place() {
  std::vector<std::string>& written = *pending_results;
  for (const std::string& path : written)
    if (is_directory(path)) fail(path, std::string("cannot write file: ") + std::strerror(EISDIR));
  // A file leaves the batch once it is in place; at a failure the rest are
  // removed at exit.
  while (!written.empty()) {
    const std::string& path = written.front();
    if (std::rename(temporary_path(path).c_str(), path.c_str()) != 0)
      fail(path, std::string("cannot write file: ") + std::strerror(errno));
    // Erased only after the rename: `path` refers to the front element, and a failed one must stay
    // listed for its temporary to be removed.
    written.erase(written.begin());
  }
}
