#pragma once
// What the commands of zorvik-publish share: options, failures, key options, and the staging
// folder that outputs are written to before they are moved into place.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "crypto.h"

namespace publish {

extern const char kUsage[];
// The Data.Target a launcher expects unless built otherwise.
extern const char kDefaultTarget[];

// Prints "zorvik-publish: message" to standard error; returns 1.
int Fail(const std::string& message);

// --name value pairs; false on an unknown or repeated option or a missing value. Options named in
// repeatable may be given any number of times; their values go to lists, in order.
bool ParseOptions(int argc, char** argv, int first, const std::vector<std::string>& known,
                  std::map<std::string, std::string>& opts, std::string& error,
                  const std::vector<std::string>& repeatable = {},
                  std::map<std::string, std::vector<std::string>>* lists = nullptr);

// Removes every argument equal to flag (an option without a value) from argv; true when there
// was one.
bool TakeFlag(int& argc, char** argv, const char* flag);

// A decimal number in [0, max]; false for anything else.
bool ParseCount(const std::string& text, uint64_t max, uint64_t& value);

// --key, --key-pass-file, --key-pass-env.
KeySource KeySourceFrom(std::map<std::string, std::string>& opts);

// "YYYY-MM-DDTHH:MM:SSZ" of Unix seconds.
std::string UtcText(int64_t seconds);

// A new folder beside target (same file system), removed with what it holds unless its files
// were moved into target by Commit.
class StagingFolder {
public:
    explicit StagingFolder(const std::string& target);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // Renames the named files into target, in this order (target is made when missing).
    bool Commit(const std::vector<std::string>& names, std::string& error);

private:
    std::string target_, path_;
};

}  // namespace publish
