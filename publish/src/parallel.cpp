/*
 * Runs a function over a range of indexes on several threads that draw from one shared atomic
 * counter, so slow items do not hold up a fixed share. The calling thread works too and returns
 * only after joining the rest.
 */
#include "parallel.h"

#include <atomic>
#include <thread>
#include <vector>

namespace publish {

bool ParallelFor(size_t n, const std::function<bool(size_t)>& fn, unsigned threads) {
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    // With n = 0 this gives 0 threads: no pool thread starts, and the caller's own pass finds
    // nothing and returns true.
    if (threads > n) threads = static_cast<unsigned>(n);
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        // fetch_add hands each index to exactly one thread; a false result is recorded but stops
        // nobody.
        for (size_t i; (i = next.fetch_add(1)) < n;)
            if (!fn(i)) ok = false;
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return ok;
}

}  // namespace publish
