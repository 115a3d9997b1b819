/*
 * Parses a small XML-like markup into a tree of nodes with attributes; text between tags is
 * dropped. Load resets the previous result, checks the size, decodes UTF-8 and runs the parser
 * over the decoded text. The parser functions share one read position, and each returns false on
 * failure, which the callers pass straight up. The first error message is kept, and a failed load
 * leaves an empty root instead of a partial tree.
 */
#include "markup.h"

#include <cwchar>

#include "zkbase/text.h"

namespace zkui {
namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// A null character ends a name as well, and nothing skips it inside a tag, so a tag with one
// outside a quoted value is rejected.
bool IsNameEnd(wchar_t c) { return IsSpace(c) || c == L'/' || c == L'>' || c == L'=' || c == L'<' || c == 0; }

// Recursive-descent reader over the decoded text. Every loop advances or fails, and depth is
// bounded, so hostile input ends with an error rather than a hang or a stack overflow.
class Parser {
public:
    explicit Parser(const std::wstring& text) : s_(text), n_(text.size()) {}

    bool Document(MarkupNode& root) {
        if (!SkipMisc()) return false;
        if (pos_ >= n_ || s_[pos_] != L'<') return Fail("no root element");
        if (!Element(root, 0)) return false;
        // Whatever follows the root element is not used.
        return true;
    }
    const std::string& Error() const { return error_; }

private:
    // Returns false so that callers can report and leave in one statement; an earlier message is
    // not overwritten.
    bool Fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    // Tests without moving pos_, and text that ends too early counts as no match.
    bool StartsWith(const wchar_t* t) const {
        std::size_t k = 0;
        for (; t[k]; ++k)
            if (pos_ + k >= n_ || s_[pos_ + k] != t[k]) return false;
        return true;
    }
    void SkipSpace() {
        while (pos_ < n_ && IsSpace(s_[pos_])) ++pos_;
    }
    // Skips "<!...->" or "<?...?>" at pos_.
    bool SkipSpecial() {
        // SkipMisc has already matched two characters, so this index is within the text.
        const bool comment = s_[pos_ + 1] == L'!';
        const wchar_t* end = comment ? L"->" : L"?>";
        std::size_t at = s_.find(end, pos_ + 2);
        if (at == std::wstring::npos) return Fail(comment ? "unterminated comment" : "unterminated processing instruction");
        // Both end marks are two characters long, which is what the 2 stands for.
        pos_ = at + 2;
        return true;
    }
    // Whitespace, text, comments and processing instructions up to the next tag.
    bool SkipMisc() {
        // True means that pos_ is on the '<' of a tag or at the end of the text; callers check
        // which.
        for (;;) {
            while (pos_ < n_ && s_[pos_] != L'<') ++pos_;
            if (pos_ >= n_) return true;
            if (StartsWith(L"<!") || StartsWith(L"<?")) {
                if (!SkipSpecial()) return false;
                continue;
            }
            return true;
        }
    }
    bool Name(std::wstring& out) {
        std::size_t start = pos_;
        while (pos_ < n_ && !IsNameEnd(s_[pos_])) ++pos_;
        if (pos_ == start) return Fail("missing name");
        out.assign(s_, start, pos_ - start);
        return true;
    }
    // One pass from left to right that does not look at its own output: "&amp;lt;" becomes "&lt;",
    // not "<". An unknown entity is copied as it stands.
    static std::wstring Unescape(const std::wstring& raw) {
        static const struct { const wchar_t* name; wchar_t ch; } kEntities[] = {
            {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}};
        std::wstring out;
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size();) {
            bool replaced = false;
            if (raw[i] == L'&') {
                for (const auto& e : kEntities) {
                    std::size_t len = std::wcslen(e.name);
                    // Near the end of raw, compare sees just the characters left, so a cut-off
                    // "&am" does not match.
                    if (raw.compare(i, len, e.name) == 0) {
                        out += e.ch;
                        i += len;
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced) out += raw[i++];
        }
        return out;
    }
    bool Attributes(MarkupNode& node) {
        for (;;) {
            SkipSpace();
            if (pos_ >= n_) return Fail("unterminated start tag");
            wchar_t c = s_[pos_];
            // Success leaves pos_ on '/' or '>', which Element relies on when it reads that
            // character without a bounds check.
            if (c == L'/' || c == L'>') return true;
            MarkupAttr attr;
            if (!Name(attr.name)) return false;
            SkipSpace();
            if (pos_ >= n_ || s_[pos_] != L'=') return Fail("attribute without value");
            ++pos_;
            SkipSpace();
            if (pos_ >= n_ || s_[pos_] != L'"') return Fail("attribute value not in double quotes");
            // The value runs to the next double quote, so '<' and '>' may appear in it, while a
            // quote has to be written as &quot;.
            std::size_t close = s_.find(L'"', pos_ + 1);
            if (close == std::wstring::npos) return Fail("unterminated attribute value");
            std::wstring raw(s_, pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            // Attributes beyond the limit are still parsed, so a syntax error in them fails the
            // load, but they are not stored.
            if (node.attrs.size() < CMarkup::kMaxAttributes) {
                attr.value = Unescape(raw);
                node.attrs.push_back(std::move(attr));
            }
        }
    }
    bool Element(MarkupNode& node, int depth) {
        // The root has depth 0, and the test comes before any deeper call.
        if (depth > CMarkup::kMaxDepth) return Fail("elements nested too deeply");
        ++pos_;  // '<'
        if (!Name(node.name)) return false;
        if (!Attributes(node)) return false;
        if (s_[pos_] == L'/') {
            if (pos_ + 1 >= n_ || s_[pos_ + 1] != L'>') return Fail("bad empty-element tag");
            pos_ += 2;
            return true;
        }
        ++pos_;  // '>'
        for (;;) {
            if (!SkipMisc()) return false;
            if (pos_ >= n_) return Fail("missing end tag");
            if (StartsWith(L"</")) {
                pos_ += 2;
                std::wstring end;
                if (!Name(end)) return false;
                // End tags match without regard to case, so </window> closes <Window>.
                if (!zk::EqualsAsciiNoCase(end, node.name)) return Fail("mismatched end tag");
                SkipSpace();
                if (pos_ >= n_ || s_[pos_] != L'>') return Fail("bad end tag");
                ++pos_;
                return true;
            }
            // The child is created in place and filled there; the recursion adds to the child's
            // own list, so the reference to it stays valid.
            node.children.emplace_back();
            if (!Element(node.children.back(), depth + 1)) return false;
        }
    }

    // A reference, not a copy: the text has to outlive the parser, as the local string in Load
    // does.
    const std::wstring& s_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

bool MarkupNode::Is(const wchar_t* element) const { return zk::EqualsAsciiNoCase(name, element); }

// Returns the first match, or null when the attribute is absent, which differs from an attribute
// with an empty value. The pointer refers into this node and lasts no longer than its attributes.
const std::wstring* MarkupNode::Attr(const wchar_t* attr, bool ignore_case) const {
    for (const auto& a : attrs) {
        if (ignore_case ? zk::EqualsAsciiNoCase(a.name, attr) : a.name == attr) return &a.value;
    }
    return nullptr;
}

bool CMarkup::Load(const char* data, std::size_t size) {
    root_ = MarkupNode();
    error_.clear();
    valid_ = false;
    if (!data || size == 0) {
        error_ = "empty file";
        return false;
    }
    // Checked before decoding, so an oversized input is not converted first.
    if (size > kMaxSize) {
        error_ = "file larger than 4 MiB";
        return false;
    }
    // A UTF-8 byte-order mark is cut off before decoding; input that holds nothing else then fails
    // for want of a root element.
    if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
        static_cast<unsigned char>(data[2]) == 0xBF) {
        data += 3;
        size -= 3;
    }
    std::wstring text = zk::WideFromUtf8Lossy(std::string_view(data, size));
    Parser parser(text);
    if (!parser.Document(root_)) {
        error_ = parser.Error();
        // The parser fills root_ as it goes, so a failure may leave part of a tree there.
        root_ = MarkupNode();
        return false;
    }
    valid_ = true;
    return true;
}

}  // namespace zkui
