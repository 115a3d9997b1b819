#include "update_journal.h"

#include <cstring>

#include "record_bytes.h"
#include "test_hooks.h"
#include "zkbase/entries.h"
#include "zkbase/last_error.h"

namespace {

const wchar_t kMagic[] = L"ZKJ";
const wchar_t kVersion[] = L"1";
const uint32_t kMaxBody = 1u << 20;  // a record is one path or two; anything larger is damage
// DELETE: the journal is removed through the handle that holds it, never by name once closed,
// when another launcher could already have opened it.
const DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

using record_bytes::Crc;
using record_bytes::GetU32;
using record_bytes::PutU32;

}  // namespace

bool Journal::Create(const std::wstring& path) {
    file_.reset(
        CreateFileW(path.c_str(), kAccess, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
        error_ = zk::LastErrorFailure();
        return false;
    }
    content_ = JournalContent();
    pending_.clear();
    broken_ = false;
    error_ = S_OK;
    Add(L'H', {kMagic, kVersion});
    return true;
}

Journal::OpenResult Journal::Open(const std::wstring& path) {
    content_ = JournalContent();
    pending_.clear();
    file_.reset();  // closed first: closing must not come between the open and its error
    // A link at the journal's name is no journal of ours: it goes as the link where the system
    // allows (never read, never deleted through), and there is nothing to take back.
    if (zk::EntryAt(path) == zk::EntryKind::kLink) {
        zk::RemoveEntry(path);
        return OpenResult::kNone;
    }
    file_.reset(CreateFileW(path.c_str(), kAccess, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OpenResult::kNone : OpenResult::kBusy;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size) || size.QuadPart > 0x40000000) return OpenResult::kBusy;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(bytes.size() - done > 0x100000 ? 0x100000 : bytes.size() - done);
        if (!ReadFile(file_.get(), &bytes[done], want, &got, nullptr)) return OpenResult::kBusy;
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    content_.known = Parse(bytes);
    return OpenResult::kOpened;
}

bool Journal::Parse(const std::string& bytes) {
    size_t at = 0;
    bool first = true;
    while (bytes.size() - at >= 8) {
        uint32_t size = GetU32(bytes, at), crc = GetU32(bytes, at + 4);
        if (size < 2 || size % 2 || size > kMaxBody || bytes.size() - at - 8 < size) break;
        if (Crc(&bytes[at + 8], size) != crc) break;
        const std::wstring body = record_bytes::GetText(bytes, at + 8, size / 2);
        at += 8 + size;
        Record r;
        r.type = body[0];
        size_t start = 1;
        while (start < body.size()) {
            size_t end = body.find(L'\0', start);
            if (end == std::wstring::npos) break;  // every field is ended: the check covers that
            r.fields.push_back(body.substr(start, end - start));
            start = end + 1;
        }
        if (first) {
            // Cut short before its header was whole: nothing was done yet.
            if (r.type != L'H' || r.fields.size() != 2 || r.fields[0] != kMagic) return true;
            if (r.fields[1] != kVersion) return false;
            first = false;
            continue;
        }
        Apply(r);
    }
    return true;
}

void Journal::Add(wchar_t type, std::vector<std::wstring> fields) { pending_.push_back({type, std::move(fields)}); }

void Journal::Archive(const std::wstring& name) { Add(L'A', {name}); }
void Journal::Move(const JournalMove& move) { Add(L'M', {move.name, move.aside}); }
void Journal::Target(const std::wstring& path) { Add(L'T', {path}); }
void Journal::Folder(const std::wstring& path) { Add(L'D', {path}); }
void Journal::Kept(const std::wstring& path) { Add(L'K', {path}); }
void Journal::Saved(const std::wstring& aside) { Add(L'S', {aside}); }
void Journal::Phase(JournalPhase phase) { Add(L'P', {std::to_wstring(static_cast<int>(phase))}); }

void Journal::Apply(const Record& r) {
    if (r.fields.empty()) return;
    switch (r.type) {
    case L'A': content_.archive = r.fields[0]; break;
    case L'M':
        if (r.fields.size() == 2) content_.moves.push_back({r.fields[0], r.fields[1]});
        break;
    case L'T': content_.targets.push_back(r.fields[0]); break;
    case L'D': content_.folders.push_back(r.fields[0]); break;
    case L'K': content_.kept.push_back(r.fields[0]); break;
    case L'S': content_.saved.push_back(r.fields[0]); break;
    case L'P': {
        int p = _wtoi(r.fields[0].c_str());
        if (p > static_cast<int>(content_.phase) && p <= static_cast<int>(JournalPhase::kCommitted))
            content_.phase = static_cast<JournalPhase>(p);
        break;
    }
    default: break;  // a later version's record: nothing to do for it
    }
}

bool Journal::Flush() {
    std::vector<Record> batch;
    batch.swap(pending_);
    // After a failed write the file may end in half a record, which would hide all later ones.
    if (!file_ || broken_) {
        // A journal broken by a failed write keeps that write's error.
        if (error_ == S_OK) error_ = HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
        return false;
    }
    broken_ = true;
    std::string bytes;
    for (const Record& r : batch) {
        std::string body;
        record_bytes::PutUnit(body, r.type);
        for (const auto& f : r.fields) {
            record_bytes::PutText(body, f);
            record_bytes::PutUnit(body, L'\0');
        }
        PutU32(bytes, static_cast<uint32_t>(body.size()));
        PutU32(bytes, Crc(body.data(), body.size()));
        bytes += body;
    }
    size_t keep = bytes.size();
    bool cut = CutJournalWrite(bytes.size(), &keep);
    size_t done = 0;
    while (done < keep) {
        DWORD wrote = 0;
        DWORD want = static_cast<DWORD>(keep - done > 0x100000 ? 0x100000 : keep - done);
        if (!WriteFile(file_.get(), bytes.data() + done, want, &wrote, nullptr) || wrote == 0) {
            error_ = zk::LastErrorFailure();
            return false;
        }
        done += wrote;
    }
    if (!FlushFileBuffers(file_.get())) {
        error_ = zk::LastErrorFailure();
        return false;
    }
    if (cut) EndProcessNow();
    broken_ = false;
    for (const Record& r : batch) Apply(r);
    InstallStep("journal");
    return true;
}

bool Journal::Remove() {
    if (!file_) return true;
    FILE_DISPOSITION_INFO dispose = {TRUE};
    const bool ok = SetFileInformationByHandle(file_.get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
    file_.reset();  // the file goes as this last handle closes
    return ok;
}
