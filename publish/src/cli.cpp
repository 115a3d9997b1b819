/*
 * Reads command lines into options and carries finished output from a temporary folder to its
 * final place. ParseOptions fills the map that KeySourceFrom then reads; a flag without a value
 * has to be taken out by TakeFlag first, because ParseOptions expects a value after each name. A
 * StagingFolder is made beside its target, filled by its user and moved over by Commit, and its
 * destructor deletes whatever is still there.
 */
#include "cli.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace publish {

const char kDefaultTarget[] = "zorvik/win/live";

int Fail(const std::string& message) {
    std::fprintf(stderr, "zorvik-publish: %s\n", message.c_str());
    return 1;
}

bool ParseOptions(int argc, char** argv, int first, const std::vector<std::string>& known,
                  std::map<std::string, std::string>& opts, std::string& error,
                  const std::vector<std::string>& repeatable, std::map<std::string, std::vector<std::string>>* lists) {
    for (int i = first; i < argc; ++i) {
        const std::string name = argv[i];
        // A name counts as repeatable only when lists is given; with a null lists it must be in
        // known.
        const bool many = lists && std::find(repeatable.begin(), repeatable.end(), name) != repeatable.end();
        if (!many && std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown option " + name;
            return false;
        }
        // The next argument is the value whatever it looks like: in "--notes --out", --notes gets
        // the value "--out".
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        if (many) {
            (*lists)[name].push_back(argv[++i]);
        } else if (!opts.emplace(name, argv[++i]).second) {
            error = name + " given twice";
            return false;
        }
    }
    return true;
}

bool TakeFlag(int& argc, char** argv, const char* flag) {
    bool found = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i >= 2 && std::string(argv[i]) == flag) found = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}

bool ParseCount(const std::string& text, uint64_t max, uint64_t& value) {
    // 20 digits is the length of the largest uint64_t, 18446744073709551615. Signs, spaces and
    // empty text are refused here.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    uint64_t v = 0;
    for (char c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

KeySource KeySourceFrom(std::map<std::string, std::string>& o) {
    KeySource k;
    if (o.count("--key")) k.path = o["--key"];
    if (o.count("--key-pass-file")) k.pass_file = o["--key-pass-file"];
    if (o.count("--key-pass-env")) k.pass_env = o["--key-pass-env"];
    return k;
}

std::string UtcText(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

StagingFolder::StagingFolder(const std::string& target) {
    std::error_code ec;
    const fs::path t = fs::absolute(target, ec).lexically_normal();
    target_ = t.string();
    while (!target_.empty() && target_.back() == '/' && target_.size() > 1) target_.pop_back();
    const fs::path parent = fs::path(target_).parent_path();
    fs::create_directories(parent, ec);
    std::string pattern = (parent / ".zorvik-publish-XXXXXX").string();
    // mkdtemp fills in the six X in place and makes the folder for its owner only; on failure
    // path_ stays empty, which is what ok() tests.
    if (mkdtemp(&pattern[0])) path_ = pattern;
}

StagingFolder::~StagingFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

bool StagingFolder::Commit(const std::vector<std::string>& names, std::string& error) {
    std::error_code ec;
    fs::create_directories(target_, ec);
    for (const auto& n : names) {
        fs::create_directories((fs::path(target_) / n).parent_path(), ec);
        // Rename replaces an existing file of that name. The first failure ends the loop and names
        // already moved stay in target, so the order of names decides what appears there first.
        fs::rename(fs::path(path_) / n, fs::path(target_) / n, ec);
        if (ec) {
            error = "cannot move " + n + " into " + target_ + ": " + ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace publish
