// The skin package resource, its registration and file lookup, the zip reader, and the
// layout-file dialect.
#include <gtest/gtest.h>

#include <string>

#include "image_cache.h"
#include "markup.h"
#include "ui_test_support.h"
#include "ui_values.h"
#include "zip_archive.h"

using namespace zkui;

namespace {

// Copies the package out of the test program's own module, where it must be linked in as a
// resource. A missing resource gives an empty string, which the tests assert against before they
// use the bytes.
std::string ResourceBytes() {
    HMODULE self = ::GetModuleHandleW(nullptr);
    // The language is part of the lookup: primary 4 and sublanguage 2 make (2 << 10) | 4 = 2052,
    // the number the failure message below prints.
    HRSRC res = ::FindResourceExW(self, L"ZIPRES", MAKEINTRESOURCEW(101), MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    if (!res) return {};
    const char* p = static_cast<const char*>(::LockResource(::LoadResource(self, res)));
    // The length has to come from SizeofResource, as zip data holds NUL bytes. The result is a
    // private copy, so tests may cut and alter it.
    return std::string(p, ::SizeofResource(self, res));
}

// Drops LoadSkinFile's result, so a file that is not found shows up as an empty string.
std::string SkinFile(const wchar_t* name) {
    std::string bytes;
    LoadSkinFile(name, SkinFileKind::Layout, bytes);
    return bytes;
}

}  // namespace

TEST(SkinPackage, ResourceIsADeflatedZipWithTheSkinEntries) {
    std::string zip = ResourceBytes();
    ASSERT_FALSE(zip.empty()) << "ZIPRES/101 in language 2052";
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(zip.data(), zip.size()));
    std::vector<std::string> names;
    for (const auto& e : archive.Entries()) {
        names.push_back(e.name);
        // Folder entries end in a slash and hold no data, so only real files must use method 8,
        // which is deflate in the zip format.
        if (e.name.back() != '/') {
            EXPECT_EQ(e.method, 8) << e.name;
        }
    }
    // The vectors are compared in order, so adding, removing or reordering an entry in the package
    // means changing this list too.
    const std::vector<std::string> expected = {"MainWindow.xml", "MessageBox.xml", "img/", "img/pic_bg.png",
                                               "img/icon_logo1.png", "img/icon_close.png", "img/icon_vscrollbar.png",
                                               "img/buttonA.png", "img/buttonB.png"};
    EXPECT_EQ(names, expected);
}

TEST(SkinPackage, RegistersOnceUnderTheMarkerAndFindsFilesWithoutCase) {
    uitest::EnsureSkin();
    EXPECT_EQ(GetResourceZipMarker(), L"membuffer");
    // A second registration does nothing.
    static const char other[] = "PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";
    // The bytes are an end record with no entries. sizeof also counts the literal's closing NUL,
    // hence the minus one.
    EXPECT_FALSE(SetResourceZip(other, sizeof other - 1));
    RegisterSkinPackage();
    EXPECT_EQ(GetResourceZipMarker(), L"membuffer");

    std::string exact = SkinFile(L"MainWindow.xml");
    ASSERT_FALSE(exact.empty());
    // Comparing whole contents proves that both spellings reach the same entry, not just that some
    // file was found.
    EXPECT_EQ(SkinFile(L"mainwindow.XML"), exact);
    // The entry is stored as img/icon_close.png, so the lookup has to treat a backslash as a slash
    // as well as ignore case.
    EXPECT_FALSE(SkinFile(L"IMG\\ICON_CLOSE.PNG").empty());
    EXPECT_TRUE(SkinFile(L"Missing.xml").empty());

    // The layout files as stored: leading comment, CR LF, "&quot;" in vscrollbarstyle.
    EXPECT_EQ(exact.rfind("<!--", 0), 0u);
    EXPECT_NE(exact.find("?>\r\n<Window"), std::string::npos);
    EXPECT_NE(exact.find("vscrollbarstyle=\"width=&quot;6&quot; thumbnormalimage=&quot;"), std::string::npos);
    EXPECT_EQ(SkinFile(L"MessageBox.xml").rfind("<!--", 0), 0u);
}

TEST(SkinPackage, ImagesHaveTheirSizesAndKeyColours) {
    uitest::EnsureSkin();
    // w and h are the size of the whole picture, x and y the pixel to sample. Pictures with
    // several states get one row per state: the 108 pixel high buttons are sampled at y 18, 54 and
    // 90, the middle of each 36 pixel band, and icon_close.png at x 13 and 28 + 13.
    struct Case {
        const wchar_t* file;
        int w, h;
        int x, y;
        std::uint32_t argb;  // one pixel that must hold this colour
    } cases[] = {
        {L"img/pic_bg.png", 500, 340, 250, 330, 0xFF0D1825},
        {L"img/icon_logo1.png", 16, 16, 7, 3, 0xFFF18400},
        {L"img/icon_close.png", 56, 28, 13, 13, 0xFF717E8D},
        {L"img/icon_close.png", 56, 28, 28 + 13, 13, 0xFFD63B3F},
        {L"img/icon_close.png", 56, 28, 2, 2, 0x00000000},
        {L"img/icon_vscrollbar.png", 12, 60, 3, 30, 0x80687385},
        {L"img/icon_vscrollbar.png", 12, 60, 9, 30, 0xF0687385},
        {L"img/buttonA.png", 120, 108, 60, 18, 0xFF2BA2F9},
        {L"img/buttonA.png", 120, 108, 60, 54, 0xFF4BB0FA},
        {L"img/buttonA.png", 120, 108, 60, 90, 0xFF268EDB},
        {L"img/buttonA.png", 120, 108, 0, 0, 0x00000000},
        {L"img/buttonB.png", 120, 108, 60, 18, 0xFF798A9C},
        {L"img/buttonB.png", 120, 108, 60, 54, 0xFF8EA3B9},
        {L"img/buttonB.png", 120, 108, 60, 90, 0xFF687787},
    };
    for (const Case& c : cases) {
        std::string bytes;
        ASSERT_TRUE(LoadSkinFile(c.file, SkinFileKind::Image, bytes));
        auto image = DecodeImage(bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.w);
        EXPECT_EQ(image->height, c.h);
        Gdiplus::Color px;
        image->bitmap->GetPixel(c.x, c.y, &px);
        std::uint32_t got = px.GetValue();
        // Where the table expects full transparency only alpha counts: a pixel of 0x00FFFFFF is
        // masked to 0 and passes, while an opaque one keeps 0xFF000000 and fails.
        if ((c.argb >> 24) == 0) got &= 0xFF000000;
        EXPECT_EQ(got, c.argb) << std::string(c.file, c.file + wcslen(c.file)) << " at " << c.x << "," << c.y;
    }
}

TEST(ZipReader, TruncatedOrDamagedPackagesFailCleanly) {
    std::string zip = ResourceBytes();
    ASSERT_FALSE(zip.empty());
    // Every cut: Open either fails or yields entries that extract correctly or fail.
    int opened = 0;
    // Cuts one byte at a time within 64 bytes of either end, where the first header and the end
    // record lie, and every 7 bytes between to save time. len stays below zip.size(), so the
    // complete package is not among the cuts.
    for (std::size_t len = 0; len < zip.size(); len += (len < 64 || zip.size() - len < 64) ? 1 : 7) {
        std::string cut = zip.substr(0, len);
        ZipArchive archive;
        if (!archive.Open(cut.data(), cut.size())) continue;
        ++opened;
        std::string out;
        // The result of Extract is ignored here, because a cut that opens at all already fails the
        // count below; the call only has to return without crashing.
        for (const auto& e : archive.Entries()) archive.Extract(e, out);
    }
    EXPECT_EQ(opened, 0) << "a cut package has no end record";

    // Flipped bytes inside compressed data: the CRC catches it.
    ZipArchive whole;
    ASSERT_TRUE(whole.Open(zip.data(), zip.size()));
    const auto& first = whole.Entries().front();
    std::string damaged = zip;
    // A local header is 30 fixed bytes followed by the name, so for the 14 characters of
    // MainWindow.xml the changed byte is at local_offset + 64, past the header. The directory
    // stays intact, which is why Open still succeeds and only Extract can notice.
    damaged[first.local_offset + 30 + first.name.size() + 20] ^= 0x55;
    ZipArchive bad;
    ASSERT_TRUE(bad.Open(damaged.data(), damaged.size()));
    std::string out;
    EXPECT_FALSE(bad.Extract(bad.Entries().front(), out));

    // Garbage in place of a package: nothing opens; a PNG that does not decode gives null.
    std::string junk(4096, '\x5A');
    ZipArchive none;
    EXPECT_FALSE(none.Open(junk.data(), junk.size()));
    EXPECT_EQ(DecodeImage(junk), nullptr);
    // The explicit 16 is needed because the literal contains NULs. It covers the 8 byte signature,
    // the 4 byte chunk length and the chunk type, so the picture stops before any header data.
    EXPECT_EQ(DecodeImage(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), nullptr);
}

// The dialect, case by case.
struct MarkupCase {
    // Shown when the case fails, together with the parser's own error text.
    const char* name;
    std::string text;
    bool ok;
};

TEST(Markup, DialectCases) {
    std::string attrs65;
    // Yields a0="0" up to a64="64", one attribute more than the 64 an element keeps.
    for (int i = 0; i < 65; ++i) attrs65 += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    std::string big(CMarkup::kMaxSize - 16, ' ');
    // The tags take 8 and 9 characters, so a filler of kMaxSize - 17 brings the text to exactly
    // kMaxSize. The filler string is one longer than that, so substr is not cut short.
    std::string exact = "<Window>" + big.substr(0, CMarkup::kMaxSize - 8 - 9) + "</Window>";
    std::string deep;
    // None of these elements is closed, so the text must be refused, and 5000 levels must not
    // exhaust the stack on the way.
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    const MarkupCase cases[] = {
        {"comment before declaration", "<!-- 主窗体 -->\r\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Window/>", true},
        {"byte-order mark", "\xEF\xBB\xBF<Window/>", true},
        {"comment and PI between elements", "<Window><!-- x --><?pi ?><Label/><!-- y --></Window>", true},
        {"text content ignored", "<Window>some text<Label/>more</Window>", true},
        {"exactly 4 MiB", exact, true},
        {"4 MiB + 1", exact + " ", false},
        {"empty file", "", false},
        {"only a BOM", "\xEF\xBB\xBF", false},
        {"only a comment", "<!-- nothing -->", false},
        {"single-quoted value", "<Window size='1,2'/>", false},
        {"unquoted value", "<Window size=1/>", false},
        {"unterminated comment", "<!-- <Window/>", false},
        {"unterminated PI", "<?xml <Window/>", false},
        {"mismatched end tag", "<Window><Label></Button></Window>", false},
        {"missing end tag", "<Window><Label>", false},
        {"end tag without case", "<Window><LABEL></label></WINDOW>", true},
        {"deep nesting", deep, false},
    };
    for (const MarkupCase& c : cases) {
        CMarkup xml;
        EXPECT_EQ(xml.Load(c.text), c.ok) << c.name << ": " << xml.Error();
    }

    CMarkup xml;
    ASSERT_TRUE(xml.Load("<Window" + attrs65 + " v=\"a&amp;b&lt;c&gt;d&quot;e&apos;f&g &unknown;\"/>"));
    // Attributes beyond the 64th are dropped without failing the load. Counting from a0, the last
    // one kept is a63, and v is lost with a64, so the entities are checked on a second load with v
    // alone.
    EXPECT_EQ(xml.Root().attrs.size(), 64u);
    EXPECT_EQ(xml.Root().attrs.back().name, L"a63");
    ASSERT_TRUE(xml.Load("<Window v=\"a&amp;b&lt;c&gt;d&quot;e&apos;f&g &unknown;\"/>"));
    // The five predefined entities are decoded; a bare ampersand and an unknown entity stay as
    // written.
    EXPECT_EQ(*xml.Root().Attr(L"v"), L"a&b<c>d\"e'f&g &unknown;");
}

TEST(Markup, CaseRulesOfElementsAndAttributes) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // Element names and the attributes of Window and font match without case, but control
    // attributes do not: Width and Name below are ignored, while height and name take effect.
    std::unique_ptr<CControlUI> root = builder.CreateFromBytes(
        "<WINDOW SIZE=\"120,80\" Caption=\"0,0,0,20\"><font ID=\"5\" NAME=\"Arial\" Size=\"20\"/>"
        "<verticallayout><LABEL name=\"a\" Width=\"30\" height=\"10\"/><label Name=\"b\"/></verticallayout></WINDOW>",
        &pm);
    ASSERT_NE(root, nullptr);
    // The builder returns the control inside Window, not an object for Window itself, whose
    // attributes go to the paint manager.
    EXPECT_STREQ(root->GetClass(), L"VerticalLayout");
    EXPECT_EQ(pm.GetInitSize().cx, 120);
    EXPECT_EQ(pm.GetInitSize().cy, 80);
    EXPECT_EQ(pm.GetCaptionRect().bottom, 20);
    EXPECT_TRUE(pm.HasFont(5));
    auto* box = ControlAs<CContainerUI>(root.get());
    ASSERT_EQ(box->GetCount(), 2);
    CControlUI* a = box->GetItemAt(0);
    EXPECT_EQ(a->GetName(), L"a");
    EXPECT_EQ(a->GetFixedWidth(), 0) << "control attribute names keep their case";
    EXPECT_EQ(a->GetFixedHeight(), 10);
    EXPECT_EQ(box->GetItemAt(1)->GetName(), L"");
}

TEST(Markup, BuildOrderChildrenFirstAttributesInDocumentOrder) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // A later attribute overrides an earlier one; "pos" with two numbers leaves the size to
    // the "width"/"height" that follow it.
    std::unique_ptr<CControlUI> root = builder.CreateFromBytes(
        "<Window><HorizontalLayout width=\"10\" width=\"40\">"
        "<Label name=\"f\" float=\"true\" pos=\"3,4\" width=\"7\" height=\"2\"/>"
        "<Label name=\"p\" pos=\"1,2,11,22\"/><Unknown><Label name=\"lost\"/></Unknown></HorizontalLayout></Window>",
        &pm);
    ASSERT_TRUE(root);
    // Attributes are applied in turn, so the width of 10 is replaced by 40.
    EXPECT_EQ(root->GetFixedWidth(), 40);
    CControlUI* f = root->FindControlByName(L"f");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->IsFloat());
    EXPECT_EQ(f->GetFixedXY().x, 3);
    EXPECT_EQ(f->GetFixedXY().y, 4);
    EXPECT_EQ(f->GetFixedWidth(), 7);
    EXPECT_EQ(f->GetFixedHeight(), 2);
    CControlUI* p = root->FindControlByName(L"p");
    // Four numbers in pos are edges, so the size is their difference: 11 - 1 = 10 wide and 22 - 2
    // = 20 high.
    EXPECT_EQ(p->GetFixedWidth(), 10);
    EXPECT_EQ(p->GetFixedHeight(), 20);
    // An unknown element is skipped together with its children, and the rest of the layout is
    // still built.
    EXPECT_EQ(root->FindControlByName(L"lost"), nullptr);
    EXPECT_EQ(f->GetParent(), root.get());
}

TEST(Markup, LayoutFailuresOfThePackage) {
    uitest::EnsureSkin();
    CPaintManagerUI pm;
    CDialogBuilder builder;
    EXPECT_EQ(builder.Create(L"NoSuchLayout.xml", &pm), nullptr);
    std::unique_ptr<CControlUI> ok = builder.Create(L"messagebox.xml", &pm);
    EXPECT_TRUE(ok);
    // Window is not a control, so a layout without anything inside it has no root to return.
    EXPECT_EQ(builder.CreateFromBytes("<Window size=\"1,1\"/>", &pm), nullptr) << "no control";
}

TEST(Values, Formats) {
    EXPECT_EQ(ParseColor(L"#FF33374A"), 0xFF33374Au);
    EXPECT_EQ(ParseColor(L"  #807D8EAC"), 0x807D8EACu);
    EXPECT_EQ(ParseColor(L"FF2BA2F9"), 0xFF2BA2F9u);
    EXPECT_TRUE(ParseBool(L"true"));
    EXPECT_FALSE(ParseBool(L"TRUE"));
    EXPECT_FALSE(ParseBool(L"1"));
    std::vector<int> two = ParseIntList(L"0,272", 4);
    // Numbers that are not given are filled with zero up to the requested count.
    EXPECT_EQ(two, (std::vector<int>{0, 272, 0, 0}));
    EXPECT_EQ(ParseIntList(L"-5,+6,7,8", 4), (std::vector<int>{-5, 6, 7, 8}));
    ImageDesc plain = ParseImageDesc(L"img/pic_bg.png");
    // Text without a file= key is taken as the file name as a whole.
    EXPECT_EQ(plain.file, L"img/pic_bg.png");
    EXPECT_FALSE(plain.has_source);
    ImageDesc sprite = ParseImageDesc(L"file='img/icon_close.png' source='28,0,56,28'");
    EXPECT_EQ(sprite.file, L"img/icon_close.png");
    ASSERT_TRUE(sprite.has_source);
    EXPECT_EQ(sprite.source, MakeRect(28, 0, 56, 28));
    auto list = ParseAttributeList(L"width=\"6\" thumbnormalimage=\"file='img/icon_vscrollbar.png' source='0,0,6,60'\"");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, L"width");
    EXPECT_EQ(list[0].second, L"6");
    // Single quotes inside a double-quoted value are kept, so the value can be passed to
    // ParseImageDesc as it is.
    EXPECT_EQ(list[1].second, L"file='img/icon_vscrollbar.png' source='0,0,6,60'");
}

// Damaged layout files of every kind: a defined outcome each time (built or refused), and
// building, laying out and painting never crash.
TEST(BadLayouts, MutatedSkinFilesNeverCrash) {
    uitest::EnsureSkin();
    const std::string originals[] = {SkinFile(L"MainWindow.xml"), SkinFile(L"MessageBox.xml")};
    const char* inserts[] = {"\"", "<", ">", "&", "/>", "-->", "<!--", "?>", "99999999999", "-5", ",", "#",
                             "<Label/>", "</Window>", "\xFF", "\xE4\xB8", " float=\"true\" pos=\"-9,-9,-1,-1\""};
    // A fixed seed makes every run produce the same 200 texts, so a failing round can be repeated.
    // Adding or moving a call to next() changes all the texts after it.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, so the lowest 8 are
        // discarded before callers take small remainders.
        return (seed >> 8) & 0xFFFFFF;
    };
    int built = 0, refused = 0;
    for (int round = 0; round < 200; ++round) {
        std::string text = originals[round % 2];
        for (int edits = 1 + next() % 4; edits > 0; --edits) {
            std::size_t at = next() % text.size();
            switch (next() % 3) {
            case 0: text.erase(at, 1 + next() % 20); break;
            case 1: text.insert(at, inserts[next() % (sizeof inserts / sizeof *inserts)]); break;
            default: text[at] = static_cast<char>(next()); break;
            }
            // Keeps the text non-empty, as the next edit takes a remainder by text.size() and
            // would divide by zero.
            if (text.empty()) text = "<";
        }
        CPaintManagerUI pm;
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root = builder.CreateFromBytes(text, &pm);
        if (!root) {
            ++refused;
            continue;
        }
        ++built;
        // An edit can turn the window size into a huge number, so it is capped at 800 by 600 to
        // bound the pixel buffer. Zero and negative sizes are passed through.
        pm.SetInitSize(std::min<int>(pm.GetInitSize().cx, 800), std::min<int>(pm.GetInitSize().cy, 600));
        pm.AttachDialog(std::move(root));
        std::vector<std::uint32_t> px;
        int w = 0, h = 0;
        pm.RenderToPixels(px, w, h);
    }
    // Both outcomes must occur in more than 20 of the 200 rounds; otherwise the loop would be
    // testing only the parser's refusals or only undamaged layouts.
    EXPECT_GT(built, 20);
    EXPECT_GT(refused, 20);
}
