// A pool of threads for the FLAC copy's work that splits by frame: each
// task is an index, each thread a worker with its own number, so that it
// can keep its own encoder. Whatever the number of threads, every index is
// done exactly once and the caller sees the results only after all of
// them, so what it makes of them does not depend on the count.
#pragma once

#include <cstddef>
#include <functional>

// Runs task(index, worker) for every index below `count` on up to `workers`
// threads (the calling thread is worker 0) and returns when all are done.
// Fewer threads are used where the system gives no more.
using PoolTask = std::function<void(std::size_t index, unsigned worker)>;
void runOnPool(std::size_t count, unsigned workers, const PoolTask& task);
