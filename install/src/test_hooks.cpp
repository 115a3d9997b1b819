/*
 * Ends the process at once and, with ZK_INSTALL_TEST_HOOKS defined, lets a test disturb an
 * installation at a chosen step. InstallStep counts the step, traces it and then acts on a hook
 * read from the environment as action:step:n. CutJournalWrite compares against the same counts,
 * which run on until ResetInstallSteps clears them.
 */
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

namespace {

std::map<std::string, long> g_counts;

struct Hook {
    std::string action, step;
    long n = 0;
};

std::string Env(const char* name) {
    char buffer[1024];
    DWORD len = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return len && len < sizeof buffer ? std::string(buffer, len) : std::string();
}

bool ReadHook(Hook& hook) {
    std::string text = Env("ZK_TEST_INSTALL_HOOK");
    // "throw:extract:3" splits at its first and last colon; with fewer than two colons there is no
    // hook.
    size_t a = text.find(':'), b = text.rfind(':');
    if (a == std::string::npos || b == a) return false;
    hook.action = text.substr(0, a);
    hook.step = text.substr(a + 1, b - a - 1);
    hook.n = strtol(text.c_str() + b + 1, nullptr, 10);
    return true;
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

void ResetInstallSteps() { g_counts.clear(); }

void InstallStep(const char* step) {
    long n = ++g_counts[step];
    Trace(step, n);
    Hook hook;
    if (!ReadHook(hook) || hook.step != step) return;
    // Comes before the count check because n is milliseconds here: each pass of the step sleeps.
    if (hook.action == "sleep") Sleep(static_cast<DWORD>(hook.n));
    if (hook.n != n) return;
    if (hook.action == "kill") EndProcessNow();
    if (hook.action == "throw") throw std::bad_alloc();
}

bool CutJournalWrite(size_t size, size_t* keep) {
    Hook hook;
    if (!ReadHook(hook) || hook.action != "torn" || hook.step != "journal") return false;
    // With no journal step counted yet, n = 1 matches.
    if (g_counts["journal"] + 1 != hook.n) return false;
    *keep = size / 2;
    return true;
}
#endif
