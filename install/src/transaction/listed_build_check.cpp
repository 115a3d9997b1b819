#include "listed_build_check.h"

#include <cstring>

#include "build_index.h"
#include "install_guard.h"
#include "install_names.h"
#include "zkbase/diagnostics.h"

namespace {

bool Mismatch(const std::wstring& path, const char* why, std::wstring* notListed) {
    zk::DebugLine(L"install: not the signed build: " + path + L" " + std::wstring(why, why + strlen(why)));
    *notListed = path;
    return false;
}

}  // namespace

bool IsTheListedBuild(const std::wstring& folder, const BuildList& build, const std::vector<IndexEntry>& oldIndex,
                      const std::vector<IndexEntry>* measured, const ExtractedFiles& extracted, std::wstring* notListed) {
    std::unordered_map<std::wstring, const IndexEntry*> index;
    for (const IndexEntry& e : oldIndex) index[PathKey(e.path)] = &e;
    if (measured)
        for (const IndexEntry& e : *measured) index[PathKey(e.path)] = &e;
    std::unordered_set<std::wstring> listed, written;
    for (const auto& w : extracted.written) written.insert(ListKey(w));
    for (const BuildFile& f : build.files) {
        const std::wstring key = PathKey(f.path);
        listed.insert(key);
        const bool staged = key == PathKey(kVersionFileName) && extracted.staged;
        const std::wstring path = folder + (staged ? std::wstring(kStagedVersionName) : f.path);
        std::string sha;
        uint64_t size = 0;
        auto d = extracted.digests.find(key);
        if (d != extracted.digests.end()) sha = d->second->Finish(&size);
        if (sha.empty()) {  // not written, or its digest is not known
            IndexEntry now{f.path, 0, 0, ""};
            if (!ReadFileIdentity(path, &now) || now.size != f.size)
                return Mismatch(f.path, "missing or of another size", notListed);
            size = now.size;
            auto i = index.find(key);
            if (!written.count(key) && i != index.end() && SameFile(*i->second, now))
                sha = i->second->sha256;
            else
                sha = Sha256OfFile(path, &size);
        }
        if (size != f.size || sha != f.sha256) return Mismatch(f.path, "differs from the list", notListed);
    }
    for (const auto& w : written)
        if (!listed.count(w)) return Mismatch(w, "is not in the list", notListed);
    return true;
}
