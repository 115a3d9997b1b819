#include "update_manifest.h"

#include <json/json.h>

#include <climits>

#include "debug_line.h"
#include "text_convert.h"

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

UpdateManifest Interpret(const std::string& body) {
    UpdateManifest m;
    Json::Value root;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    Json::Reader reader;  // default features: comments allowed, any root value
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    if (!reader.parse(body.data(), body.data() + body.size(), root, false)) return m;
    if (!root.isObject() && !root.isNull()) return m;

    int32_t code = 0;
    if (!ReadCode(root.get("Code", Json::Value()), code)) return m;
    if (code != 0) {
        m.Code = code;
        return m;
    }
    const Json::Value data = root.get("Data", Json::Value());
    if (!data.isObject() && !data.isNull()) return m;
    const Json::Value latest = data.get("LatestVersion", Json::Value());
    const Json::Value content = data.get("UpdateContent", Json::Value());
    const Json::Value url = data.get("DownloadUrl", Json::Value());
    if (!IsTextMember(latest) || !IsTextMember(content) || !IsTextMember(url)) return m;

    DebugLine(L"Get Update Url Config Success");
    m.LatestVersion = ReadText(latest);
    m.UpdateContent = ReadText(content);
    m.DownloadUrl = ReadText(url);
    return m;
}

}  // namespace

UpdateManifest ParseUpdateManifest(const std::string& body) {
    // The reader throws on documents nested too deeply, and allocation may fail: both end
    // like a body that is not JSON.
    try {
        return Interpret(body);
    } catch (...) {
        return UpdateManifest();
    }
}
