// Record queue, formatter thread and file thread. The threads and their queues live until the
// process ends: nothing is ever torn down, so process exit never waits for or races with them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "log_detail.h"

namespace zknet::log {

std::atomic<int> g_max_level{static_cast<int>(Level::Off)};

namespace detail {
namespace {

constexpr size_t kBatchCapacity = 100000;
// A logging thread never waits: beyond these limits its record is dropped and counted. With
// nothing pending, one record is accepted however large (a whole body may be logged).
constexpr size_t kRecordCapacity = 100000;
constexpr size_t kMaxPendingBytes = size_t{64} << 20;

struct Batch {
    std::vector<std::string> lines;
    size_t cost = 0;
};

struct Logger {
    Sink* sink = nullptr;
    int64_t shift_ns = 0;

    std::mutex record_mu;
    std::condition_variable record_ready;
    std::deque<Record> records;
    uint64_t dropped = 0;
    std::atomic<size_t> pending_bytes{0};  // queued anywhere, not yet written

    std::mutex batch_mu;
    std::condition_variable batch_ready;
    std::condition_variable batch_room;
    std::deque<Batch> batches;
};

std::atomic<Logger*> g_logger{nullptr};

int64_t NowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

size_t CostOf(const Record& r) { return r.message.size() + r.target.size() + 64; }

void FormatterLoop(Logger* lg) {
    for (;;) {
        std::deque<Record> taken;
        uint64_t dropped = 0;
        {
            std::unique_lock<std::mutex> lock(lg->record_mu);
            lg->record_ready.wait(lock, [&] { return !lg->records.empty() || lg->dropped; });
            taken.swap(lg->records);
            dropped = lg->dropped;
            lg->dropped = 0;
        }
        Batch batch;
        for (const Record& r : taken) batch.cost += CostOf(r);
        try {
            batch.lines.reserve(taken.size() + 1);
            if (dropped) {
                Record note{Level::Warn, "zk_net",
                            "log queue full: " + std::to_string(dropped) + " records dropped",
                            BaseName(__FILE__), __LINE__, NowNs()};
                batch.lines.push_back(FormatLine(note, lg->shift_ns));
            }
            while (!taken.empty()) {
                batch.lines.push_back(FormatLine(taken.front(), lg->shift_ns));
                taken.pop_front();
            }
        } catch (...) {
            // Out of memory: this batch is lost, logging goes on.
            lg->pending_bytes.fetch_sub(batch.cost);
            continue;
        }
        {
            std::unique_lock<std::mutex> lock(lg->batch_mu);
            lg->batch_room.wait(lock, [&] { return lg->batches.size() < kBatchCapacity; });
            lg->batches.push_back(std::move(batch));
        }
        lg->batch_ready.notify_one();
    }
}

void FileLoop(Logger* lg) {
    for (;;) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock(lg->batch_mu);
            lg->batch_ready.wait(lock, [&] { return !lg->batches.empty(); });
            batch = std::move(lg->batches.front());
            lg->batches.pop_front();
        }
        lg->batch_room.notify_one();
        try {
            if (batch.lines.size() == 1) {
                lg->sink->WriteBatch(batch.lines.front());
            } else {
                size_t total = 0;
                for (const std::string& l : batch.lines) total += l.size();
                std::string joined;
                joined.reserve(total);
                for (const std::string& l : batch.lines) joined += l;
                lg->sink->WriteBatch(joined);
            }
        } catch (...) {
            // A batch that cannot be joined is dropped like one that cannot be written.
        }
        lg->pending_bytes.fetch_sub(batch.cost);
    }
}

}  // namespace

bool Start(Sink* sink, int64_t shift_ns) {
    if (g_logger.load()) return false;  // someone else's logger stays in charge
    try {
        auto* lg = new Logger;  // never freed: lives as long as the process
        lg->sink = sink;
        lg->shift_ns = shift_ns;
        std::thread(FileLoop, lg).detach();
        std::thread(FormatterLoop, lg).detach();
        g_logger.store(lg, std::memory_order_release);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace detail

void Write(Level l, const char* target, std::string message, const char* file, int line) {
    detail::Logger* lg = detail::g_logger.load(std::memory_order_acquire);
    if (!lg || static_cast<int>(l) <= static_cast<int>(Level::Off) || !Enabled(l)) return;
    try {
        detail::Record r{l, target ? target : "", std::move(message), detail::BaseName(file),
                         line, detail::NowNs()};
        size_t cost = detail::CostOf(r);
        {
            std::lock_guard<std::mutex> lock(lg->record_mu);
            size_t pending = lg->pending_bytes.load();
            if (lg->records.size() >= detail::kRecordCapacity ||
                (pending > 0 && pending + cost > detail::kMaxPendingBytes)) {
                ++lg->dropped;  // the formatter writes a note with the count
            } else {
                lg->records.push_back(std::move(r));
                lg->pending_bytes.fetch_add(cost);
            }
        }
        lg->record_ready.notify_one();
    } catch (...) {
        // Out of memory: the record is lost, the caller's request is not.
    }
}

}  // namespace zknet::log
