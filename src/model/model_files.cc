#include "model/model_files.h"

#include <cstdio>
#include <string>

#include "numeric/fail.h"
#include "numeric/output_file.h"

namespace {
std::string in_dir(const char* dir, const char* name) { return std::string(dir) + "/" + name; }
}  // namespace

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
  {
    // The matrix library's own writer: one line per row, every value as the
    // stream writes a double by default, followed by one space.
    const std::string path = in_dir(dir, "model_n.txt");
    try {
      counts->doc_topic.save(temporary_path(path), 'o');
    } catch (const scythe::scythe_exception& error) {
      fail(path, std::string("cannot write file: ") + error.message());
    }
    commit_temporary(path);
  }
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
