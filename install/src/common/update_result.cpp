#include "update_result.h"

#include <cwchar>

#include "update_messages.h"
#include "zkbase/diagnostics.h"

const wchar_t* StepName(UpdateStep step) {
    switch (step) {
    case UpdateStep::kDone: return L"done";
    case UpdateStep::kArchiveUrl: return L"archive url";
    case UpdateStep::kFolder: return L"folder";
    case UpdateStep::kRequest: return L"request";
    case UpdateStep::kTooLarge: return L"too large";
    case UpdateStep::kArchiveCheck: return L"archive check";
    case UpdateStep::kFileList: return L"file list";
    case UpdateStep::kDiskRoom: return L"disk room";
    case UpdateStep::kStopped: return L"stopped";
    case UpdateStep::kRecovery: return L"recovery";
    case UpdateStep::kArchive: return L"archive";
    case UpdateStep::kItemPath: return L"item path";
    case UpdateStep::kJournal: return L"journal";
    case UpdateStep::kMove: return L"move";
    case UpdateStep::kExtract: return L"extract";
    case UpdateStep::kFlush: return L"flush";
    case UpdateStep::kBuild: return L"build";
    case UpdateStep::kVersion: return L"version";
    }
    return L"?";
}

UINT FinalMessage(const UpdateResult& result) {
    switch (result.step) {
    case UpdateStep::kDone: return WM_UPDATE_FINISHED;
    case UpdateStep::kArchiveUrl:
    case UpdateStep::kFolder:
    case UpdateStep::kRequest:
    case UpdateStep::kTooLarge:
    case UpdateStep::kArchiveCheck:
    case UpdateStep::kFileList:
    case UpdateStep::kDiskRoom: return WM_DOWNLOAD_FAILED;
    default: return WM_EXTRACT_FAILED;
    }
}

void ReportFailure(const UpdateResult& result) {
    if (result.ok()) return;
    std::wstring line = L"install: update failed at ";
    line += StepName(result.step);
    wchar_t code[32] = {};
    if (result.kind == CodeKind::kHresult)
        swprintf(code, 32, L" 0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(result.code)));
    else if (result.kind == CodeKind::kNet)
        swprintf(code, 32, L" zk_net %ld", static_cast<long>(result.code));
    line += code;
    if (!result.path.empty()) line += L" " + result.path;
    zk::DebugLine(line);
}
