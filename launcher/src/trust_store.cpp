#include "trust_store.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "zkbase/files.h"
#include "zkbase/handles.h"

const wchar_t kTrustRecordName[] = L"zk_update.trust";
const wchar_t kTrustStagingName[] = L"zk_update.trust.new";

namespace {

constexpr char kHeader[] = "zorvik-trust 1\n";
constexpr DWORD kMaxRecord = 4096;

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
            if (digits.empty() || digits.size() > 20 || digits.find_first_not_of("0123456789") != std::string::npos)
                return false;
            errno = 0;
            const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
            if (errno != 0) return false;
            read.Sequence = v;
        } else if (line.compare(0, 8, "retired ") == 0 && read.RetiredKey.empty() && line.size() > 8) {
            read.RetiredKey = line.substr(8);
        } else {
            return false;
        }
    }
    state = std::move(read);
    return true;
}

}  // namespace

bool ReadTrustState(const std::wstring& folder, TrustState& state) {
    zk::KernelHandle file(CreateFileW((folder + kTrustRecordName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            state = TrustState();
            return true;
        }
        return false;
    }
    char buf[kMaxRecord + 1];
    DWORD got = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr) || got > kMaxRecord) return false;
    return ParseRecord(std::string(buf, got), state);
}

bool WriteTrustState(const std::wstring& folder, const TrustState& state) {
    std::string text = kHeader;
    if (state.Sequence) text += "sequence " + std::to_string(*state.Sequence) + "\n";
    if (!state.RetiredKey.empty()) text += "retired " + state.RetiredKey + "\n";
    if (text.size() > kMaxRecord || state.RetiredKey.find('\n') != std::string::npos) return false;
    return zk::ReplaceFileDurably(folder + kTrustRecordName, folder + kTrustStagingName, text);
}
