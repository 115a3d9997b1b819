// Built with the Linux compiler: the markup reader, the value parsers, the layout arithmetic
// and the zip reader need no windows.h. Reads the real skin files; exits non-zero on a fault.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "layout.h"
#include "markup.h"
#include "ui_values.h"
#ifdef ZK_NATIVE_ZIP
#include "zip_archive.h"
#endif

namespace {

// Returned from main, so zero means that the checks passed.
int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    failures += ok ? 0 : 1;
}

// A file that cannot be opened yields an empty string rather than an error; the check on the
// parsed result then reports it. Binary mode keeps the bytes of the zip unchanged.
std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string skin = argv[1], zip_path = argv[2];
    for (const char* name : {"MainWindow.xml", "MessageBox.xml"}) {
        zkui::CMarkup xml;
        Check(xml.Load(Read(skin + "/" + name)) && xml.Root().Is(L"window"), name);
    }
    zkui::CMarkup xml;
    xml.Load(Read(skin + "/MainWindow.xml"));
    // The text box is reached by position, so reordering elements in the skin file changes what
    // this line finds.
    const zkui::MarkupNode& edit = xml.Root().children[1].children[1];
    const std::wstring* style = edit.Attr(L"vscrollbarstyle");
    Check(style && zkui::ParseAttributeList(*style).size() == 4, "vscrollbarstyle holds four pairs");

#ifdef ZK_NATIVE_ZIP
    std::string zip = Read(zip_path);
    zkui::ZipArchive archive;
    // The count is exact: adding a file to the package or removing one means changing it here.
    bool all = archive.Open(zip.data(), zip.size()) && archive.Entries().size() == 9;
    std::string out;
    // After the first failed entry the short circuit skips the remaining extractions. `out` is
    // reused for each entry.
    for (const auto& e : archive.Entries()) all = all && archive.Extract(e, out);
    Check(all, "skin.zip opens and every entry extracts");
#else
    (void)zip_path;
#endif

    // The spacer keeps its default size and therefore stretches. Of 370 px, two buttons of 120 and
    // three gaps of 30 leave 40, so each spacer is 20 wide and the first button starts at 50.
    zkui::LayoutItem spacer, button;
    button.fixed_width = 120;
    button.fixed_height = 36;
    zkui::UiRect row = zkui::MakeRect(0, 144, 370, 208);
    auto rects = zkui::LayoutHorizontal(row, row, 30, zkui::VAlign::Top, {spacer, button, button, spacer});
    Check(rects[1] == zkui::MakeRect(50, 144, 170, 180) && rects[3] == zkui::MakeRect(350, 144, 370, 208),
          "button row of the message box");
    return failures;
}
