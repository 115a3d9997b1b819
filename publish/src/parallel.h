#pragma once
// Work spread over every core: fn(i) for i in [0, n), any order, on up to threads threads (0:
// one per core). True unless some fn returned false (the rest may still have run).
#include <cstddef>
#include <functional>

namespace publish {

bool ParallelFor(size_t n, const std::function<bool(size_t)>& fn, unsigned threads = 0);

}  // namespace publish
