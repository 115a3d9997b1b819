#pragma once
// The installation of a downloaded archive as one transaction (the update worker's steps after
// the download): plan, move aside, extract, commit, clean up, each announced in the journal
// before it begins.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_source.h"
#include "file_source.h"
#include "installed_build.h"
#include "signed_build.h"
#include "update_result.h"
#include "update_control.h"

class ArrivingArchive;

// Installs the archive over the folder (ending with a backslash). Done once the new version is
// complete; otherwise the installation is as it was and the result says where and why it failed
// (FinalMessage: WM_EXTRACT_FAILED). A stop asked for through the control counts until the commit. With
// UpdateControl::LeaveRemoval the run ends at the commit: the old version's items stay under
// their "_" names, and so does the committed journal, until FinishInstallation (or the next
// start's recovery) removes them. Never throws.
UpdateResult InstallArchive(const std::wstring& folder, const std::wstring& archivePath, UpdateControl* control);

struct InstallOptions {
    UpdateControl* control = nullptr;
    // The signed build the installation must end as. With it, every item is written at most its
    // listed size, every listed file is checked (size and SHA-256) before the version file is put
    // in place, files of the previous build (see installed) that the list no longer has are
    // removed, and the commit writes a new index.
    const BuildList* build = nullptr;
    // Set when the result was not the listed build: the installation was taken back.
    bool* buildMismatch = nullptr;
    // Where the archive is read from instead of the file at archivePath (which still names it):
    // the full package's local copy, of which only the parts needed are on disk.
    std::shared_ptr<ArchiveSource> source;
    // The archive at archivePath while it is still being downloaded (instead of source): each
    // item is installed as its bytes arrive, and the commit waits for the whole archive, checked.
    std::shared_ptr<ArrivingArchive> arriving;
    // Only the archive's items at these paths (relative, as the list names them) are installed;
    // everything else in the installation stays as it is. Null: every item.
    const std::vector<std::wstring>* only = nullptr;
    // With build and only: the files at only's paths come from here instead of an archive, and
    // archivePath names where their bytes were kept (kChunkStoreName), removed at the commit.
    std::shared_ptr<FileSource> files;
    // Files measured just before as the list has them: they vouch like the index's entries.
    const std::vector<IndexEntry>* measured = nullptr;
    // The verified file list of the build installed now (LoadInstalledBuild). Only its files are
    // removed as files the new build drops (and only while they hold exactly its bytes), and an
    // entry at a path the new build lists is replaced only when it is one of its files; any other
    // entry there is the player's and is kept beside it under a new name. Null: nothing is removed
    // as dropped (the index never decides), and files at listed paths are taken as the old build's.
    const BuildList* installed = nullptr;
    // The extraction's progress, bytes written of the total (ExtractGuard::Extracted); it must
    // not throw. Empty: none.
    std::function<void(uint64_t written, uint64_t total)> progress;
    // With build: the signed manifest, signature and list bytes the build was verified by, kept
    // as the installation's record of its build (installed_build.h), written before the commit.
    // Any record of the previous build goes with the previous build (a rollback gives it back).
    const SignedBuildRecord* record = nullptr;
    // Called once the archive's header is read, before anything is touched, with the bytes the
    // chosen items will write as the header gives their sizes (disk_room.h: OnVolume); a result
    // that is not done ends the installation with it. Empty: no check.
    std::function<UpdateResult(uint64_t bytes)> room;
};
UpdateResult InstallArchive(const std::wstring& folder, const std::wstring& archivePath, const InstallOptions& options);

// After an installation that left its removal (UpdateControl::LeaveRemoval), in the same run
// and under the same installation lock: removes the old version, the archive and the journal
// as the installation itself would have (the leftover list "temp" included). True when no
// committed installation is left to finish; false leaves it to the next start. Never throws.
bool FinishInstallation(const std::wstring& folder);

// True for a name the installation keeps for itself at the top of its folder.
bool IsBookkeepingName(const std::wstring& name);
