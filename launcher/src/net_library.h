#pragma once
// zk_net.dll runs inside the elevated launcher, so it is loaded only as the very file this
// launcher was built with: its SHA-256 is part of the build (generated from the final DLL), and
// the launcher binds the library's functions itself after this check (launcher/net_binding.h),
// so that nothing of it runs before.
#include <windows.h>

#include <string>

// Opens folder + "zk_net.dll" (not through a link), holding it against writes, renames and
// deletion; checks its SHA-256 against expected_sha256 (64 lowercase hex digits) and loads that
// file. Null when it is missing, a link, another file or cannot be loaded: then no function of
// zk_net may be called.
HMODULE LoadCheckedNetLibrary(const std::wstring& folder, const char* expected_sha256);
