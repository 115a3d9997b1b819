#pragma once
// How a step of the update ended, with its cause: which step, the code of the call that failed
// (a Win32 error or HRESULT as an HRESULT, or zk_net's result code), and the path or URL it was
// about. The worker turns it into its one final message for the window (FinalMessage) and the
// diagnostics line says it (ReportFailure), so a failure is never only "failed".
#include <windows.h>

#include <cstdint>
#include <string>

enum class UpdateStep {
    kDone,       // no failure
    // Getting the archive (WM_DOWNLOAD_FAILED).
    kArchiveUrl,   // not an https URL whose name the installation can take
    kFolder,       // the installation folder cannot be made
    kRequest,      // zk_net's answer: code is its result (an HTTP status, ZK_ERR_*)
    kTooLarge,     // the body would pass the manifest's Size
    kArchiveCheck, // the archive is not what the manifest says (Size, Sha256)
    kFileList,     // the signed build's file list could not be fetched or read
    kDiskRoom,     // the volume lacks room for what the update would write (disk_room.h)
    // Installing it (WM_EXTRACT_FAILED).
    kStopped,      // the player left
    kRecovery,     // an earlier installation could not be taken back first
    kArchive,      // the archive cannot be read or listed
    kItemPath,     // an item the installation must not take (path, name, link below it)
    kJournal,      // the journal could not be created, written or flushed
    kMove,         // an existing item could not be moved aside
    kExtract,      // the extraction failed
    kFlush,        // the new files could not be made durable
    kBuild,        // the result is not the signed build's list
    kVersion,      // the version file could not be put in place
};

enum class CodeKind : uint8_t {
    kNone,
    kHresult,  // code is an HRESULT (Win32 errors as HRESULT_FROM_WIN32)
    kNet,      // code is zk_net's result: an HTTP status >= 400 or ZK_ERR_*
};

struct UpdateResult {
    UpdateStep step = UpdateStep::kDone;
    CodeKind kind = CodeKind::kNone;
    int32_t code = 0;
    std::wstring path;

    bool ok() const { return step == UpdateStep::kDone; }

    static UpdateResult Done() { return UpdateResult(); }
    static UpdateResult Failed(UpdateStep step, std::wstring path = std::wstring()) {
        return {step, CodeKind::kNone, 0, std::move(path)};
    }
    static UpdateResult Hresult(UpdateStep step, HRESULT hr, std::wstring path = std::wstring()) {
        return {step, CodeKind::kHresult, static_cast<int32_t>(hr), std::move(path)};
    }
    static UpdateResult Net(UpdateStep step, int32_t rc, std::wstring path = std::wstring()) {
        return {step, CodeKind::kNet, rc, std::move(path)};
    }
};

// The step's name as the diagnostics line writes it ("request", "move", ...).
const wchar_t* StepName(UpdateStep step);

// WM_UPDATE_FINISHED for a result that is done, WM_DOWNLOAD_FAILED for a failure while the
// archive was fetched, WM_EXTRACT_FAILED for one while it was installed.
UINT FinalMessage(const UpdateResult& result);

// The one diagnostics line of a failure: "[Zorvik] install: update failed at <step> <code> <path>"; nothing
// for a result that is done.
void ReportFailure(const UpdateResult& result);
