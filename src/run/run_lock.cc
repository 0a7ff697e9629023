#include "run/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "files/fail.h"

// The lock is held on the directory itself, so that no lock file joins the
// results; its descriptor stays open until the process ends.
void lock_run_directory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
  // Only a lock held by another run stops this one; a file system without
  // locks runs as before.
  if (errno == EWOULDBLOCK)
    fail(path, "another run is using this run directory; wait for it to end or choose another run name");
  close(fd);
}
