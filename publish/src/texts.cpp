/*
 * Checks and converts the texts that go into an update, refusing what the launcher or Windows
 * would read differently. ReadFileBytes feeds the version and notes readers, IsUtf8 guards notes
 * and item paths before they are used, and ParseVersionText establishes the form CompareVersions
 * depends on. The functions share no state: results and reasons go back through return values and
 * reference parameters.
 */
#include "texts.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "install_names.h"
#include "item_path.h"
#include "zkbase/text.h"

namespace publish {
namespace {

// Spelled out because std::isspace depends on the locale and is undefined for negative char
// values, which bytes above 0x7F can be.
bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::vector<long long> Numbers(const std::string& v) {
    std::vector<long long> n;
    long long cur = 0;
    for (char c : v) {
        if (c == '.') {
            n.push_back(cur);
            cur = 0;
        } else {
            cur = cur * 10 + (c - '0');
        }
    }
    n.push_back(cur);
    return n;
}

}  // namespace

// An empty file succeeds with empty bytes: inserting an empty buffer sets the failure bit on s,
// not on in. Binary mode keeps line ends and zero bytes as they are, which the callers check for
// themselves.
bool ReadFileBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return !in.bad();
}

bool ReadVersionFile(const std::string& path, std::string& version, std::string& error) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) {
        error = path + ": cannot be read";
        return false;
    }
    if (ParseVersionText(bytes, version, error)) return true;
    error = path + ": " + error;
    return false;
}

// Refuses on the whole text first, so each of those cases gets its own reason, then trims and
// scans the rest once. The size limit applies before trimming, so surrounding white space counts
// toward it. version is written only on success.
bool ParseVersionText(const std::string& bytes, std::string& version, std::string& error) {
    // The launcher reads 260 bytes in the ANSI code page up to the first zero byte, then four
    // numbers: only plain ASCII text reads the same on every player's machine.
    if (bytes.size() > 260) {
        error = "longer than the 260 bytes the launcher reads";
        return false;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        error = "starts with a UTF-8 byte-order mark, which the launcher does not skip";
        return false;
    }
    if (bytes.find('\0') != std::string::npos) {
        error = "holds a zero byte (UTF-16?); the launcher reads plain ASCII text";
        return false;
    }
    size_t b = 0, e = bytes.size();
    while (b < e && IsAsciiSpace(bytes[b])) ++b;
    while (e > b && IsAsciiSpace(bytes[e - 1])) --e;
    const std::string v = bytes.substr(b, e - b);
    int dots = 0;
    size_t digits = 0;
    bool ok = !v.empty();
    long long number = 0;
    for (char c : v) {
        if (c == '.') {
            ok = ok && digits > 0;
            ++dots;
            digits = 0;
            number = 0;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            // Cannot overflow: the loop breaks at the first digit that passes the limit, so the
            // largest value formed is 2147483647 * 10 + 9.
            number = number * 10 + (c - '0');
            ok = ok && number <= 2147483647LL;
        } else {
            ok = false;
        }
        if (!ok) break;
    }
    // digits == 0 catches a trailing full stop: "1.0.3." has its three dots but no fourth number.
    if (!ok || dots != 3 || digits == 0) {
        error = "\"" + v + "\" is not a version of four numbers such as 1.0.3.12";
        return false;
    }
    version = v;
    return true;
}

int CompareVersions(const std::string& a, const std::string& b) {
    const auto x = Numbers(a), y = Numbers(b);
    for (size_t i = 0; i < 4 && i < x.size() && i < y.size(); ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

bool ReadReleaseNotes(const std::string& path, std::string& notes, std::string& error) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) {
        error = path + ": cannot be read";
        return false;
    }
    // compare looks at no more bytes than there are, so a file shorter than three bytes simply
    // does not match.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    if (!IsUtf8(bytes) || bytes.find('\0') != std::string::npos) {
        error = path + ": not UTF-8 text (the launcher shows invalid UTF-8 as no notes at all)";
        return false;
    }
    std::vector<std::string> lines;
    std::string line;
    // Runs one step past the last byte to take a final line that has no line feed. The test on i
    // keeps a closing line feed from adding an empty line: "a\r\nb\n" gives "a" and "b".
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (i < bytes.size() || !line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += bytes[i];
        }
    }
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos) lines.pop_back();
    notes.clear();
    for (size_t i = 0; i < lines.size(); ++i) notes += (i ? "|" : "") + lines[i];
    return true;
}

// Checks one component at a time and the path as a whole last, stopping at the first problem.
// UTF-8 validity comes first because the later steps convert to wide characters and would
// otherwise work on the empty fallback.
bool IsWindowsItemPath(const std::string& path, std::string& error) {
    if (!IsUtf8(path)) {
        error = "its name is not valid UTF-8";
        return false;
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A leading, trailing or doubled slash shows up here as an empty part, as does an empty
        // path. This must stay ahead of part.back() below, which is undefined on an empty string.
        if (part.empty() || part == "." || part == "..") {
            error = "it has an empty, \".\" or \"..\" component";
            return false;
        }
        for (unsigned char c : part) {
            // c is unsigned so that the bytes of multi-byte UTF-8 characters do not turn negative
            // and pass for control characters.
            if (c < 0x20 || c == 0x7F || std::string("<>:\"\\|?*").find(static_cast<char>(c)) != std::string::npos) {
                error = "\"" + part + "\" holds a character Windows file names cannot hold";
                return false;
            }
        }
        if (part.back() == '.' || part.back() == ' ') {
            error = "\"" + part + "\" ends in a dot or a space, which Windows drops";
            return false;
        }
        // The launcher's own rules, on the name as it reads it. Here a wide character is a whole
        // code point, on Windows a UTF-16 unit: never more of them, so an alias shape it sees is
        // seen here too.
        const std::wstring wide = zk::WideFromUtf8(part).value_or(L"");
        if (IsUnusableFileName(wide)) {
            error = "\"" + part + "\" is a reserved device name on Windows";
            return false;
        }
        if (IsShortNameShape(wide)) {
            error = "\"" + part + "\" has the shape of a short (8.3) alias, which Windows resolves to another file";
            return false;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (!IsConfinedItemPath(zk::WideFromUtf8(path).value_or(L""))) {
        error = "the launcher refuses it as an item path";
        return false;
    }
    return true;
}

// Unlike the other checks here, true is the refusal, and only then is error set. Only the first
// component is judged: "temp/a.dat" is looked up as "temp", while "data/temp" is looked up as
// "data".
bool IsBookkeepingName(const std::string& path, std::string& error) {
    const std::string top = path.substr(0, path.find('/'));
    const std::string folded = FoldCase(top);
    bool kept = folded.compare(0, 10, "zk_update.") == 0 || folded == "temp";
    // Whatever else the launcher's own list names.
    const std::wstring key = PathKey(zk::WideFromUtf8(top).value_or(L""));
    for (const auto& name : BookkeepingNames()) kept = kept || key == PathKey(name);
    if (!kept) return false;
    error = "\"" + path + "\" is a name the launcher keeps for its own records";
    return true;
}

bool IsUsableBaseUrl(const std::string& url, std::string& error) {
    std::string scheme = url.substr(0, 8);
    for (char& c : scheme) c = zk::AsciiLower(c);  // as the launcher compares it
    if (scheme != "https://" || url.size() <= 8 || url[8] == '/') {
        error = "the base URL must be https:// and a host (the launcher downloads archives over https only)";
        return false;
    }
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#' || c == '\\') {
            error = "the base URL must be plain ASCII without spaces, query or fragment";
            return false;
        }
    }
    return true;
}

// Refusing a leading dot also rules out "." and "..". With no slash, space or percent sign
// possible, the name can be appended to a folder or a URL without escaping.
bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name[0] == '.' || name.size() > 200) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Decodes each sequence into its code point: n is the number of continuation bytes, cp gathers the
// bits. 0xC3 0xA9 starts with cp 3 and becomes (3 << 6) | 0x29, which is 0xE9.
bool IsUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + n is the index of the last byte needed, so a sequence cut off by the end of the text
        // is refused before it is read past.
        if (i + n >= s.size()) return false;
        for (int k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point that needs this many bytes. 0xC0 0xAF decodes to 0x2F, which
        // fits in one byte, so it is refused as overlong.
        const uint32_t min = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<size_t>(n) + 1;
    }
    return true;
}

}  // namespace publish
