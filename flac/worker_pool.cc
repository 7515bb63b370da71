// The pool: threads started once, woken for each batch, taking indices from
// a shared counter; the batch ends when the last of them is idle again.
#include "flac/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

#include "image/load.h"

unsigned flacWorkerCount(const FlacWork& work) {
  if (work.workers != 0) return work.workers;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  const int count = CPU_COUNT(&cpus);
  // Each worker's encoder holds about half a MiB; past a dozen of them the
  // copy would grow beyond the image plus 16 MiB for little gain in time.
  constexpr unsigned kMostWorkers = 12;
  return count > 0 ? std::min(static_cast<unsigned>(count), kMostWorkers) : 1;
}

WorkerPool::WorkerPool(unsigned workers, TaskSeam seam) : seam_(seam) {
  const unsigned helpers = std::max(workers, 1u) - 1;
  threads_.reserve(helpers);
  for (unsigned w = 1; w <= helpers; ++w) {
    try {
      threads_.emplace_back(&WorkerPool::serve, this, w);
    } catch (const std::system_error&) {
      break;  // the threads started so far do the work
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::work(unsigned worker) {
  for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    // An exception must not leave the thread (that would end the process);
    // it ends the batch, and the caller hears why.
    std::string why;
    try {
      if (seam_ != nullptr) seam_(i);
      (*task_)(i, worker);
    } catch (const std::bad_alloc&) {
      why = kOutOfMemory;
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
      why = "a worker failed";
    }
    if (!why.empty()) {
      next_.store(count_, std::memory_order_relaxed);
      const std::lock_guard<std::mutex> lock(mutex_);
      if (failure_.empty()) failure_ = why;
    }
  }
}

void WorkerPool::serve(unsigned worker) {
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

bool WorkerPool::run(std::size_t count, const PoolTask& task, std::string* err) {
  if (count == 0) return true;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    busy_ = static_cast<unsigned>(threads_.size());
    failure_.clear();
    ++batch_;
  }
  started_.notify_all();
  work(0);
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return busy_ == 0; });
  task_ = nullptr;
  if (failure_.empty()) return true;
  *err = failure_;
  return false;
}
