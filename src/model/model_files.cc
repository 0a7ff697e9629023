#include "model/model_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/fail.h"
#include "files/ordered_blocks.h"
#include "files/output_file.h"

namespace {
std::string in_dir(const char* dir, const char* name) { return std::string(dir) + "/" + name; }

// Room for one value and its space: the longest "%g" text of a double is
// "-1.23457e+308" (13 characters), and snprintf adds its terminating zero.
constexpr size_t kValueRoom = 16;
// Room is asked for this many values of a row at a time: most take two
// characters, so a smaller piece leaves less of a row's room unused.
constexpr unsigned kValuesPerRoom = 1024;
// Rows formatted at a time, each into its own text: every column then gives
// adjacent values from one or two cache lines instead of one line per value.
// They are also the block of text one thread formats: four rows measured as
// fast as eight and sixteen, and well ahead of two and one.
constexpr unsigned kRowBlock = 4;
// Columns lie a whole column apart (8 KB at K = 1000), a stride the hardware
// does not prefetch across pages; asking for the column this far ahead hides
// most of the wait. Both figures measured by bench/model/writer_bench.
constexpr unsigned kPrefetchColumns = 8;
// Threads that format a matrix at most: beyond four the one thread that
// hands the text to the file bounds the speed (bench/write_phase.sh).
constexpr int kMatrixThreads = 4;
// ... and at most one per this many rows: each thread's blocks in flight
// (two, of four rows' text, about 0.3 MB at 34,096 documents, and the room it
// grew through) then stay a small part of the matrix itself (8 bytes a
// value); a small matrix (51 rows at K = 50: about 10 ms on one thread)
// takes little time on fewer threads.
constexpr unsigned kRowsPerMatrixThread = 32;

// Writes x as a std::ostream with default flags writes a double (the "%g"
// conversion, six significant digits) and returns the end of the text.
// Integral values below 10^6 in magnitude are plain integers there, so they
// skip the general conversion; -0.0 keeps its sign ("-0").
char* put_value(char* out, double x) {
  if (std::fabs(x) < 1e6) {
    const int whole = static_cast<int>(x);
    if (static_cast<double>(whole) == x) {
      if (std::signbit(x)) *out++ = '-';
      const unsigned magnitude = static_cast<unsigned>(whole < 0 ? -whole : whole);
      if (magnitude < 10) {  // most counts of a large table
        *out = static_cast<char>('0' + magnitude);
        return out + 1;
      }
      return std::to_chars(out, out + kValueRoom, magnitude).ptr;
    }
  }
  return out + std::snprintf(out, kValueRoom, "%g", x);
}

bool disk_full(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

// A block of rows, each formatted into its own text, "\n" not yet added.
struct RowTexts {
  TextBlock rows[kRowBlock];
  unsigned count = 0;
  void clear() {
    for (TextBlock& row : rows) row.clear();
    count = 0;
  }
  void release() {
    for (TextBlock& row : rows) row.release();
    count = 0;
  }
};

// One line per row, every value followed by one space, "\n" after each row;
// blocks of kRowBlock rows formatted on `threads` threads. The rows' own
// texts go to the file as they are: a copy of the block in one text would
// hold it twice.
void write_rows(const scythe::Matrix<double>& m, CountMatrixFile& file, int threads) {
  const unsigned rows = m.rows();
  const unsigned cols = m.cols();
  const double* data = m.getArray();  // a concrete matrix: (i, j) at j * rows + i
  const size_t blocks = (rows + kRowBlock - 1) / kRowBlock;
  auto format = [&](size_t b, RowTexts& block) {
    const unsigned first = static_cast<unsigned>(b) * kRowBlock;
    const unsigned count = std::min(kRowBlock, rows - first);
    TextBlock* row_text = block.rows;
    block.count = count;
    // Room for the longest values a piece of the rows at a time: most values
    // take two characters, so room for whole rows would be mostly unused.
    // One character more is left for the row's "\n".
    for (unsigned piece = 0; piece < cols; piece += kValuesPerRoom) {
      const unsigned piece_end = std::min(cols, piece + kValuesPerRoom);
      char* cursor[kRowBlock];
      for (unsigned r = 0; r < count; ++r)
        cursor[r] = row_text[r].room(static_cast<size_t>(piece_end - piece) * kValueRoom + 1);
      for (unsigned j = piece; j < piece_end; ++j) {
        const double* column = data + static_cast<size_t>(j) * rows + first;
        if (j + kPrefetchColumns < cols) {
          const double* ahead = column + static_cast<size_t>(kPrefetchColumns) * rows;
          for (unsigned r = 0; r < count; r += 8) __builtin_prefetch(ahead + r);
          __builtin_prefetch(ahead + count - 1);
        }
        for (unsigned r = 0; r < count; ++r) {
          cursor[r] = put_value(cursor[r], column[r]);
          *cursor[r]++ = ' ';
        }
      }
      for (unsigned r = 0; r < count; ++r) row_text[r].set_end(cursor[r]);
    }
    for (unsigned r = 0; r < count; ++r) row_text[r].append("\n", 1);
  };
  const int workers =
      std::min({threads, kMatrixThreads, std::max(1, static_cast<int>(rows / kRowsPerMatrixThread))});
  write_blocks_in_order<RowTexts>(workers, blocks, format, [&](const RowTexts& block) {
    for (unsigned r = 0; r < block.count; ++r) file.write(block.rows[r].data(), block.rows[r].size());
  });
}

}  // namespace

CountMatrixFile::CountMatrixFile(const std::string& path)
    : path_(path),
      temp_(temporary_path(path)),
      fd_(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
  if (fd_ < 0) fail(path_, "cannot write file: Could not open file " + temp_);
}

CountMatrixFile::~CountMatrixFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  std::remove(temp_.c_str());
}

// After the first failed write it only counts, so that a failure can still
// report the size of the whole text.
void CountMatrixFile::write(const char* data, size_t size) {
  produced_ += static_cast<long long>(size);
  while (error_ == 0 && size > 0) {
    const ssize_t taken = ::write(fd_, data, size);
    if (taken < 0 && errno == EINTR) continue;
    if (taken <= 0) {
      error_ = taken < 0 ? errno : EIO;
      break;
    }
    data += taken;
    size -= static_cast<size_t>(taken);
  }
}

// A failed write (a full disk) is caught from the write calls, and the file's
// size is compared with the bytes produced, so that nothing short is renamed
// into place.
void CountMatrixFile::commit() {
  struct stat written {};
  const bool regular = fstat(fd_, &written) == 0 && S_ISREG(written.st_mode);
  const long long size = regular ? static_cast<long long>(written.st_size) : 0;
  const int close_error = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;

  std::string problem;
  if (error_ != 0 && !disk_full(error_))
    problem = std::strerror(error_);
  else if (error_ != 0 || size != produced_)
    problem = "only " + std::to_string(size) + " of " + std::to_string(produced_) +
              " bytes were written (is the disk full?)";
  else if (close_error != 0)
    problem = std::strerror(close_error);
  if (!problem.empty()) {
    std::remove(temp_.c_str());
    fail(path_, "cannot write file: " + problem);
  }
  commit_temporary(path_);
}

void append_count_values(TextBlock& text, const int* counts, size_t size) {
  for (size_t piece = 0; piece < size; piece += kValuesPerRoom) {
    const size_t piece_end = std::min(size, piece + kValuesPerRoom);
    char* cursor = text.room((piece_end - piece) * kValueRoom);
    for (size_t j = piece; j < piece_end; ++j) {
      cursor = put_value(cursor, static_cast<double>(counts[j]));
      *cursor++ = ' ';
    }
    text.set_end(cursor);
  }
}

// Writes the bytes the matrix library's save writes, without its per-value
// stream output and bounds checks.
void save_count_matrix(const scythe::Matrix<double>& m, const std::string& path, int threads) {
  CountMatrixFile file(path);
  write_rows(m, file, threads);
  file.commit();
}

void save_model(const Model* model, const Cts* counts, int count, const char* dir, int threads) {
  // One line per row, every value as the stream writes a double by default,
  // followed by one space.
  save_model(model, counts, count, dir,
             [&](const std::string& path) { save_count_matrix(counts->doc_topic, path, threads); });
}

void save_model(const Model* model, const Cts* counts, int count, const char* dir,
                const std::function<void(const std::string&)>& write_document_counts) {
  {
    OutputFile out(in_dir(dir, "model_other.txt"));
    FILE* f = out.get();
    std::fprintf(f, "model->v: %d\n", model->v);
    std::fprintf(f, "model->K: %d\n", model->K);
    std::fprintf(f, "model->alpha: %lf\n", model->alpha);
    std::fprintf(f, "model->gamma: %lf\n", model->gamma);
    std::fprintf(f, "model->c: %lf\n", model->c);
    std::fprintf(f, "model->C: %d\n", model->C);
    std::fprintf(f, "model->L: %d\n", model->L);
    std::fprintf(f, "model->ell: %lf\n", model->ell);
    std::fprintf(f, "model->nu: %lf\n", model->nu);
    std::fprintf(f, "model->omega: %lf\n", model->omega);
    out.commit();
  }
  write_document_counts(in_dir(dir, "model_n.txt"));
  {
    OutputFile out(in_dir(dir, "model_eta.txt"));
    for (int l = 0; l < model->L; ++l) {
      for (int k = 0; k <= model->K; ++k) std::fprintf(out.get(), "%lf ", model->eta[l][k]);
      std::fputc('\n', out.get());
    }
    out.commit();
  }
  {
    OutputFile out(in_dir(dir, "model_lambda.txt"));
    for (int d = 0; d < count; ++d) std::fprintf(out.get(), "%lf ", counts->lambda[d]);
    out.commit();
  }
  {
    OutputFile out(in_dir(dir, "model_y.txt"));
    for (int d = 0; d < count; ++d) std::fprintf(out.get(), "%d ", counts->y[d]);
    out.commit();
  }
  {
    OutputFile out(in_dir(dir, "model_Cy.txt"));
    for (int l = 0; l < model->L; ++l) std::fprintf(out.get(), "%d ", counts->Cy[l]);
    out.commit();
  }
}
