/*
 * Turns layout text into a tree of controls in two stages: the text is parsed into markup nodes,
 * then the nodes are walked recursively and a control is made for each known element name. Loading
 * from a file joins the same path as text from memory. Build handles what belongs to the window
 * and picks the root control, while NewControl builds that control and everything below it.
 * NewControl leaves the attributes of its own node to its caller, which applies them once the
 * subtree is complete. Ownership passes up through unique_ptr, and null means that no control was
 * built.
 */
#include "dialog_builder.h"

#include "container.h"
#include "label.h"
#include "paint_manager.h"
#include "richedit.h"
#include "skin_resources.h"
#include "ui_values.h"
#include "zkbase/text.h"

namespace zkui {

namespace {

// Attributes are applied in document order, so when a label names textcolor twice, the later value
// holds.
void ApplyAttributes(const MarkupNode& node, CControlUI* control) {
    for (const MarkupAttr& a : node.attrs) control->SetAttribute(a.name, a.value);
}

}  // namespace

// A control class becomes usable in layout files by having its element name listed here; null for
// any other name is what lets NewControl skip the element.
std::unique_ptr<CControlUI> CDialogBuilder::CreateStandardControl(const std::wstring& element) {
    if (zk::EqualsAsciiNoCase(element, L"VerticalLayout")) return std::make_unique<CVerticalLayoutUI>();
    if (zk::EqualsAsciiNoCase(element, L"HorizontalLayout")) return std::make_unique<CHorizontalLayoutUI>();
    if (zk::EqualsAsciiNoCase(element, L"Container")) return std::make_unique<CContainerUI>();
    if (zk::EqualsAsciiNoCase(element, L"Label")) return std::make_unique<CLabelUI>();
    if (zk::EqualsAsciiNoCase(element, L"Button")) return std::make_unique<CButtonUI>();
    if (zk::EqualsAsciiNoCase(element, L"RichEdit")) return std::make_unique<CRichEditUI>();
    if (zk::EqualsAsciiNoCase(element, L"Control")) return std::make_unique<CControlUI>();
    return nullptr;
}

std::unique_ptr<CControlUI> CDialogBuilder::Create(const std::wstring& file, CPaintManagerUI* manager) {
    std::string bytes;
    if (!LoadSkinFile(file, SkinFileKind::Layout, bytes)) return nullptr;
    return CreateFromBytes(bytes, manager);
}

std::unique_ptr<CControlUI> CDialogBuilder::CreateFromBytes(const std::string& bytes, CPaintManagerUI* manager) {
    CMarkup xml;
    if (!xml.Load(bytes)) return nullptr;
    return Build(xml.Root(), manager);
}

std::unique_ptr<CControlUI> CDialogBuilder::Build(const MarkupNode& root, CPaintManagerUI* manager) {
    // Without a Window element the root node itself is the control: no window settings are read,
    // and a Font element below it is skipped as an unknown name.
    if (!root.Is(L"Window")) {
        std::unique_ptr<CControlUI> control = NewControl(root, nullptr, manager);
        if (control) ApplyAttributes(root, control.get());
        return control;
    }
    // manager may be null: window settings and fonts are then passed over, but the control tree is
    // still built.
    if (manager) {
        // Window and Font attribute names are matched without regard to case.
        for (const MarkupAttr& a : root.attrs) {
            if (zk::EqualsAsciiNoCase(a.name, L"size")) {
                std::vector<int> v = ParseIntList(a.value, 2);
                manager->SetInitSize(v[0], v[1]);
            } else if (zk::EqualsAsciiNoCase(a.name, L"caption")) {
                UiRect r = ParseRect(a.value);
                manager->SetCaptionRect(RECT{r.left, r.top, r.right, r.bottom});
            } else if (zk::EqualsAsciiNoCase(a.name, L"sizebox")) {
                UiRect r = ParseRect(a.value);
                manager->SetSizeBox(RECT{r.left, r.top, r.right, r.bottom});
            } else if (zk::EqualsAsciiNoCase(a.name, L"mininfo")) {
                std::vector<int> v = ParseIntList(a.value, 2);
                manager->SetMinInfo(v[0], v[1]);
            } else if (zk::EqualsAsciiNoCase(a.name, L"maxinfo")) {
                std::vector<int> v = ParseIntList(a.value, 2);
                manager->SetMaxInfo(v[0], v[1]);
            }
        }
    }
    std::unique_ptr<CControlUI> control;
    // The loop runs on after the root control is found, so Font elements that follow it are still
    // added. A label stores just the font number and looks it up when it paints, so it can use a
    // font defined later.
    for (const MarkupNode& child : root.children) {
        if (child.Is(L"Font")) {
            if (!manager) continue;
            // These values stand for attributes the element leaves out; a Font without an id is
            // still handed over, with id -1.
            int id = -1, size = 12;
            std::wstring face;
            bool bold = false, underline = false, italic = false, shared = false, def = false;
            for (const MarkupAttr& a : child.attrs) {
                if (zk::EqualsAsciiNoCase(a.name, L"id")) id = ParseInt(a.value);
                else if (zk::EqualsAsciiNoCase(a.name, L"name")) face = a.value;
                else if (zk::EqualsAsciiNoCase(a.name, L"size")) size = ParseInt(a.value);
                else if (zk::EqualsAsciiNoCase(a.name, L"bold")) bold = ParseBool(a.value);
                else if (zk::EqualsAsciiNoCase(a.name, L"underline")) underline = ParseBool(a.value);
                else if (zk::EqualsAsciiNoCase(a.name, L"italic")) italic = ParseBool(a.value);
                else if (zk::EqualsAsciiNoCase(a.name, L"shared")) shared = ParseBool(a.value);
                else if (zk::EqualsAsciiNoCase(a.name, L"default")) def = ParseBool(a.value);
            }
            manager->AddFont(id, face, size, bold, underline, italic, shared, def);
        } else if (!control) {
            // An unknown element leaves control null, so the next element is tried. Once a root
            // exists, further control elements are ignored.
            control = NewControl(child, nullptr, manager);
            if (control) ApplyAttributes(child, control.get());
        }
    }
    return control;
}

std::unique_ptr<CControlUI> CDialogBuilder::NewControl(const MarkupNode& node, CContainerUI* parent,
                                                       CPaintManagerUI* manager) {
    std::unique_ptr<CControlUI> control = CreateStandardControl(node.name);
    if (!control) return nullptr;  // unknown element: skipped with its subtree
    // Done before the children are built and before attributes are applied, so the manager and
    // parent are set by the time either happens.
    control->SetManager(manager, parent);
    // Children of an element that is not a container, such as a Label, are not built.
    if (auto* container = dynamic_cast<CContainerUI*>(control.get())) {
        for (const MarkupNode& child : node.children) {
            // A child is added to this container before its attributes are applied.
            std::unique_ptr<CControlUI> built = NewControl(child, container, manager);
            if (!built) continue;
            // The raw pointer is taken before the move, because built is empty afterwards and the
            // attributes are still to be applied.
            CControlUI* added = built.get();
            container->Add(std::move(built));
            ApplyAttributes(child, added);
        }
    }
    return control;
}

}  // namespace zkui
