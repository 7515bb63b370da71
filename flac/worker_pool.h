// A pool of threads for the FLAC work around the scan (the pieces of the
// decode, the frames of the copy): each task is an index, each thread a
// worker with its own number, so that it can keep its own coder. Whatever
// the number of threads, every index is done exactly once and the caller
// sees the results only after all of them, so what it makes of them does
// not depend on the count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flac/flac_io.h"

using PoolTask = std::function<void(std::size_t index, unsigned worker)>;

class WorkerPool {
 public:
  // Up to `workers` workers, the calling thread being worker 0; fewer where
  // the system gives no more threads. `seam`, when set, is called with each
  // task's index before the task runs (FlacWork::taskSeam).
  explicit WorkerPool(unsigned workers, TaskSeam seam = nullptr);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The number of workers, the calling thread included.
  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Runs task(index, worker) for every index below `count` and returns when
  // all are done. A task that throws ends the batch: the indices not yet
  // started are skipped, and false is returned with the reason in `err`
  // ("out of memory" for std::bad_alloc).
  bool run(std::size_t count, const PoolTask& task, std::string* err);

 private:
  void work(unsigned worker);
  void serve(unsigned worker);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable started_, finished_;
  // Counts batches, so that a worker knows a new one from the one it did.
  std::size_t batch_ = 0;
  bool stopping_ = false;
  unsigned busy_ = 0;
  const PoolTask* task_ = nullptr;
  TaskSeam seam_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  // The first failure of the batch, under mutex_; empty while none.
  std::string failure_;
};
