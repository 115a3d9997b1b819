#pragma once
// The update manifest (update.json) as the launcher understands it. No Windows API here.
#include <cstdint>
#include <string>

struct UpdateManifest {
    int32_t Code = 0;
    std::wstring LatestVersion;
    std::wstring UpdateContent;
    std::wstring DownloadUrl;
};

// Interprets a response body (any bytes). A body that is not a JSON document, or whose members
// have types a manifest never uses, gives the defaults. Writes the debug line
// "Get Update Url Config Success" when Code is 0. Never throws.
UpdateManifest ParseUpdateManifest(const std::string& body);
