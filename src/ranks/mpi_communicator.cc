#include "ranks/mpi_communicator.h"

#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "files/fail.h"
#include "ranks/launch.h"

namespace {

// MPI counts are ints: long arrays go in pieces of at most this many elements.
constexpr size_t piece = size_t{1} << 30;

[[noreturn]] void abort_world(const std::string& line) {
  std::fflush(stdout);  // keep what this rank printed so far ahead of the error
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::_Exit(1);  // MPI_Abort does not return; this is for the compiler
}

void abort_on_failure(const std::string& where, const std::string& what) {
  abort_world("error: " + where + ": " + what);
}

// A fixed message keeps its stream; standard output is the job's even on a
// rank whose own output is quieted.
void abort_with_fixed_message(std::FILE* stream, const std::string& line) {
  std::fflush(stdout);
  const int fd = stream == stdout ? job_output_descriptor() : fileno(stream);
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
    // Nowhere left to tell; the job ends all the same.
  }
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::_Exit(1);
}

class MpiCommunicator : public Communicator {
 public:
  MpiCommunicator() {
    MPI_Comm_dup(MPI_COMM_WORLD, &comm_);
    MPI_Comm_rank(comm_, &rank_);
    MPI_Comm_size(comm_, &size_);
    MPI_Type_contiguous(3, MPI_INT32_T, &change_type_);
    MPI_Type_commit(&change_type_);
    set_fail_handler(abort_on_failure);
    set_fixed_message_handler(abort_with_fixed_message);
  }
  ~MpiCommunicator() override {
    set_fail_handler(nullptr);
    set_fixed_message_handler(nullptr);
    MPI_Type_free(&change_type_);
    MPI_Comm_free(&comm_);
    MPI_Finalize();
  }
  MpiCommunicator(const MpiCommunicator&) = delete;
  MpiCommunicator& operator=(const MpiCommunicator&) = delete;

  int rank() const override { return rank_; }
  int size() const override { return size_; }

  void sum_in_place(int32_t* values, size_t count) override { sum_pieces(values, count, MPI_INT32_T); }
  void sum_in_place(int64_t* values, size_t count) override { sum_pieces(values, count, MPI_INT64_T); }

  void all_changes(const std::vector<CountChange>& mine, std::vector<CountChange>& every) override {
    static_assert(sizeof(CountChange) == 3 * sizeof(int32_t), "CountChange travels as three int32");
    gather(mine, every, change_type_, "count changes");
  }
  void all_moves(const std::vector<TopicMove>& mine, std::vector<TopicMove>& every) override {
    static_assert(sizeof(TopicMove) == 3 * sizeof(int32_t), "TopicMove travels as three int32");
    gather(mine, every, change_type_, "topic moves");
  }
  std::vector<double> all_values(const std::vector<double>& mine) override {
    std::vector<double> every;
    gather(mine, every, MPI_DOUBLE, "partial sums");
    return every;
  }

  void broadcast_bytes(void* data, size_t bytes, int root) override {
    auto* at = static_cast<char*>(data);
    for (size_t done = 0; done < bytes; done += piece)
      MPI_Bcast(at + done, static_cast<int>(std::min(piece, bytes - done)), MPI_BYTE, root, comm_);
  }

  void barrier() override { MPI_Barrier(comm_); }

  [[noreturn]] void abort_job(const std::string& line) override { abort_world(line); }

 private:
  template <class T>
  void sum_pieces(T* values, size_t count, MPI_Datatype type) {
    for (size_t done = 0; done < count; done += piece)
      MPI_Allreduce(MPI_IN_PLACE, values + done, static_cast<int>(std::min(piece, count - done)), type,
                    MPI_SUM, comm_);
  }

  // Every rank's items in rank order; one list of at most INT_MAX items in all.
  template <class T>
  void gather(const std::vector<T>& mine, std::vector<T>& every, MPI_Datatype type, const char* what) {
    long long my_count = static_cast<long long>(mine.size());
    std::vector<long long> counts(static_cast<size_t>(size_));
    MPI_Allgather(&my_count, 1, MPI_LONG_LONG, counts.data(), 1, MPI_LONG_LONG, comm_);
    std::vector<int> sizes(counts.size());
    std::vector<int> offsets(counts.size());
    long long total = 0;
    for (size_t r = 0; r < counts.size(); ++r) {
      if (total + counts[r] > INT_MAX)
        abort_job("error: rank exchange: more than " + std::to_string(INT_MAX) + " " + what +
                  " in one exchange");
      offsets[r] = static_cast<int>(total);
      sizes[r] = static_cast<int>(counts[r]);
      total += counts[r];
    }
    every.resize(static_cast<size_t>(total));
    MPI_Allgatherv(mine.data(), sizes[rank_], type, every.data(), sizes.data(), offsets.data(), type, comm_);
  }

  MPI_Comm comm_ = MPI_COMM_NULL;
  MPI_Datatype change_type_ = MPI_DATATYPE_NULL;
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace

std::unique_ptr<Communicator> open_mpi_communicator(int* argc, char*** argv) {
  int initialised = 0;
  MPI_Initialized(&initialised);
  if (!initialised) MPI_Init(argc, argv);
  return std::make_unique<MpiCommunicator>();
}
