#include "model/model_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

#include "files/fail.h"
#include "files/output_file.h"

namespace {
std::string in_dir(const char* dir, const char* name) { return std::string(dir) + "/" + name; }

// Counts the characters written through it and stores none.
class CountingBuffer : public std::streambuf {
 public:
  std::streamsize count() const { return count_; }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    ++count_;
    return ch;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count_ += n;
    return n;
  }

 private:
  std::streamsize count_ = 0;
};

// The size of the file the matrix library's save writes for m: every value as
// a default-formatted stream writes it and a space, each row ending in "\n".
std::streamsize saved_matrix_size(const scythe::Matrix<double>& m) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  for (unsigned int i = 0; i < m.rows(); ++i) {
    for (unsigned int j = 0; j < m.cols(); ++j) out << m(i, j) << " ";
    out << "\n";
  }
  return buffer.count();
}

}  // namespace

// The matrix library's save closes its stream without looking at it, so a
// write that fails (a full disk) leaves a short file and no error. Comparing
// the file's size with what was meant to be written catches that.
void save_count_matrix(const scythe::Matrix<double>& m, const std::string& path) {
  const std::string temp = temporary_path(path);
  try {
    m.save(temp, 'o');
  } catch (const scythe::scythe_exception& error) {
    fail(path, std::string("cannot write file: ") + error.message());
  }
  const std::streamsize expected = saved_matrix_size(m);
  struct stat written {};
  if (stat(temp.c_str(), &written) != 0 || !S_ISREG(written.st_mode) || written.st_size != expected) {
    const long long size = S_ISREG(written.st_mode) ? static_cast<long long>(written.st_size) : 0;
    std::remove(temp.c_str());
    fail(path, "cannot write file: only " + std::to_string(size) + " of " + std::to_string(expected) +
                   " bytes were written (is the disk full?)");
  }
  commit_temporary(path);
}
void save_model(const Model* model, const Cts* counts, int count, const char* dir) {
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
  // The matrix library's own writer: one line per row, every value as the
  // stream writes a double by default, followed by one space.
  save_count_matrix(counts->doc_topic, in_dir(dir, "model_n.txt"));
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
