// The pool: threads started for one batch of tasks, taking indices from a
// shared counter, joined at its end.
#include "flac/frame_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void runOnPool(std::size_t count, unsigned workers, const PoolTask& task) {
  std::atomic<std::size_t> next{0};
  auto work = [&](unsigned worker) {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed))
      task(i, worker);
  };
  // The calling thread is one of the workers.
  const std::size_t threadCount = std::min<std::size_t>(count, std::max(workers, 1u));
  const unsigned helpers = threadCount == 0 ? 0 : static_cast<unsigned>(threadCount - 1);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (unsigned w = 1; w <= helpers; ++w) {
    try {
      threads.emplace_back(work, w);
    } catch (const std::system_error&) {
      break;  // the threads started so far, and this one, do the rest
    }
  }
  work(0);
  for (std::thread& thread : threads) thread.join();
}
