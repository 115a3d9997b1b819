/*
 * Turns the JSON body of an update manifest into an UpdateManifest, refusing it as a whole when a
 * member it reads has the wrong shape. InterpretUpdateManifest is the guarded entry: it calls
 * Interpret, which parses the body, reads the code and the freshness members, and goes on to the
 * download members only for code 0. The Read helpers return false for a malformed value, while
 * null or a missing member mostly counts as absent. Results gather in local objects, so a refused
 * body leaves a default manifest instead of a half-filled one.
 */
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
        // Asked first because asInt throws on a number out of range. Truncation makes 2.9 read as
        // 2, and 0.9 as 0.
        if (!v.isConvertibleTo(Json::intValue)) return false;
        code = static_cast<int32_t>(v.asInt());
    } else {
        return false;
    }
    return true;
}

// A text member may be null (empty), a string or a boolean ("false"/"true").
bool IsTextMember(const Json::Value& v) { return v.isNull() || v.isString() || v.isBool(); }

// Other types give an empty text here, so callers test the type beforehand where that must be an
// error.
std::wstring ReadText(const Json::Value& v) {
    if (v.isNull()) return {};
    if (v.isBool()) return v.asBool() ? L"true" : L"false";
    const char* begin = nullptr;
    const char* end = nullptr;
    // Taking both ends of the string keeps zero bytes inside it from cutting it short.
    if (!v.getString(&begin, &end) || !begin) return {};
    return Utf8ToWide(std::string(begin, end));
}

// Size and Sequence: absent when null, else a JSON integer from 0 to 2^64-1.
bool ReadCount(const Json::Value& v, std::optional<uint64_t>& count) {
    if (v.isNull()) return true;
    // isUInt64 alone would also accept a real such as 5.0, hence the type test; it then turns away
    // negative integers.
    if ((v.type() != Json::intValue && v.type() != Json::uintValue) || !v.isUInt64()) return false;
    count = v.asUInt64();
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
    // The two readers succeed on null, so the tests for a missing size and an empty digest are
    // what make both members mandatory.
    if (!url.isString() || !ReadCount(v.get("Size", Json::Value()), size) || !size ||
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
        // The delta object is itself the file member, with From beside Url, Size and Sha256. One
        // bad entry refuses the whole manifest, not just that delta.
        if (!d.isObject() || !d.get("From", Json::Value()).isString() || !ReadFileMember(d, archive) || !archive) return false;
        deltas.push_back({ReadText(d.get("From", Json::Value())), std::move(*archive)});
    }
    return true;
}

// Mirrors: absent when null, else an array of base URLs (IsMirrorBase), kept ending with "/".
const size_t kMaxMirrors = 16;
bool ReadMirrors(const Json::Value& v, std::vector<std::wstring>& mirrors) {
    if (v.isNull()) return true;
    if (!v.isArray() || v.size() > kMaxMirrors) return false;
    for (const Json::Value& m : v) {
        if (!m.isString()) return false;
        std::string url = m.asString();
        if (!IsMirrorBase(url)) return false;
        // A base given with or without the final slash ends up the same, so a file name can be
        // appended directly. The check above ensures that url is not empty, which back() needs.
        if (url.back() != '/') url += '/';
        mirrors.push_back(Utf8ToWide(url));
    }
    return true;
}

// An empty string counts as present: a Target of "" is later compared with the expected one, not
// treated as absent.
bool ReadOptionalString(const Json::Value& v, std::optional<std::string>& out) {
    if (v.isNull()) return true;
    if (!v.isString()) return false;
    out = v.asString();
    return true;
}

bool ReadFreshness(const Json::Value& data, UpdateManifest& m) {
    // Not an error yet: for a nonzero code Data may be of any type, and Interpret refuses a wrong
    // one itself when the code is 0.
    if (!data.isObject()) return true;
    if (!ReadCount(data.get("Sequence", Json::Value()), m.Sequence)) return false;
    std::optional<std::string> expires;
    if (!ReadOptionalString(data.get("Expires", Json::Value()), expires)) return false;
    if (expires) {
        int64_t seconds = 0;
        // An unreadable date refuses the manifest; leaving Expires absent would turn it into one
        // without an end.
        if (!ParseUtcTime(*expires, seconds)) return false;
        m.Expires = seconds;
    }
    return ReadOptionalString(data.get("Target", Json::Value()), m.Target) &&
           ReadOptionalString(data.get("RetireKey", Json::Value()), m.RetireKey);
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, unsigned month, unsigned day) {
    // January and February count as months of the year before, so the leap day falls at the end of
    // the shifted year.
    y -= month <= 2;
    // Division rounds toward zero, so negative years are shifted first to round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March as 0; 1 January gives 306.
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1970-01-01 the shifted year is 1969: era 4, yoe 369, doe
    // 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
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
    // A body of null is taken like an empty object: a missing Code reads as 0, and the result is
    // true with the members absent or empty.
    if (!root.isObject() && !root.isNull()) return false;

    int32_t code = 0;
    if (!ReadCode(root.get("Code", Json::Value()), code)) return false;
    const Json::Value data = root.get("Data", Json::Value());
    UpdateManifest read;
    // Read before the code is looked at, so that sequence, expiry, target and key retirement also
    // reach the caller with a nonzero code.
    if (!ReadFreshness(data, read)) return false;
    if (code != 0) {
        // Data is not looked at otherwise.
        read.Code = code;
        // The code and the freshness members are handed over although the result is false.
        m = std::move(read);
        return false;
    }
    if (!data.isObject() && !data.isNull()) return false;
    const Json::Value latest = data.get("LatestVersion", Json::Value());
    const Json::Value content = data.get("UpdateContent", Json::Value());
    const Json::Value url = data.get("DownloadUrl", Json::Value());
    // Needed before ReadText, which would silently make a number or an object an empty text.
    if (!IsTextMember(latest) || !IsTextMember(content) || !IsTextMember(url)) return false;
    if (!ReadCount(data.get("Size", Json::Value()), read.Size)) return false;
    if (!ReadSha256(data.get("Sha256", Json::Value()), read.Sha256)) return false;
    if (!ReadFileMember(data.get("Files", Json::Value()), read.Files)) return false;
    if (!ReadDeltas(data.get("Deltas", Json::Value()), read.Deltas)) return false;
    if (!ReadMirrors(data.get("Mirrors", Json::Value()), read.Mirrors)) return false;

    read.LatestVersion = ReadText(latest);
    read.UpdateContent = ReadText(content);
    read.DownloadUrl = ReadText(url);
    m = std::move(read);
    return true;
}

}  // namespace

bool IsMirrorBase(const std::string& url) {
    static const char kScheme[] = "https://";
    const size_t n = sizeof kScheme - 1;
    // Also guarantees that the prefix loop below stays inside url and that something follows the
    // scheme.
    if (url.size() <= n || url.size() > 2048) return false;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<char>(url[i] >= 'A' && url[i] <= 'Z' ? url[i] - 'A' + 'a' : url[i]) != kScheme[i]) return false;
    // Unsigned, so that bytes from 0x80 up do not turn negative and fail as control characters. A
    // '?' or '#' would push an appended file name into the query or the fragment.
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7F || c == '?' || c == '#' || c == '\\') return false;
    const size_t hostEnd = url.find('/', n);
    const std::string authority = url.substr(n, hostEnd == std::string::npos ? std::string::npos : hostEnd - n);
    return !authority.empty() && authority.find('@') == std::string::npos && authority[0] != ':';
}

bool ParseUtcTime(const std::string& t, int64_t& seconds) {
    static const char kForm[] = "dddd-dd-ddTdd:dd:ddZ";
    // The equal length lets the loop and num index without further bounds checks.
    if (t.size() != sizeof kForm - 1) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        // Each 'd' stands for one digit and every other character must match exactly, so an offset
        // such as +01:00 or a lowercase z is refused.
        if (kForm[i] == 'd' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != kForm[i]) return false;
    }
    auto num = [&](size_t at, size_t n) {
        unsigned v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(t[i] - '0');
        return v;
    };
    const unsigned year = num(0, 4), month = num(5, 2), day = num(8, 2);
    const unsigned hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be in range before it indexes kDays. Second 60 is refused, so a leap second
    // cannot be written.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
    // 2000 is a leap year and 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    // The day count is 64 bits wide, so the product does not overflow. 1970-01-02T00:00:10Z gives
    // 86400 + 10 = 86410.
    seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

bool InterpretUpdateManifest(const std::string& body, UpdateManifest& manifest) {
    // The reader throws on documents nested too deeply, and allocation may fail: both end
    // like a body that is not JSON.
    try {
        UpdateManifest m;
        const bool announce = Interpret(body, m);
        // Moved out even when announce is false, or the caller would lose a nonzero code.
        manifest = std::move(m);
        return announce;
    } catch (...) {
        manifest = UpdateManifest();
        return false;
    }
}

UpdateManifest ParseUpdateManifest(const std::string& body) {
    UpdateManifest m;
    // The flag only decides the diagnostic line here; a caller that must tell a refused body from
    // an announcement needs InterpretUpdateManifest.
    if (InterpretUpdateManifest(body, m)) zk::DebugLine(L"Get Update Url Config Success");
    return m;
}
