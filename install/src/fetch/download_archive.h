#pragma once
// The download step: fetches the update archive into a file, resuming what an earlier attempt or
// run left when the server vouches for it, checks it against what the manifest says, and turns
// the network library's progress reports into WM_UPDATE_PROGRESS messages.
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "arriving_archive.h"
#include "expected_archive.h"
#include "progress_sink.h"
#include "update_result.h"

// Downloads an https URL into the file (creating its folder when missing). A partial file with
// a matching record beside it is resumed; a body that stops early after some bytes is asked for
// again from where it stopped (Range, If-Range), up to 3 times after pauses of 1, 2 and 4 s.
// Done when the whole archive is in the file and is what the manifest says; a mismatch (or a body
// longer than Size, stopped as soon as it passes it) deletes it and its record. A non-https URL
// fails before any request. A failure says its step, zk_net's result and the URL or path.
// mirrors: the archive's URL on other servers that hold the same bytes (MirrorUrls); with them
// the download goes over several connections, from the origin and the mirrors, a failing one
// left for the others.
// arriving (may be null): told what of the archive is in the file as it comes and before the
// file is cut or replaced; when it says the player left, the download stops (kStopped), what is
// on disk kept for the next run. Its End is the caller's.
UpdateResult DownloadArchive(const std::wstring& url, const std::wstring& path, BindCallback sink,
                             const ExpectedArchive& expected = ExpectedArchive(),
                             const std::vector<std::wstring>& mirrors = {}, ArrivingArchive* arriving = nullptr);
