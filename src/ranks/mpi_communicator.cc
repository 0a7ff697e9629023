#include "ranks/mpi_communicator.h"

#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "files/fail.h"
#include "files/output_file.h"
#include "ranks/launch.h"

namespace {

// MPI counts are ints: long arrays go in pieces of at most this many elements.
constexpr size_t piece = size_t{1} << 30;
// Values summed between machines at a time: 16 MiB of int32.
constexpr size_t shared_piece = size_t{1} << 22;
// The tags of the messages sent rank to rank: those of send_values and of
// exchange_runs.
constexpr int kValuesTag = 1;
constexpr int kRunsTag = 2;

// Every rank reads the same input, so a bad one fails them all at about the
// same time. The job's one line is then rank 0's: it ends the job while the
// others wait, each a little longer than the rank before it. A rank that
// fails alone speaks after its wait.
void let_lower_ranks_speak_first() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(3000 + 100 * std::min(rank - 1, 50)));
}

[[noreturn]] void abort_world(const std::string& line) {
  discard_pending_results();  // the abort runs no exit handlers
  let_lower_ranks_speak_first();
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
  discard_pending_results();
  let_lower_ranks_speak_first();
  std::fflush(stdout);
  const int fd = stream == stdout ? job_output_descriptor() : fileno(stream);
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
    // Nowhere left to tell; the job ends all the same.
  }
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::_Exit(1);
}

// One window of memory shared by the ranks of a machine: the machine's rank
// 0 allocates all of it, the others map the same pages.
class MpiSharedBlock {
 public:
  MpiSharedBlock(MPI_Comm machine, size_t bytes) {
    int machine_rank = 0;
    MPI_Comm_rank(machine, &machine_rank);
    void* own = nullptr;
    const MPI_Aint mine = machine_rank == 0 ? static_cast<MPI_Aint>(bytes) : 0;
    // A failed allocation is told in one line of ours, not in MPI's words.
    MPI_Comm_set_errhandler(machine, MPI_ERRORS_RETURN);
    const int status = MPI_Win_allocate_shared(mine, 1, MPI_INFO_NULL, machine, &own, &window_);
    MPI_Comm_set_errhandler(machine, MPI_ERRORS_ARE_FATAL);
    if (status != MPI_SUCCESS)
      abort_world("error: shared memory: cannot allocate " + std::to_string(bytes) +
                  " bytes for the ranks of one machine (Open MPI's osc_sm_backing_directory, /dev/shm by "
                  "default, may be missing or too small)");
    MPI_Aint size = 0;
    int unit = 1;
    MPI_Win_shared_query(window_, 0, &size, &unit, &data_);
  }
  ~MpiSharedBlock() { MPI_Win_free(&window_); }
  MpiSharedBlock(const MpiSharedBlock&) = delete;
  MpiSharedBlock& operator=(const MpiSharedBlock&) = delete;
  void* data() const { return data_; }

 private:
  MPI_Win window_ = MPI_WIN_NULL;
  void* data_ = nullptr;
};

class MpiCommunicator : public Communicator {
 public:
  // At most `shared_ranks` ranks of one host share memory (0: all of them).
  explicit MpiCommunicator(int shared_ranks) {
    MPI_Comm_dup(MPI_COMM_WORLD, &comm_);
    MPI_Comm_rank(comm_, &rank_);
    MPI_Comm_size(comm_, &size_);
    MPI_Type_contiguous(3, MPI_INT32_T, &change_type_);
    MPI_Type_commit(&change_type_);
    set_fail_handler(abort_on_failure);
    set_fixed_message_handler(abort_with_fixed_message);
    open_machine(shared_ranks);
  }
  ~MpiCommunicator() override {
    set_fail_handler(nullptr);
    set_fixed_message_handler(nullptr);
    blocks_.clear();  // every rank frees its machine's windows in the same order
    MPI_Type_free(&change_type_);
    if (leaders_ != MPI_COMM_NULL) MPI_Comm_free(&leaders_);
    MPI_Comm_free(&machine_);
    MPI_Comm_free(&comm_);
    MPI_Finalize();
  }
  MpiCommunicator(const MpiCommunicator&) = delete;
  MpiCommunicator& operator=(const MpiCommunicator&) = delete;

  int rank() const override { return rank_; }
  int size() const override { return size_; }

  void sum_in_place(int32_t* values, size_t count) override { sum_pieces(values, count, MPI_INT32_T); }
  void sum_in_place(int64_t* values, size_t count) override { sum_pieces(values, count, MPI_INT64_T); }
  void sum_below(int32_t* values, size_t count) override {
    for (size_t done = 0; done < count; done += piece)
      MPI_Exscan(MPI_IN_PLACE, values + done, static_cast<int>(std::min(piece, count - done)), MPI_INT32_T,
                 MPI_SUM, comm_);
    // Rank 0's result is left undefined.
    if (rank_ == 0) std::fill(values, values + count, 0);
  }

  void all_changes(const std::vector<CountChange>& mine, std::vector<CountChange>& every) override {
    static_assert(sizeof(CountChange) == 3 * sizeof(int32_t), "CountChange travels as three int32");
    gather(comm_, mine, every, change_type_, "count changes");
  }
  void machine_moves(const std::vector<uint32_t>& mine, std::vector<uint32_t>& every) override {
    // First to the machine's first rank, then between the first ranks; a
    // machine's own moves are merged by its ranks.
    gather_to_first(machine_, machine_rank_, mine, machine_packed_, MPI_UINT32_T, "words of topic moves");
    every.clear();
    if (machine_rank_ != 0) return;
    const std::vector<int> offsets =
        gather(leaders_, machine_packed_, every, MPI_UINT32_T, "words of topic moves");
    int machine = 0;
    MPI_Comm_rank(leaders_, &machine);
    const auto own = every.begin() + offsets[static_cast<size_t>(machine)];
    every.erase(own, own + static_cast<std::ptrdiff_t>(machine_packed_.size()));
  }
  std::vector<double> all_values(const std::vector<double>& mine) override {
    std::vector<double> every;
    gather(comm_, mine, every, MPI_DOUBLE, "partial sums");
    return every;
  }
  std::vector<double> values_to_first(const std::vector<double>& mine) override {
    std::vector<double> every;
    gather_to_first(comm_, rank_, mine, every, MPI_DOUBLE, "values");
    return every;
  }
  std::vector<int32_t> values_to_first(const std::vector<int32_t>& mine) override {
    std::vector<int32_t> every;
    gather_to_first(comm_, rank_, mine, every, MPI_INT32_T, "values");
    return every;
  }
  std::vector<char> values_to_first(const std::vector<char>& mine) override {
    std::vector<char> every;
    gather_to_first(comm_, rank_, mine, every, MPI_CHAR, "characters");
    return every;
  }

  void broadcast_bytes(void* data, size_t bytes, int root) override {
    auto* at = static_cast<char*>(data);
    for (size_t done = 0; done < bytes; done += piece)
      MPI_Bcast(at + done, static_cast<int>(std::min(piece, bytes - done)), MPI_BYTE, root, comm_);
  }

  void exchange_runs(const std::vector<std::vector<ValueRun>>& to, const std::vector<size_t>& from_counts,
                     int32_t* into) override {
    std::vector<MPI_Request> requests;
    size_t at = 0;
    for (int q = 0; q < size_; ++q) {
      const size_t count = from_counts[static_cast<size_t>(q)];
      if (count > INT_MAX)
        abort_job("error: rank exchange: more than " + std::to_string(INT_MAX) + " topics from one rank");
      if (count > 0) {
        requests.emplace_back();
        MPI_Irecv(into + at, static_cast<int>(count), MPI_INT32_T, q, kRunsTag, comm_, &requests.back());
      }
      at += count;
    }
    // Each rank's runs leave straight from where they lie, as one message
    // of a type that lists them: no copy of them is made first.
    std::vector<MPI_Datatype> types;
    for (int r = 0; r < size_; ++r) {
      std::vector<int> lengths;
      std::vector<MPI_Aint> places;
      for (const ValueRun run : to[static_cast<size_t>(r)]) {
        if (run.count == 0) continue;
        if (run.count > INT_MAX)
          abort_job("error: rank exchange: a run of more than " + std::to_string(INT_MAX) + " values");
        MPI_Aint place = 0;
        MPI_Get_address(run.data, &place);
        lengths.push_back(static_cast<int>(run.count));
        places.push_back(place);
      }
      if (lengths.empty()) continue;
      types.emplace_back();
      MPI_Type_create_hindexed(static_cast<int>(lengths.size()), lengths.data(), places.data(), MPI_INT32_T,
                               &types.back());
      MPI_Type_commit(&types.back());
      requests.emplace_back();
      MPI_Isend(MPI_BOTTOM, 1, types.back(), r, kRunsTag, comm_, &requests.back());
    }
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    for (MPI_Datatype& type : types) MPI_Type_free(&type);
  }

  void send_values(const double* values, size_t count, int to) override {
    for (size_t done = 0; done < count; done += piece)
      MPI_Send(values + done, static_cast<int>(std::min(piece, count - done)), MPI_DOUBLE, to, kValuesTag,
               comm_);
  }
  void receive_values(double* values, size_t count, int from) override {
    for (size_t done = 0; done < count; done += piece)
      MPI_Recv(values + done, static_cast<int>(std::min(piece, count - done)), MPI_DOUBLE, from, kValuesTag,
               comm_, MPI_STATUS_IGNORE);
  }

  void barrier() override { MPI_Barrier(comm_); }

  int machine_rank() const override { return machine_rank_; }
  int machine_size() const override { return machine_size_; }
  std::vector<int> machines() const override { return machines_; }
  void* share_memory(size_t bytes) override {
    blocks_.push_back(std::make_unique<MpiSharedBlock>(machine_, bytes));
    return blocks_.back()->data();
  }
  void release_memory(void* block) override {
    const auto found =
        std::find_if(blocks_.begin(), blocks_.end(),
                     [block](const std::unique_ptr<MpiSharedBlock>& own) { return own->data() == block; });
    if (found == blocks_.end()) throw std::logic_error("release_memory: not a block of share_memory");
    blocks_.erase(found);  // MPI_Win_free, with the machine's other ranks
  }
  void machine_barrier() override { MPI_Barrier(machine_); }
  void sum_between_machines(int32_t* values, size_t count) override {
    sum_between_leaders(values, count, MPI_INT32_T);
  }
  void sum_between_machines(uint16_t* values, size_t count) override {
    sum_between_leaders(values, count, MPI_UINT16_T);
  }

  [[noreturn]] void abort_job(const std::string& line) override { abort_world(line); }

 private:
  template <class T>
  void sum_between_leaders(T* values, size_t count, MPI_Datatype type) {
    if (leaders_ == MPI_COMM_NULL) return;
    int machines = 1;
    MPI_Comm_size(leaders_, &machines);
    if (machines == 1) return;
    // In pieces small beside a whole table, since the reduction keeps a
    // buffer of the piece's size on every first rank.
    for (size_t done = 0; done < count; done += shared_piece)
      MPI_Allreduce(MPI_IN_PLACE, values + done, static_cast<int>(std::min(shared_piece, count - done)), type,
                    MPI_SUM, leaders_);
  }
  template <class T>
  void sum_pieces(T* values, size_t count, MPI_Datatype type) {
    for (size_t done = 0; done < count; done += piece)
      MPI_Allreduce(MPI_IN_PLACE, values + done, static_cast<int>(std::min(piece, count - done)), type,
                    MPI_SUM, comm_);
  }

  // The sizes and offsets of lists of `counts` items laid one after the
  // other: one list of at most INT_MAX items in all.
  void lay_out(const std::vector<long long>& counts, std::vector<int>& sizes, std::vector<int>& offsets,
               const char* what) {
    sizes.resize(counts.size());
    offsets.resize(counts.size());
    long long total = 0;
    for (size_t r = 0; r < counts.size(); ++r) {
      if (total + counts[r] > INT_MAX)
        abort_job("error: rank exchange: more than " + std::to_string(INT_MAX) + " " + what +
                  " in one exchange");
      offsets[r] = static_cast<int>(total);
      sizes[r] = static_cast<int>(counts[r]);
      total += counts[r];
    }
  }

  // Every rank's items of `comm` in rank order, on every rank of it; returns
  // where each rank's begin.
  template <class T>
  std::vector<int> gather(MPI_Comm comm, const std::vector<T>& mine, std::vector<T>& every, MPI_Datatype type,
                          const char* what) {
    int rank = 0;
    int size = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    long long my_count = static_cast<long long>(mine.size());
    std::vector<long long> counts(static_cast<size_t>(size));
    MPI_Allgather(&my_count, 1, MPI_LONG_LONG, counts.data(), 1, MPI_LONG_LONG, comm);
    std::vector<int> sizes;
    std::vector<int> offsets;
    lay_out(counts, sizes, offsets, what);
    every.resize(static_cast<size_t>(offsets.back()) + static_cast<size_t>(sizes.back()));
    MPI_Allgatherv(mine.data(), sizes[rank], type, every.data(), sizes.data(), offsets.data(), type, comm);
    return offsets;
  }

  // Every rank's items of `comm` in rank order, on its rank 0 only.
  template <class T>
  void gather_to_first(MPI_Comm comm, int rank, const std::vector<T>& mine, std::vector<T>& every,
                       MPI_Datatype type, const char* what) {
    int size = 1;
    MPI_Comm_size(comm, &size);
    long long my_count = static_cast<long long>(mine.size());
    std::vector<long long> counts(static_cast<size_t>(size));
    MPI_Gather(&my_count, 1, MPI_LONG_LONG, counts.data(), 1, MPI_LONG_LONG, 0, comm);
    std::vector<int> sizes;
    std::vector<int> offsets;
    if (rank == 0) {
      lay_out(counts, sizes, offsets, what);
      every.resize(static_cast<size_t>(offsets.back()) + static_cast<size_t>(sizes.back()));
    }
    MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), type, every.data(), sizes.data(), offsets.data(),
                type, 0, comm);
  }

  // The ranks of this host that can share memory, in runs of `shared_ranks`
  // of them when that is above 0; every rank learns every rank's machine.
  void open_machine(int shared_ranks) {
    MPI_Comm host = MPI_COMM_NULL;
    MPI_Comm_split_type(comm_, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &host);
    int host_rank = 0;
    MPI_Comm_rank(host, &host_rank);
    MPI_Comm_split(host, shared_ranks > 0 ? host_rank / shared_ranks : 0, rank_, &machine_);
    MPI_Comm_free(&host);
    MPI_Comm_rank(machine_, &machine_rank_);
    MPI_Comm_size(machine_, &machine_size_);
    MPI_Comm_split(comm_, machine_rank_ == 0 ? 0 : MPI_UNDEFINED, rank_, &leaders_);
    int lowest = rank_;  // the machine's rank 0 is its lowest rank
    MPI_Bcast(&lowest, 1, MPI_INT, 0, machine_);
    std::vector<int> lowest_of(static_cast<size_t>(size_));
    MPI_Allgather(&lowest, 1, MPI_INT, lowest_of.data(), 1, MPI_INT, comm_);
    std::vector<int> number_of_lowest(static_cast<size_t>(size_), -1);
    int machines = 0;
    for (const int first : lowest_of) {
      if (number_of_lowest[first] < 0) number_of_lowest[first] = machines++;
      machines_.push_back(number_of_lowest[first]);
    }
  }

  MPI_Comm comm_ = MPI_COMM_NULL;
  MPI_Comm machine_ = MPI_COMM_NULL;
  MPI_Comm leaders_ = MPI_COMM_NULL;      // the machines' first ranks; null on the others
  std::vector<uint32_t> machine_packed_;  // a machine's packed moves, on its first rank
  int machine_rank_ = 0;
  int machine_size_ = 1;
  std::vector<int> machines_;
  std::vector<std::unique_ptr<MpiSharedBlock>> blocks_;
  MPI_Datatype change_type_ = MPI_DATATYPE_NULL;
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace

std::unique_ptr<Communicator> open_mpi_communicator(int* argc, char*** argv, int shared_ranks) {
  int initialised = 0;
  MPI_Initialized(&initialised);
  if (!initialised) MPI_Init(argc, argv);
  return std::make_unique<MpiCommunicator>(shared_ranks);
}
