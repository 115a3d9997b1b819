#pragma once
// One launcher per installation: a named mutex for the installation folder, held for the whole
// run, so that a second launcher never reads the version file, deletes the archive or starts the
// client while the first one installs or takes an installation back.
#include <windows.h>

#include <string>

#include "zkbase/handles.h"

class InstallationLock {
public:
    explicit InstallationLock(const std::wstring& folder);
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;
    ~InstallationLock();

    // Waits up to waitMs for the installation. True once this launcher holds it (also when the
    // launcher that held it ended without letting it go: the recovery takes over from there).
    bool Acquire(DWORD waitMs);

    // The mutex's name for the folder: the same for every spelling of the same folder (case,
    // separators, short names).
    static std::wstring NameFor(const std::wstring& folder);

private:
    zk::KernelHandle mutex_;
    bool held_ = false;
};
