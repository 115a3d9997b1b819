#include "init.h"

#include <windows.h>

#include "log.h"

namespace zknet {
namespace {
SRWLOCK g_init_lock = SRWLOCK_INIT;
bool g_init_done = false;  // guarded by g_init_lock
}  // namespace

void EnsureInitialized() {
    AcquireSRWLockShared(&g_init_lock);
    bool done = g_init_done;
    ReleaseSRWLockShared(&g_init_lock);
    if (done) return;
    AcquireSRWLockExclusive(&g_init_lock);
    if (!g_init_done) {
        try {
            log::Setup();
        } catch (...) {
            // Logging is optional; a failed set-up leaves it off.
        }
        g_init_done = true;
    }
    ReleaseSRWLockExclusive(&g_init_lock);
}

}  // namespace zknet
