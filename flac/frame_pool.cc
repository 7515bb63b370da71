// The pool: threads started once, woken for each batch, taking indices from
// a shared counter; the batch ends when the last of them is idle again.
#include "flac/frame_pool.h"

#include <algorithm>
#include <system_error>

FramePool::FramePool(unsigned workers) {
  // Worker 0 is the thread that calls run(), so 4 workers need 3 threads; 0 is raised to 1 first,
  // or the subtraction would wrap.
  const unsigned helpers = std::max(workers, 1u) - 1;
  threads_.reserve(helpers);
  for (unsigned w = 1; w <= helpers; ++w) {
    try {
      threads_.emplace_back(&FramePool::serve, this, w);
    } catch (const std::system_error&) {
      break;  // the threads started so far do the work
    }
  }
}

FramePool::~FramePool() {
  {
    // Set under the lock, or a helper about to sleep could miss the wake-up and leave join()
    // waiting.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void FramePool::work(unsigned worker) {
  // Each fetch_add hands out a different index; relaxed order is enough, as the mutex publishes
  // task_ and count_.
  for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
       i = next_.fetch_add(1, std::memory_order_relaxed))
    (*task_)(i, worker);
}

void FramePool::serve(unsigned worker) {
  std::size_t done = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      started_.wait(lock, [&] { return stopping_ || batch_ != done; });
      if (stopping_) return;
      done = batch_;
    }
    work(worker);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    finished_.notify_one();
  }
}

void FramePool::run(std::size_t count, const PoolTask& task) {
  if (count == 0) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    // Counts even a helper that wakes to find no index left, so task_ and count_ stay put until
    // all have left work().
    busy_ = static_cast<unsigned>(threads_.size());
    ++batch_;
  }
  started_.notify_all();
  work(0);
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return busy_ == 0; });
  task_ = nullptr;
}

void runOnPool(std::size_t count, unsigned workers, const PoolTask& task) {
  // No more workers than indices: 3 indices and 8 workers make 2 threads beside the caller.
  FramePool pool(static_cast<unsigned>(std::min<std::size_t>(count, std::max(workers, 1u))));
  pool.run(count, task);
}
