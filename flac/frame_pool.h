// A pool of threads for the FLAC copy's work that splits by frame: each
// task is an index, each thread a worker with its own number, so that it
// can keep its own encoder. Whatever the number of threads, every index is
// done exactly once and the caller sees the results only after all of
// them, so what it makes of them does not depend on the count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using PoolTask = std::function<void(std::size_t index, unsigned worker)>;

class FramePool {
 public:
  // Up to `workers` workers, the calling thread being worker 0; fewer where
  // the system gives no more threads.
  explicit FramePool(unsigned workers);
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // The number of workers, the calling thread included.
  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Runs task(index, worker) for every index below `count` and returns when
  // all are done.
  void run(std::size_t count, const PoolTask& task);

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
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
};

// One batch on a pool of its own.
void runOnPool(std::size_t count, unsigned workers, const PoolTask& task);
