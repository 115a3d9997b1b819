// zk_http_download: GET into a file, with progress.
#include <windows.h>


#include "init.h"
#include "log.h"
#include "session.h"
#include "speed_floor.h"
#include "zk_net.h"
#include "zkbase/handles.h"
#include "zkbase/text.h"

namespace zknet {
namespace {

// Small enough for a stack buffer, and it keeps the length passed to WriteFile well inside a
// DWORD.
constexpr size_t kChunk = 8192;

// Copies the body into the file; with report, calls progress after every accepted write.
bool CopyBody(BodyReader* body, HANDLE file, bool report, uint64_t total, void* context, zk_progress_fn progress) {
    char buf[kChunk];
    uint64_t written = 0;
    SpeedFloor floor(kFloorBytesPerS, kFloorWindowMs);
    floor.Start(GetTickCount64());
    for (;;) {
        size_t got = 0;
        BodyStatus st = body->Read(buf, sizeof buf, &got);
        if (st == BodyStatus::End) return true;
        if (st == BodyStatus::Error) return false;
        if (!floor.Add(GetTickCount64(), got)) return false;  // a drip counts as a dropped connection
        const char* p = buf;
        while (got > 0) {
            DWORD done = 0;
            if (!WriteFile(file, p, static_cast<DWORD>(got), &done, nullptr)) return false;
            written += done;
            if (report) progress(context, written, total);
            if (done == 0) return false;
            p += done;
            got -= done;
        }
    }
}

int32_t HttpDownload(const char* url_arg, const char* save_arg, void* context, zk_progress_fn progress) {
    EnsureInitialized();
    if (!url_arg) return ZK_ERR_ARGUMENT;
    if (!save_arg) return ZK_ERR_ARGUMENT;
    const std::string url = zk::SanitizeUtf8(url_arg);
    const std::string save = zk::SanitizeUtf8(save_arg);
    ZK_LOG(log::Level::Info, kHttpTarget, "http download call url:" + log::MaskSecrets(url) + ", save_file:" + save);

    // Declared ahead of resp, so resp and its body reader are destroyed first, while the session
    // still exists.
    CallSession session;
    std::unique_ptr<Response> resp;
    Failure failure;
    if (!session.client.Get(url, HeaderList(), &resp, &failure)) return ZK_ERR_REQUEST;
    // Checked before the file is opened, so a 404 returns 404 and leaves an existing file's
    // contents alone.
    if (resp->head.status >= 400) return resp->head.status;

    const std::wstring path = zk::WideFromUtf8Lossy(save);
    if (path.empty()) return ZK_ERR_REQUEST;
    // OPEN_ALWAYS keeps existing contents, but a new handle's pointer is at 0, so the SetEndOfFile
    // below cuts the file to empty.
    const zk::KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ZK_ERR_REQUEST;
    // An older, longer file must not keep its tail past the new body.
    if (!SetEndOfFile(file.get())) return ZK_ERR_REQUEST;

    bool ok;
    // Once the file has been emptied, an exception has to give ZK_ERR_BODY, not the ZK_ERR_REQUEST
    // of the exported function's catch. Bytes already written stay in the file.
    try {
        uint64_t total = 0;
        std::string cl;
        // A null progress makes this false, so CopyBody never calls through it. Without a usable
        // non-zero length, progress gets one call with 0 of 0 and no more. With length 20000 and
        // full reads it sees 0, 8192, 16384 and 20000.
        bool known = progress && resp->head.Get("content-length", &cl) && ParseU64(cl, &total) && total != 0;
        if (progress) progress(context, 0, known ? total : 0);
        ok = CopyBody(resp->body.get(), file.get(), known, total, context, progress);
    } catch (...) {
        ok = false;
    }
    return ok ? ZK_OK : ZK_ERR_BODY;
}

}  // namespace
}  // namespace zknet

extern "C" int32_t ZK_NET_CALL zk_http_download(const char* url, const char* save_file, void* context,
                                               zk_progress_fn progress) {
    try {
        return zknet::HttpDownload(url, save_file, context, progress);
    } catch (...) {
        return ZK_ERR_REQUEST;
    }
}
