#include "update_manifest.h"

#include <json/json.h>

#include <climits>

#include "text_convert.h"
#include "zkbase/diagnostics.h"

namespace {

// Code: null reads 0, a boolean 0 or 1, a number truncated toward zero if it fits 32 bits.
bool ReadCode(const Json::Value& v, int32_t& code) {
    if (v.isNull()) {
        code = 0;
    } else if (v.isBool()) {
        code = v.asBool() ? 1 : 0;
    } else if (v.isIntegral() || v.isDouble()) {
        if (!v.isConvertibleTo(Json::intValue)) return false;
        code = static_cast<int32_t>(v.asInt());
    } else {
        return false;
    }
    return true;
}

// A text member may be null (empty), a string or a boolean ("false"/"true").
bool IsTextMember(const Json::Value& v) { return v.isNull() || v.isString() || v.isBool(); }

std::wstring ReadText(const Json::Value& v) {
    if (v.isNull()) return {};
    if (v.isBool()) return v.asBool() ? L"true" : L"false";
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!v.getString(&begin, &end) || !begin) return {};
    return Utf8ToWide(std::string(begin, end));
}

// Size: absent when null, else a JSON integer from 0 to 2^64-1.
bool ReadSize(const Json::Value& v, std::optional<uint64_t>& size) {
    if (v.isNull()) return true;
    if ((v.type() != Json::intValue && v.type() != Json::uintValue) || !v.isUInt64()) return false;
    size = v.asUInt64();
    return true;
}

// Sha256: absent when null, else 64 hex digits in either case (kept in lowercase).
bool ReadSha256(const Json::Value& v, std::string& hex) {
    if (v.isNull()) return true;
    if (!v.isString()) return false;
    std::string s = v.asString();
    if (s.size() != 64) return false;
    for (char& c : s) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    hex = s;
    return true;
}

// A file member: absent when null, else {"Url": text, "Size": integer, "Sha256": 64 hex digits},
// all three present.
bool ReadFileMember(const Json::Value& v, std::optional<ManifestFile>& file) {
    if (v.isNull()) return true;
    if (!v.isObject()) return false;
    const Json::Value url = v.get("Url", Json::Value());
    ManifestFile f;
    std::optional<uint64_t> size;
    if (!url.isString() || !ReadSize(v.get("Size", Json::Value()), size) || !size ||
        !ReadSha256(v.get("Sha256", Json::Value()), f.Sha256) || f.Sha256.empty())
        return false;
    f.Url = ReadText(url);
    f.Size = *size;
    file = std::move(f);
    return true;
}

// Deltas: absent when null, else an array of file members, each with a "From" version text.
bool ReadDeltas(const Json::Value& v, std::vector<ManifestDelta>& deltas) {
    if (v.isNull()) return true;
    if (!v.isArray()) return false;
    for (const Json::Value& d : v) {
        std::optional<ManifestFile> archive;
        if (!d.isObject() || !d.get("From", Json::Value()).isString() || !ReadFileMember(d, archive) || !archive) return false;
        deltas.push_back({ReadText(d.get("From", Json::Value())), std::move(*archive)});
    }
    return true;
}

// True when Code is 0 and Data was read.
bool Interpret(const std::string& body, UpdateManifest& m) {
    Json::Value root;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    Json::Reader reader;  // default features: comments allowed, any root value
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    if (!reader.parse(body.data(), body.data() + body.size(), root, false)) return false;
    if (!root.isObject() && !root.isNull()) return false;

    int32_t code = 0;
    if (!ReadCode(root.get("Code", Json::Value()), code)) return false;
    if (code != 0) {
        m.Code = code;
        return false;
    }
    const Json::Value data = root.get("Data", Json::Value());
    if (!data.isObject() && !data.isNull()) return false;
    const Json::Value latest = data.get("LatestVersion", Json::Value());
    const Json::Value content = data.get("UpdateContent", Json::Value());
    const Json::Value url = data.get("DownloadUrl", Json::Value());
    if (!IsTextMember(latest) || !IsTextMember(content) || !IsTextMember(url)) return false;
    UpdateManifest read;
    if (!ReadSize(data.get("Size", Json::Value()), read.Size)) return false;
    if (!ReadSha256(data.get("Sha256", Json::Value()), read.Sha256)) return false;
    if (!ReadFileMember(data.get("Files", Json::Value()), read.Files)) return false;
    if (!ReadDeltas(data.get("Deltas", Json::Value()), read.Deltas)) return false;

    read.LatestVersion = ReadText(latest);
    read.UpdateContent = ReadText(content);
    read.DownloadUrl = ReadText(url);
    m = std::move(read);
    return true;
}

}  // namespace

bool InterpretUpdateManifest(const std::string& body, UpdateManifest& manifest) {
    // The reader throws on documents nested too deeply, and allocation may fail: both end
    // like a body that is not JSON.
    try {
        UpdateManifest m;
        const bool announce = Interpret(body, m);
        manifest = std::move(m);
        return announce;
    } catch (...) {
        manifest = UpdateManifest();
        return false;
    }
}

UpdateManifest ParseUpdateManifest(const std::string& body) {
    UpdateManifest m;
    if (InterpretUpdateManifest(body, m)) zk::DebugLine(L"Get Update Url Config Success");
    return m;
}
