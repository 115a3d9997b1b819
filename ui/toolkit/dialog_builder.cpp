#include "dialog_builder.h"

#include "container.h"
#include "label.h"
#include "paint_manager.h"
#include "richedit.h"
#include "skin_resources.h"
#include "ui_values.h"

namespace zkui {

CControlUI* CDialogBuilder::CreateStandardControl(const std::wstring& element) {
    if (EqualsNoCase(element, L"VerticalLayout")) return new CVerticalLayoutUI;
    if (EqualsNoCase(element, L"HorizontalLayout")) return new CHorizontalLayoutUI;
    if (EqualsNoCase(element, L"Container")) return new CContainerUI;
    if (EqualsNoCase(element, L"Label")) return new CLabelUI;
    if (EqualsNoCase(element, L"Button")) return new CButtonUI;
    if (EqualsNoCase(element, L"RichEdit")) return new CRichEditUI;
    if (EqualsNoCase(element, L"Control")) return new CControlUI;
    return nullptr;
}

CControlUI* CDialogBuilder::Create(const std::wstring& file, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager) {
    std::string bytes;
    if (!LoadSkinFile(file, SkinFileKind::Layout, bytes)) {
        m_error = "file not found";
        return nullptr;
    }
    return CreateFromBytes(bytes, callback, manager);
}

CControlUI* CDialogBuilder::CreateFromBytes(const std::string& bytes, IDialogBuilderCallback* callback,
                                            CPaintManagerUI* manager) {
    m_error.clear();
    if (!m_xml.Load(bytes)) {
        m_error = m_xml.Error();
        return nullptr;
    }
    CControlUI* root = Build(m_xml.Root(), callback, manager);
    if (!root && m_error.empty()) m_error = "no control";
    return root;
}

CControlUI* CDialogBuilder::Build(const MarkupNode& root, IDialogBuilderCallback* callback,
                                  CPaintManagerUI* manager) {
    if (!root.Is(L"Window")) return BuildControl(root, nullptr, callback, manager);
    if (manager) {
        // Window and Font attribute names are matched without regard to case.
        for (const MarkupAttr& a : root.attrs) {
            if (EqualsNoCase(a.name, L"size")) {
                std::vector<int> v = ParseIntList(a.value, 2);
                manager->SetInitSize(v[0], v[1]);
            } else if (EqualsNoCase(a.name, L"caption")) {
                UiRect r = ParseRect(a.value);
                manager->SetCaptionRect(RECT{r.left, r.top, r.right, r.bottom});
            } else if (EqualsNoCase(a.name, L"sizebox")) {
                UiRect r = ParseRect(a.value);
                manager->SetSizeBox(RECT{r.left, r.top, r.right, r.bottom});
            } else if (EqualsNoCase(a.name, L"mininfo")) {
                std::vector<int> v = ParseIntList(a.value, 2);
                manager->SetMinInfo(v[0], v[1]);
            } else if (EqualsNoCase(a.name, L"maxinfo")) {
                std::vector<int> v = ParseIntList(a.value, 2);
                manager->SetMaxInfo(v[0], v[1]);
            }
        }
    }
    CControlUI* control = nullptr;
    for (const MarkupNode& child : root.children) {
        if (child.Is(L"Font")) {
            if (!manager) continue;
            int id = -1, size = 12;
            std::wstring face;
            bool bold = false, underline = false, italic = false, shared = false, def = false;
            for (const MarkupAttr& a : child.attrs) {
                if (EqualsNoCase(a.name, L"id")) id = ParseInt(a.value);
                else if (EqualsNoCase(a.name, L"name")) face = a.value;
                else if (EqualsNoCase(a.name, L"size")) size = ParseInt(a.value);
                else if (EqualsNoCase(a.name, L"bold")) bold = ParseBool(a.value);
                else if (EqualsNoCase(a.name, L"underline")) underline = ParseBool(a.value);
                else if (EqualsNoCase(a.name, L"italic")) italic = ParseBool(a.value);
                else if (EqualsNoCase(a.name, L"shared")) shared = ParseBool(a.value);
                else if (EqualsNoCase(a.name, L"default")) def = ParseBool(a.value);
            }
            manager->AddFont(id, face, size, bold, underline, italic, shared, def);
        } else if (!control) {
            control = BuildControl(child, nullptr, callback, manager);
        }
    }
    return control;
}

CControlUI* CDialogBuilder::BuildControl(const MarkupNode& node, CControlUI* parent,
                                         IDialogBuilderCallback* callback, CPaintManagerUI* manager) {
    CControlUI* control = CreateStandardControl(node.name);
    if (!control && callback) control = callback->CreateControl(node.name.c_str());
    if (!control) return nullptr;  // unknown element: skipped with its subtree
    control->SetManager(manager, parent);
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (const MarkupNode& child : node.children) {
            // A child adds itself to this container before its attributes are applied.
            BuildControl(child, container, callback, manager);
        }
    }
    if (parent) {
        auto* container = dynamic_cast<CContainerUI*>(parent);
        if (!container) {
            delete control;
            return nullptr;
        }
        container->Add(control);
    }
    for (const MarkupAttr& a : node.attrs) control->SetAttribute(a.name, a.value);
    return control;
}

}  // namespace zkui
