#include "build_selection.h"

#include <windows.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "build_index.h"
#include "install_names.h"
#include "zk_net.h"
#include "zkbase/handles.h"
#include "zkbase/text.h"

namespace {

const DWORD kBlock = 1u << 20;

// The file's SHA-256 as lowercase hex, read in large blocks; "" when it cannot be read whole or
// is not of the expected size. read gets the size of every block, for the progress.
std::string HashFile(const std::wstring& path, uint64_t expected, std::vector<char>& buffer,
                     const std::function<void(uint64_t)>& read) {
    const zk::KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return std::string();
    zk_sha256_state* state = zk_sha256_begin();
    if (!state) return std::string();
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), kBlock, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        zk_sha256_update(state, buffer.data(), got);
        total += got;
        if (read) read(got);
        if (total > expected) {  // grew while it was read: not the listed file anyway
            ok = false;
            break;
        }
    }
    uint8_t digest[32];
    zk_sha256_end(state, digest);
    return ok && total == expected ? zk::LowerHex(digest, sizeof digest) : std::string();
}

}  // namespace

BuildSelection SelectDifferences(const std::wstring& folder, const BuildList& build, bool hashEveryFile,
                                 const std::function<void(uint64_t, uint64_t)>& progress) {
    BuildSelection out;
    std::unordered_map<std::wstring, IndexEntry> index;
    if (!hashEveryFile) {
        std::vector<IndexEntry> entries;
        if (ReadBuildIndex(folder + kIndexName, &entries))
            for (IndexEntry& e : entries) index.emplace(PathKey(e.path), std::move(e));
    }
    // First the stamps, so that the progress knows what is left to read.
    struct Candidate {
        size_t at;  // in the list
        IndexEntry before;
    };
    std::vector<Candidate> toHash;
    std::vector<size_t> needed;
    uint64_t hashable = 0;
    for (size_t i = 0; i < build.files.size(); ++i) {
        const BuildFile& f = build.files[i];
        IndexEntry now{f.path, 0, 0, f.sha256};
        if (!ReadFileIdentity(folder + f.path, &now) || now.size != f.size) {
            needed.push_back(i);
            continue;
        }
        auto it = index.find(PathKey(f.path));
        const IndexEntry* vouched = it != index.end() && SameFile(it->second, now) ? &it->second : nullptr;
        if (vouched) {
            if (vouched->sha256 == f.sha256)
                out.measured.push_back(now);
            else
                needed.push_back(i);
            continue;
        }
        toHash.push_back({i, now});
        hashable += f.size;
    }
    std::vector<char> buffer(kBlock);
    uint64_t hashed = 0;
    if (progress) progress(0, hashable);
    for (const Candidate& c : toHash) {
        const BuildFile& f = build.files[c.at];
        const std::string sha = HashFile(folder + f.path, f.size, buffer, [&](uint64_t n) {
            hashed += n;
            if (progress) progress(hashed, hashable);
        });
        IndexEntry after = c.before;
        // A file that changed while it was read is not known to be the listed one.
        if (!sha.empty() && sha == f.sha256 && ReadFileIdentity(folder + f.path, &after) && SameFile(c.before, after))
            out.measured.push_back(after);
        else
            needed.push_back(c.at);
    }
    out.hashedBytes = hashed;
    std::sort(needed.begin(), needed.end());
    for (size_t i : needed) {
        out.needed.push_back(build.files[i]);
        out.neededBytes += build.files[i].size;
    }
    return out;
}
