#include "files/output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "files/fail.h"

std::string temporary_path(const std::string& path) { return path + ".tmp"; }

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

void OutputFile::commit() {
  FILE* file = std::exchange(file_, nullptr);
  const bool write_error = std::ferror(file) != 0;
  errno = 0;
  if (std::fclose(file) != 0 || write_error) {
    const int err = errno != 0 ? errno : EIO;
    std::remove(temp_.c_str());
    fail(path_, std::string("cannot write file: ") + std::strerror(err));
  }
  commit_temporary(path_);
}

void commit_temporary(const std::string& path) {
  const std::string temp = temporary_path(path);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::remove(temp.c_str());
    fail(path, std::string("cannot write file: ") + std::strerror(err));
  }
}
