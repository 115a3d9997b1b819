#pragma once
// What one extraction created, so that a failed update can take it back out.
#include <string>
#include <vector>

struct ExtractJournal {
    std::vector<std::wstring> files;    // files written (created or cut), in order
    std::vector<std::wstring> folders;  // folders that did not exist before, top-down, in order
};
