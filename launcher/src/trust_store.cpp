/*
 * Stores the trust state as one short text in two places, a file in the installation folder and a
 * registry value, and joins both when reading. RecordText makes the text and ParseRecord takes it
 * back, so the two must change together. Reading tells a missing copy, which counts as empty, from
 * one that is unreadable or malformed, which fails the whole read. Writing refuses a state whose
 * text could not be read back because of its length or a line break in a key.
 */
#include "trust_store.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "zkbase/files.h"
#include "zkbase/handles.h"
#include "zkbase/windows_text.h"

const wchar_t kTrustRecordName[] = L"zk_update.trust";
const wchar_t kTrustStagingName[] = L"zk_update.trust.new";
const wchar_t kMachineTrustKey[] = L"SOFTWARE\\Zorvik\\Launcher\\Trust";

namespace {

constexpr char kHeader[] = "zorvik-trust 1\n";
constexpr DWORD kMaxRecord = 4096;

// Strict on purpose: an unknown line, a second sequence line or a last line without its line end
// fails the record. The lines gather in a local state, so the caller's is unchanged on failure.
bool ParseRecord(const std::string& text, TrustState& state) {
    if (text.compare(0, sizeof kHeader - 1, kHeader) != 0) return false;
    TrustState read;
    size_t at = sizeof kHeader - 1;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;  // cut short
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, 9, "sequence ") == 0 && !read.Sequence) {
            const std::string digits = line.substr(9);
            // 2^64-1 has 20 digits, so longer texts are refused at once. The digit test also keeps
            // out the signs and leading blanks that strtoull would take.
            if (digits.empty() || digits.size() > 20 || digits.find_first_not_of("0123456789") != std::string::npos)
                return false;
            // strtoull leaves errno alone on success, so an old error must be cleared first.
            // Twenty digits can still overflow, as 99999999999999999999 does, and only errno
            // tells.
            errno = 0;
            const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
            if (errno != 0) return false;
            read.Sequence = v;
        } else if (line.compare(0, 8, "retired ") == 0 && line.size() > 8) {
            // Going through Retire restores order and drops repeats, whatever order the lines had.
            read.Retire(line.substr(8));
        } else {
            return false;
        }
    }
    state = std::move(read);
    return true;
}

std::string RecordText(const TrustState& state) {
    std::string text = kHeader;
    if (state.Sequence) text += "sequence " + std::to_string(*state.Sequence) + "\n";
    for (const auto& key : state.RetiredKeys) text += "retired " + key + "\n";
    return text;
}

// The folder's copy; present says whether there is one.
bool ReadFolderCopy(const std::wstring& folder, TrustState& state, bool& present) {
    present = false;
    // The flag opens a link itself instead of following it to a record elsewhere.
    zk::KernelHandle file(CreateFileW((folder + kTrustRecordName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        // Fetched before anything else can change the thread's last error. Only a missing file
        // means no copy; a denied or locked one fails the read.
        const DWORD error = GetLastError();
        state = TrustState();
        return error == ERROR_FILE_NOT_FOUND;
    }
    present = true;
    // One byte more than the limit, so that an oversized file shows as got > kMaxRecord instead of
    // being cut unnoticed.
    char buf[kMaxRecord + 1];
    DWORD got = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr) || got > kMaxRecord) return false;
    return ParseRecord(std::string(buf, got), state);
}

bool ReadMachineCopy(const std::wstring& folder, TrustState& state, bool& present) {
    present = false;
    state = TrustState();
    zk::RegKey key;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineTrustKey, 0, KEY_QUERY_VALUE, key.put());
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    char buf[kMaxRecord];
    DWORD type = 0, size = sizeof buf;
    // A value larger than the buffer comes back as an error, not as a cut text, so no spare byte
    // is needed here.
    const LSTATUS got = RegQueryValueExW(key.get(), MachineTrustValueName(folder).c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(buf), &size);
    if (got == ERROR_FILE_NOT_FOUND) return true;
    // Set before the checks below: a value of the wrong type is a bad copy, not a missing one.
    present = true;
    if (got != ERROR_SUCCESS || type != REG_BINARY) return false;
    return ParseRecord(std::string(buf, size), state);
}

bool WriteMachineCopy(const std::wstring& folder, const std::string& text) {
    zk::RegKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineTrustKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    if (RegSetValueExW(key.get(), MachineTrustValueName(folder).c_str(), 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size())) != ERROR_SUCCESS)
        return false;
    return RegFlushKey(key.get()) == ERROR_SUCCESS;
}

}  // namespace

std::wstring MachineTrustValueName(const std::wstring& folder) { return zk::FileNameKey(folder); }

bool ReadTrustState(const std::wstring& folder, TrustState& state, bool* complete) {
    TrustState in_folder, in_machine;
    bool folder_present = false, machine_present = false;
    if (!ReadFolderCopy(folder, in_folder, folder_present) || !ReadMachineCopy(folder, in_machine, machine_present))
        return false;
    state = MergeTrustStates(in_folder, in_machine);
    // Presence is tested apart from equality, since two missing copies both equal the empty joined
    // state and would otherwise pass as complete.
    if (complete)
        *complete = folder_present && machine_present && in_folder == state && in_machine == state;
    return true;
}

bool WriteTrustState(const std::wstring& folder, const TrustState& state) {
    const std::string text = RecordText(state);
    // A line break inside a key would be read back as a further record line, so the state is
    // refused before either copy is touched.
    for (const auto& key : state.RetiredKeys)
        if (key.find('\n') != std::string::npos) return false;
    if (text.size() > kMaxRecord) return false;
    // Both are tried: one that fails must not keep the other from being written.
    const bool machine = WriteMachineCopy(folder, text);
    const bool file = zk::ReplaceFileDurably(folder + kTrustRecordName, folder + kTrustStagingName, text);
    return machine && file;
}
