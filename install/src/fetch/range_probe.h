#pragma once
// The first request of a ranged copy: a few bytes at its end, asked with Range, that tell
// whether the server serves this resource by ranges, at exactly its length, with a validator
// for the If-Range of every later request.
#include <cstdint>
#include <string>

#include "zk_net.h"

// Writes bytes [offset, size) of url into file at their offsets. True when a 206 of a resource of
// `size` bytes naming a validator came whole; *res holds the answer either way (its validator,
// its written bytes). The body of any other answer is never read.
bool ProbeRanges(const std::string& url, const std::string& file, uint64_t size, uint64_t offset,
                 zk_download_result* res);
