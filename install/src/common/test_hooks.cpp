#include "test_hooks.h"

#include <windows.h>

[[noreturn]] void EndProcessNow() {
    TerminateProcess(GetCurrentProcess(), 9);
    for (;;) Sleep(INFINITE);
}

#ifdef ZK_INSTALL_TEST_HOOKS

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

std::map<std::string, long> g_counts;
bool g_abandoned = false;

struct Hook {
    std::string action, step;
    long n = 0;
};

std::string Env(const char* name) {
    char buffer[1024];
    DWORD len = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return len && len < sizeof buffer ? std::string(buffer, len) : std::string();
}

// Hooks separated by ',' (a slowed extraction and an end in the rollback that follows, say).
std::vector<Hook> ReadHooks() {
    std::vector<Hook> hooks;
    const std::string text = Env("ZK_TEST_INSTALL_HOOK");
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string one = text.substr(start, end - start);
        start = end + 1;
        size_t a = one.find(':'), b = one.rfind(':');
        if (a == std::string::npos || b == a) continue;
        Hook hook;
        hook.action = one.substr(0, a);
        hook.step = one.substr(a + 1, b - a - 1);
        hook.n = strtol(one.c_str() + b + 1, nullptr, 10);
        hooks.push_back(hook);
    }
    return hooks;
}

void Trace(const char* step, long n) {
    std::string path = Env("ZK_TEST_INSTALL_TRACE");
    if (path.empty()) return;
    FILE* f = fopen(path.c_str(), "a");
    if (!f) return;
    fprintf(f, "%s %ld\n", step, n);
    fclose(f);
}

}  // namespace

void ResetInstallSteps() {
    g_counts.clear();
    g_abandoned = false;
}

bool InstallAbandoned() { return g_abandoned; }

void InstallStep(const char* step) {
    long n = ++g_counts[step];
    Trace(step, n);
    for (const Hook& hook : ReadHooks()) {
        if (hook.step != step) continue;
        if (hook.action == "sleep") Sleep(static_cast<DWORD>(hook.n));
        if (hook.n != n) continue;
        if (hook.action == "kill") EndProcessNow();
        if (hook.action == "throw") throw std::bad_alloc();
        if (hook.action == "abandon") {
            g_abandoned = true;
            throw std::bad_alloc();
        }
    }
}

bool CutJournalWrite(size_t size, size_t* keep) {
    for (const Hook& hook : ReadHooks()) {
        if (hook.action != "torn" || hook.step != "journal" || g_counts["journal"] + 1 != hook.n) continue;
        *keep = size / 2;
        return true;
    }
    return false;
}

#endif
