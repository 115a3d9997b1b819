#pragma once
// Reader for the layout-file dialect: UTF-8 (BOM skipped), at most 4 MiB, comments and
// processing instructions skipped wherever an element may start, double-quoted attribute
// values with the five predefined entities, at most 64 attributes kept per element.
// Text between tags is not kept. Malformed UTF-8 becomes U+FFFD. No windows.h here: this builds
// natively for fuzzing.
#include <cstddef>
#include <string>
#include <vector>

namespace zkui {

struct MarkupAttr {
    std::wstring name;
    std::wstring value;
};

struct MarkupNode {
    std::wstring name;
    std::vector<MarkupAttr> attrs;
    std::vector<MarkupNode> children;

    // Element names are compared without regard to ASCII case.
    bool Is(const wchar_t* element) const;
    // Attribute lookup; ignore_case for the elements whose attribute names are caseless.
    const std::wstring* Attr(const wchar_t* name, bool ignore_case = false) const;
};

class CMarkup {
public:
    static constexpr std::size_t kMaxSize = 0x400000;
    static constexpr std::size_t kMaxAttributes = 64;
    static constexpr int kMaxDepth = 200;

    // Parses one document; false (with Error() set) when it is not accepted.
    bool Load(const char* data, std::size_t size);
    bool Load(const std::string& bytes) { return Load(bytes.data(), bytes.size()); }
    bool IsValid() const { return valid_; }
    const MarkupNode& Root() const { return root_; }
    const std::string& Error() const { return error_; }

private:
    MarkupNode root_;
    std::string error_;
    bool valid_ = false;
};

}  // namespace zkui
