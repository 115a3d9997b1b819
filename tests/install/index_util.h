#pragma once
// The index of the installed build as an update to a list's build would have written it, for the
// tests that start from an installation whose index vouches for its files. Needs the rooms' own
// headers on the include path (the index writer is private to the installation).
#include <string>
#include <vector>

#include "build_index.h"
#include "install_names.h"
#include "signed_build.h"

namespace insttest {

// Every listed file as it stands in inst now (size, times, identity); false when a listed file
// is missing or the index cannot be written.
inline bool WriteIndexAsInstalled(const std::wstring& inst, const BuildList& list) {
    std::vector<IndexEntry> index;
    for (const BuildFile& f : list.files) {
        IndexEntry e{f.path, 0, 0, f.sha256};
        if (!ReadFileIdentity(inst + f.path, &e)) return false;
        index.push_back(e);
    }
    return WriteBuildIndex(inst + kIndexName, index);
}

}  // namespace insttest
