#include "signed_build.h"

#include <json/json.h>

#include <memory>
#include <unordered_set>

#include "install_names.h"
#include "item_path.h"
#include "zkbase/text.h"

namespace {

bool IsHexDigest(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::wstring Wide(const std::string& utf8, bool* ok) {
    const std::optional<std::wstring> w = zk::WideFromUtf8(utf8);
    if (!w) *ok = false;
    return w ? *w : std::wstring();
}

}  // namespace

bool ParseBuildList(const std::string& bytes, BuildList* out) {
    try {
        Json::CharReaderBuilder builder;
        builder["rejectDupKeys"] = true;
        builder["allowComments"] = false;
        builder["failIfExtra"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors) || !root.isObject())
            return false;
        const Json::Value& version = root["Version"];
        const Json::Value& files = root["Files"];
        if (!version.isString() || !files.isArray()) return false;
        bool ok = true;
        BuildList list;
        list.version = Wide(version.asString(), &ok);
        std::unordered_set<std::wstring> seen;
        for (const Json::Value& f : files) {
            if (!f.isObject() || !f["Path"].isString() || !f["Size"].isUInt64() || !f["Sha256"].isString()) return false;
            BuildFile file;
            file.path = NormalizeRelative(Wide(f["Path"].asString(), &ok));
            file.size = f["Size"].asUInt64();
            file.sha256 = f["Sha256"].asString();
            if (!ok || !IsConfinedItemPath(file.path) || !IsHexDigest(file.sha256)) return false;
            if (f.isMember("Chunks")) {
                const Json::Value& c = f["Chunks"];
                if (!c.isObject() || !c["Size"].isUInt64() || c["Size"].asUInt64() == 0 || !c["Sha256"].isString() ||
                    !IsHexDigest(c["Sha256"].asString()))
                    return false;
                file.chunksSize = c["Size"].asUInt64();
                file.chunksSha256 = c["Sha256"].asString();
            }
            if (!seen.insert(PathKey(file.path)).second) return false;
            list.files.push_back(std::move(file));
        }
        *out = std::move(list);
        return true;
    } catch (...) {
        return false;
    }
}
