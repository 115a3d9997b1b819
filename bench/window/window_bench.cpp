// The update window's cost during a download: the same download with zk_http_download alone and
// with the update window open, receiving the progress messages that the download step's sink
// posts. Prints both wall times and the main thread's CPU time.
//   window_bench URL FILE ROUNDS
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "main_window.h"
#include "progress_sink.h"
#include "update_messages.h"
#include "zk_net.h"
#include "zkui.h"

namespace {

double Now() {
    static LARGE_INTEGER f = [] {
        LARGE_INTEGER q;
        QueryPerformanceFrequency(&q);
        return q;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

double ThreadCpu(HANDLE thread) {
    FILETIME c, e, k, u;
    GetThreadTimes(thread, &c, &e, &k, &u);
    auto v = [](FILETIME t) { return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7; };
    return v(k) + v(u);
}

struct Sink {
    HWND window = nullptr;
    unsigned long long reports = 0;
};

void ZK_NET_CALL Count(void* ctx, uint64_t, uint64_t) { ++static_cast<Sink*>(ctx)->reports; }

// The worker's own sink: the download step's progress bridge posting to the window.
struct PostSink {
    explicit PostSink(HWND w) : cb(w) {}
    BindCallback cb;
    unsigned long long reports = 0;
};

void ZK_NET_CALL Post(void* ctx, uint64_t done, uint64_t total) {
    auto* s = static_cast<PostSink*>(ctx);
    ++s->reports;
    ProgressBridge(&s->cb, done, total);
}

struct Result {
    int rc = -1;
    double seconds = 0;
    double mainCpu = 0;
    double setupCpu = 0;  // of mainCpu: creating and showing the window
    unsigned long long reports = 0;
    double paintSeconds = 0, progressSeconds = 0;
    unsigned long long paints = 0;
};

std::string g_url, g_file;

Result Alone() {
    Result r;
    Sink sink;
    const double t0 = Now();
    r.rc = zk_http_download(g_url.c_str(), g_file.c_str(), &sink, &Count);
    r.seconds = Now() - t0;
    r.reports = sink.reports;
    return r;
}

Result* g_result = nullptr;

// Stands in for the worker: the download alone, through the worker's own progress sink.
bool StartDownload(const std::wstring&, HWND wnd, std::shared_ptr<UpdateControl>) {
    Result* r = g_result;
    std::thread([wnd, r] {
        PostSink sink(wnd);
        const double t0 = Now();
        r->rc = zk_http_download(g_url.c_str(), g_file.c_str(), &sink, &Post);
        r->seconds = Now() - t0;
        r->reports = sink.reports;
        ::PostMessageW(wnd, r->rc == 0 ? WM_UPDATE_FINISHED : WM_DOWNLOAD_FAILED, 0, 0);
    }).detach();
    return true;
}

class BenchWindow : public MainWindow {
public:
    explicit BenchWindow(Result& r) : MainWindow(L"Benchmark|1 GiB download", L"bench", &StartDownload), r_(r) {}

protected:
    // Where the main thread's time goes: painting and the progress handling.
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg != WM_PAINT && uMsg != WM_UPDATE_PROGRESS) return MainWindow::HandleMessage(uMsg, wParam, lParam);
        const double t0 = Now();
        const LRESULT res = MainWindow::HandleMessage(uMsg, wParam, lParam);
        if (uMsg == WM_PAINT) {
            r_.paintSeconds += Now() - t0;
            ++r_.paints;
        } else {
            r_.progressSeconds += Now() - t0;
        }
        return res;
    }

private:
    Result& r_;
};

Result WithWindow() {
    Result r;
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    g_result = &r;
    BenchWindow wnd(r);
    const double cpu0 = ThreadCpu(self);
    if (!CreateUpdateWindow(wnd)) return r;
    r.setupCpu = ThreadCpu(self) - cpu0;
    zkui::CPaintManagerUI::MessageLoop();
    r.mainCpu = ThreadCpu(self) - cpu0;
    CloseHandle(self);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_bench URL FILE ROUNDS\n");
        return 2;
    }
    g_url = argv[1];
    g_file = argv[2];
    const int rounds = std::atoi(argv[3]);
    zkui::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    CoInitialize(nullptr);
    zkui::RegisterSkinPackage();
    for (int i = 1; i <= rounds; ++i) {
        const Result a = Alone();
        std::printf("round=%d mode=alone rc=%d seconds=%.3f reports=%llu\n", i, a.rc, a.seconds, a.reports);
        const Result w = WithWindow();
        std::printf("round=%d mode=window rc=%d seconds=%.3f reports=%llu main_cpu=%.3f setup_cpu=%.3f paints=%llu paint_s=%.3f "
                    "progress_s=%.3f\n",
                    i, w.rc, w.seconds, w.reports, w.mainCpu, w.setupCpu, w.paints, w.paintSeconds, w.progressSeconds);
        std::fflush(stdout);
        if (a.rc != 0 || w.rc != 0) return 1;
    }
    return 0;
}
