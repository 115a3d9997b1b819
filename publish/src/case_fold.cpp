#include "case_fold.h"

#include <locale.h>
#include <wctype.h>

#include <unordered_map>

#include "install_names.h"
#include "zkbase/text.h"

namespace publish {
namespace {

class CaseClasses {
public:
    CaseClasses() {
        const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!utf8) {
            // Without the system's case data every character beyond ASCII counts as one: more
            // names count as twins, never fewer.
            fallback_ = true;
            return;
        }
        for (char32_t c = 0; c < 0x110000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            for (const wint_t m : {towupper_l(c, utf8), towlower_l(c, utf8)})
                if (static_cast<char32_t>(m) != c) Join(c, static_cast<char32_t>(m));
        }
        freelocale(utf8);
        std::unordered_map<char32_t, char32_t> best;  // class root -> representative
        for (const auto& p : parent_) {
            const char32_t root = Root(p.first);
            auto b = best.emplace(root, p.first);
            if (!b.second && Better(p.first, b.first->second)) b.first->second = p.first;
        }
        for (const auto& p : parent_) folded_[p.first] = best[Root(p.first)];
    }

    char32_t Fold(char32_t c) const {
        if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        if (fallback_) return 0xFFFD;
        const auto f = folded_.find(c);
        return f == folded_.end() ? c : f->second;
    }

private:
    static bool Better(char32_t a, char32_t b) {
        const bool a_lower = a >= 'a' && a <= 'z', b_lower = b >= 'a' && b <= 'z';
        return a_lower != b_lower ? a_lower : a < b;
    }

    char32_t Root(char32_t c) {
        while (parent_[c] != c) c = parent_[c] = parent_[parent_[c]];
        return c;
    }

    void Join(char32_t a, char32_t b) {
        parent_.emplace(a, a);
        parent_.emplace(b, b);
        parent_[Root(a)] = Root(b);
    }

    bool fallback_ = false;
    std::unordered_map<char32_t, char32_t> parent_, folded_;
};

const CaseClasses& Classes() {
    static const CaseClasses classes;
    return classes;
}

}  // namespace

char32_t FoldCodePoint(char32_t c) { return Classes().Fold(c); }

std::string FoldCase(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        const zk::Utf8Step step = zk::DecodeUtf8At(path, i);
        if (step.ok)
            zk::AppendUtf8(out, FoldCodePoint(step.cp));
        else
            out.append(path, i, step.length);  // not UTF-8: kept as it is
        i += step.length;
    }
    return out;
}

}  // namespace publish

// The launcher's path key (install_names.h) for the launcher code compiled into the tool (its
// file list reader): the launcher's normalisation, then the tool's fold in place of Windows'
// upper case, so that the tool finds every pair of paths the launcher takes for one.
std::wstring PathKey(const std::wstring& relative) {
    static_assert(sizeof(wchar_t) == 4, "the tool runs where wide strings hold code points");
    std::wstring key = NormalizeRelative(relative);
    for (wchar_t& c : key) c = static_cast<wchar_t>(publish::FoldCodePoint(static_cast<char32_t>(c)));
    return key;
}
