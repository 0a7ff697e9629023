#include "sampler/thread_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Loops one after the other, some right away and some after a pause long
// enough for the waiting threads to have gone to sleep: every item of every
// loop is taken exactly once, each call names a thread of the team, and run
// returns only after every call has returned.
TEST(ThreadTeam, EveryItemOnceWhetherTheThreadsSpinOrSleep) {
  for (const int threads : {1, 2, 7}) {
    ThreadTeam team(threads);
    for (int loop = 0; loop < 60; ++loop) {
      if (loop % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const int count = loop % 3 == 0 ? 1 : 500 + loop;
      std::vector<std::atomic<int>> taken(static_cast<size_t>(count));
      std::atomic<int> running{0};
      std::atomic<bool> bad_thread{false};
      team.run(count, 3, [&](int first, int end, int thread) {
        ++running;
        if (thread < 0 || thread >= team.size()) bad_thread = true;
        for (int i = first; i < end; ++i) ++taken[static_cast<size_t>(i)];
        --running;
      });
      EXPECT_EQ(running.load(), 0) << threads << " threads, loop " << loop;
      EXPECT_FALSE(bad_thread.load());
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(taken[static_cast<size_t>(i)].load(), 1)
            << threads << " threads, loop " << loop << ", item " << i;
    }
  }
}

}  // namespace
