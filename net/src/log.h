#pragma once
// The library's file logger: one process-wide maximum level, records handed to a formatter thread
// and a file thread so that a logging call never waits for the disk.
#include <atomic>
#include <string>

namespace zknet::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The one integer every statement compares; Off until the set-up decides otherwise.
extern std::atomic<int> g_max_level;

inline bool Enabled(Level l) {
    return static_cast<int>(l) <= g_max_level.load(std::memory_order_relaxed);
}

// Queues one record (time taken now). `file` may be a full path; only its base name is written.
void Write(Level l, const char* target, std::string message, const char* file, int line);

// The logging set-up; called once per process under the init write lock. Never throws.
void Setup();

// Authorization header values and URL passwords become "***", so logs never hold secrets.
std::string MaskSecrets(std::string text);
// Authorization or Proxy-Authorization (ASCII case ignored): a header whose value is a secret.
bool IsCredentialHeader(const std::string& name);

}  // namespace zknet::log

// With logging off this costs one integer comparison and `expr` is never evaluated.
#define ZK_LOG(level, target, expr)                                                   \
    do {                                                                              \
        if (::zknet::log::Enabled(level))                                             \
            ::zknet::log::Write(level, target, (expr), __FILE__, __LINE__);           \
    } while (0)
