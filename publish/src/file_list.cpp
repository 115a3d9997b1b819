/*
 * Makes, writes, reads and compares lists of files with their sizes and digests. HashFiles turns
 * paths into sorted entries, FileListText writes a list as JSON, and ParseFileList reads such text
 * back under strict rules. ReadListAsLaunchers runs a second parser over the same bytes and
 * demands the same result from both. For comparing, ByFoldedPath keys each side by its folded path
 * and Differences walks the two maps.
 */
#include "file_list.h"

#include <json/json.h>

#include <algorithm>
#include <memory>

#include "crypto.h"
#include "install_names.h"
#include "signed_build.h"
#include "texts.h"
#include "zkbase/text.h"

namespace publish {
namespace {

bool IsLowerHex64(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Size a whole number (not 1.0) and Sha256 64 lowercase hex digits.
bool IsSizeAndDigest(const Json::Value& v) {
    // A missing member reads as null and fails the type test. JsonCpp's isUInt64 alone would take
    // 1.0, hence the look at the type; it still does the work of refusing negative numbers. v must
    // already be known to be an object.
    const Json::Value& size = v["Size"];
    return (size.type() == Json::intValue || size.type() == Json::uintValue) && size.isUInt64() &&
           v["Sha256"].isString() && IsLowerHex64(v["Sha256"].asString());
}

bool OnlyMembers(const Json::Value& v, const std::vector<std::string>& names) {
    for (const auto& m : v.getMemberNames())
        if (std::find(names.begin(), names.end(), m) == names.end()) return false;
    // Every member is among names and member names are unique, so equal counts mean that none is
    // missing. This relies on names holding no duplicates.
    return v.size() == names.size();
}

}  // namespace

bool HashFiles(const std::string& root, const std::vector<std::string>& paths, std::vector<ListedFile>& files,
               std::string& error) {
    files.clear();
    for (const auto& p : paths) {
        ListedFile f;
        f.path = p;
        // A failure ends the run with files holding the entries hashed so far, unsorted; only a
        // true result makes them usable.
        if (!Sha256OfFile(root + "/" + p, f.sha256, f.size)) {
            error = root + "/" + p + ": cannot be read";
            return false;
        }
        files.push_back(f);
    }
    // std::string compares as unsigned bytes, the same order ParseFileList insists on, so "B.txt"
    // (0x42) comes before "a.txt" (0x61).
    std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    return true;
}

std::string FileListText(const FileList& list) {
    std::string out = "{\"Version\":" + JsonString(list.version) + ",\"Files\":[";
    for (size_t i = 0; i < list.files.size(); ++i) {
        const ListedFile& f = list.files[i];
        out += (i ? "," : "") + std::string("{\"Path\":") + JsonString(f.path) + ",\"Size\":" + std::to_string(f.size) +
               ",\"Sha256\":\"" + f.sha256 + "\"";
        // A size of 0 means no chunk list, so the member is left out altogether; ParseFileList
        // refuses a Chunks object whose Size is 0.
        if (f.chunks.size)
            out += ",\"Chunks\":{\"Size\":" + std::to_string(f.chunks.size) + ",\"Sha256\":\"" + f.chunks.sha256 + "\"}";
        out += "}";
    }
    return out + "]}";
}

bool ParseFileList(const std::string& bytes, FileList& list, std::string& error) {
    // The mark is itself valid UTF-8, so the next test would let it pass. compare copes with input
    // shorter than three bytes.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        error = "starts with a byte-order mark";
        return false;
    }
    if (!IsUtf8(bytes)) {
        error = "not UTF-8";
        return false;
    }
    Json::CharReaderBuilder b;
    // Strict mode refuses comments, duplicate members and text after the value, where JsonCpp's
    // defaults are laxer.
    Json::CharReaderBuilder::strictMode(&b.settings_);
    Json::Value root;
    std::string json_error;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    // JsonCpp reports most errors through the return value but throws when the nesting goes too
    // deep.
    try {
        if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &json_error)) {
            error = "not JSON, or a member given twice (" + json_error + ")";
            return false;
        }
    } catch (const std::exception& e) {
        error = std::string("not JSON (") + e.what() + ")";
        return false;
    }
    // The order matters: indexing a JsonCpp value that is not an object fails, and on a non-const
    // value it would add a missing member. OnlyMembers has settled both before root is indexed.
    if (!root.isObject() || !OnlyMembers(root, {"Version", "Files"}) || !root["Version"].isString() ||
        !root["Files"].isArray()) {
        error = "not an object of exactly Version (a string) and Files (an array)";
        return false;
    }
    // Refusals up to here leave list as it was; later ones leave it partly filled, so its contents
    // count only after a true result.
    list = FileList();
    // The text must equal what ParseVersionText gives back, which leaves one accepted spelling for
    // each version.
    if (!ParseVersionText(root["Version"].asString(), list.version, error) || list.version != root["Version"].asString()) {
        error = "Version: \"" + root["Version"].asString() + "\" is not a version of four numbers";
        return false;
    }
    std::map<std::string, std::string> folded;
    for (const Json::Value& f : root["Files"]) {
        const bool chunked = f.isObject() && f.isMember("Chunks");
        if (!f.isObject() || !(chunked ? OnlyMembers(f, {"Path", "Size", "Sha256", "Chunks"})
                                       : OnlyMembers(f, {"Path", "Size", "Sha256"})) ||
            !f["Path"].isString() || !IsSizeAndDigest(f)) {
            // The number is the count of entries already accepted, so it starts at 0: a fault in
            // the third entry is reported as "entry 2".
            error = "entry " + std::to_string(list.files.size()) +
                    " is not {\"Path\": string, \"Size\": whole number, \"Sha256\": 64 lowercase hex digits}";
            return false;
        }
        const Json::Value& c = f["Chunks"];
        if (chunked && (!c.isObject() || !OnlyMembers(c, {"Size", "Sha256"}) || !IsSizeAndDigest(c) ||
                        c["Size"].asUInt64() == 0)) {
            error = "entry " + std::to_string(list.files.size()) +
                    ": Chunks is not {\"Size\": whole number above 0, \"Sha256\": 64 lowercase hex digits}";
            return false;
        }
        ListedFile e{f["Path"].asString(), f["Size"].asUInt64(), f["Sha256"].asString(), {}};
        if (chunked) e.chunks = {c["Size"].asUInt64(), c["Sha256"].asString()};
        std::string why;
        // The two tests point opposite ways: the first must hold and the second must not.
        if (!IsWindowsItemPath(e.path, why) || IsBookkeepingName(e.path, why)) {
            error = "\"" + e.path + "\": " + why;
            return false;
        }
        // Comparing with the last entry is enough: when each path is strictly greater than the one
        // before it, the whole list is sorted and free of exact duplicates.
        if (!list.files.empty() && !(list.files.back().path < e.path)) {
            error = "\"" + e.path + "\" is out of order or listed twice (paths are sorted by their bytes)";
            return false;
        }
        // Paths that differ in case only need not be neighbours: "A", "B", "a" is in order, yet
        // "A" and "a" would be one file on Windows. The map keeps the first spelling for the
        // message.
        auto r = folded.emplace(FoldCase(e.path), e.path);
        if (!r.second) {
            error = "\"" + e.path + "\" and \"" + r.first->second + "\" differ in case only";
            return false;
        }
        list.files.push_back(e);
    }
    return true;
}

bool ReadListAsLaunchers(const std::string& bytes, FileList& list, std::string& error) {
    BuildList launcher;
    // The launcher's parser runs first so that its verdict is known when the tool's own parser
    // refuses the list and the message is put together.
    const bool taken = ParseBuildList(bytes, &launcher);
    if (!ParseFileList(bytes, list, error)) {
        if (taken) error += " (stricter than the launcher, which would take this list)";
        return false;
    }
    if (!taken) {
        error = "the launcher refuses this list";
        return false;
    }
    bool same = launcher.version == zk::WideFromUtf8(list.version).value_or(L"") &&
                launcher.files.size() == list.files.size();
    // The loop starts only when versions and counts agree, so i is valid in both lists, and it
    // stops at the first entry that differs.
    for (size_t i = 0; same && i < list.files.size(); ++i) {
        const BuildFile& l = launcher.files[i];
        const ListedFile& t = list.files[i];
        // The tool's path is brought into the launcher's form before comparing, as the launcher
        // holds wide, normalized paths. A file without chunks must show a size of 0 on both sides.
        same = l.path == NormalizeRelative(zk::WideFromUtf8(t.path).value_or(L"")) && l.size == t.size &&
               l.sha256 == t.sha256 && l.chunksSize == t.chunks.size && l.chunksSha256 == t.chunks.sha256;
    }
    if (!same) {
        error = "the launcher reads this list otherwise than the tool";
        return false;
    }
    return true;
}

std::map<std::string, ListedFile> ByFoldedPath(const std::vector<ListedFile>& files) {
    std::map<std::string, ListedFile> out;
    // Of two paths that fold alike the later one stays. A list from ParseFileList has no such
    // pairs.
    for (const auto& f : files) out[FoldCase(f.path)] = f;
    return out;
}

std::string Differences(const std::map<std::string, ListedFile>& got, const std::map<std::string, ListedFile>& want) {
    std::vector<std::string> found;
    for (const auto& g : got) {
        const auto w = want.find(g.first);
        // Only the first difference of a file is reported, with size before digest. Chunk
        // references are not compared.
        if (w == want.end())
            found.push_back("\"" + g.second.path + "\" is not listed");
        else if (w->second.path != g.second.path)
            found.push_back("\"" + g.second.path + "\" is listed as \"" + w->second.path + "\"");
        else if (w->second.size != g.second.size)
            found.push_back("\"" + g.second.path + "\" has " + std::to_string(g.second.size) + " bytes, listed " +
                            std::to_string(w->second.size));
        else if (w->second.sha256 != g.second.sha256)
            found.push_back("\"" + g.second.path + "\" differs from the listed SHA-256");
    }
    for (const auto& w : want)
        if (!got.count(w.first)) found.push_back("listed \"" + w.second.path + "\" is missing");
    std::string out;
    // At most five differences are spelled out: with seven found, the text ends in "; and 2 more".
    for (size_t i = 0; i < found.size() && i < 5; ++i) out += (i ? "; " : "") + found[i];
    if (found.size() > 5) out += "; and " + std::to_string(found.size() - 5) + " more";
    return out;
}

}  // namespace publish
