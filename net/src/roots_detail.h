#pragma once
// The embedded root set (generated at build time by net/roots/gen_roots.py) and what tests
// may ask about it; not for the rest of the library.
#include <cstddef>
#include <cstdint>

namespace zknet::roots {

namespace data {
struct Root {
    uint32_t subject_hash;  // X509_NAME_hash of the subject
    const unsigned char* der;
    size_t size;
};
extern const Root kRoots[];  // sorted by subject_hash
extern const size_t kRootCount;
}  // namespace data

// How many embedded roots have been decoded in this process so far.
size_t DecodedRootCount();

}  // namespace zknet::roots
