#pragma once
// An update (or a repair) that puts each listed file the installation lacks or holds otherwise
// together from its content-defined chunks: the chunks the installation already holds (the
// installed file at that path cut the publication's way, and any file of the build whose chunk
// list the installation keeps), the rest fetched by ranges on the publication's packs, each
// checked as it arrives and kept under a bookkeeping name until the commit, so that a run that
// ends goes on without fetching a chunk twice. The files are written inside the transaction.
#include <windows.h>

#include <functional>
#include <string>

#include "build_selection.h"
#include "installed_build.h"
#include "progress_sink.h"
#include "signed_build.h"
#include "update_control.h"
#include "update_result.h"

enum class ChunkUpdateResult {
    kInstalled,   // the installation is the build now
    kStopped,     // the player left: the installation as it was
    kNotDone,     // the chunks could not give the build (a chunk not to be had right, a list
                  // missing or wrong): the installation as it was, the next way is the caller's
    kMoveFailed,  // an installed item could not be moved aside (*failure says where)
    kNoRoom,      // the volume lacks room for the files and the chunks: nothing fetched
                  // (but the chunk lists), *failure is the room check's result
};

// Whether every needed file names a chunk list (else this path is not taken).
bool ChunksServe(const BuildSelection& selection);

// listUrl: the signed file list's URL (the chunks are below its folder). installedBuild, begin,
// record as for InstallFromPackage (package_update.h). Progress goes to the sink as bytes
// fetched, then to the window as bytes written. room (may be empty) is asked, once the chunk
// lists are in, for the bytes the update will write (the changed files and the chunks fetched,
// each in whole clusters) before any chunk is fetched.
ChunkUpdateResult InstallFromChunks(const std::wstring& folder, const std::wstring& listUrl, const BuildList& build,
                                    const BuildList* installedBuild, const BuildSelection& selection, BindCallback& sink,
                                    UpdateControl* control, const std::function<bool()>& begin,
                                    const SignedBuildRecord* record, UpdateResult* failure = nullptr,
                                    const std::function<UpdateResult(uint64_t bytes)>& room = nullptr);

// The chunks an unfinished update kept, once the installation is the build another way.
void DiscardChunkStore(const std::wstring& folder);
