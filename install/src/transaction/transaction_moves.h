#pragma once
// The moves of an installation: every planned item moved aside, each move already in the
// journal.
#include <string>
#include <vector>

#include "install_plan.h"
#include "old_build.h"
#include "update_control.h"
#include "update_journal.h"
#include "update_result.h"

// Moves each item of queue aside. A folder that cannot be renamed stays; what below it the
// archive replaces is then planned, journaled and moved on its own. A stop asked for through
// control (may be null) ends the moves (kStopped); the caller takes back what was moved.
UpdateResult MoveAll(const std::wstring& folder, InstallPlan& plan, Journal& journal, std::vector<JournalMove> queue,
                     UpdateControl* control, const OldBuild& old);

// The moves reach the disk before the extraction that relies on them is recorded.
void FlushMovedFolders(const std::wstring& folder, const JournalContent& journal);

// Every name the extraction made (its files, once flushed, and its folders) and every move it
// made room with are on disk before the version file's rename may commit them.
void FlushWrittenFolders(const std::wstring& folder, const InstallPlan& plan, const JournalContent& journal);
