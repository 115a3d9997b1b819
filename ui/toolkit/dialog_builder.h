#pragma once
// Builds a control tree from a layout file: the Window element's attributes go to the
// paint manager, Font elements define fonts, and the first control element becomes the root.
// Each control's children are built and added first, then the control is added to its
// parent, then its own attributes are applied in document order.
#include <memory>
#include <string>

#include "control.h"
#include "markup.h"

namespace zkui {

class CContainerUI;
class CPaintManagerUI;

class CDialogBuilder {
public:
    // Loads the file (package or resource folder) and builds it; null when the file cannot be
    // found, read or parsed, or holds no control.
    std::unique_ptr<CControlUI> Create(const std::wstring& file, CPaintManagerUI* manager);
    // The same from layout text already in memory.
    std::unique_ptr<CControlUI> CreateFromBytes(const std::string& bytes, CPaintManagerUI* manager);

    // A control for an element name (without regard to case), or null for an unknown one.
    static std::unique_ptr<CControlUI> CreateStandardControl(const std::wstring& element);

private:
    std::unique_ptr<CControlUI> Build(const MarkupNode& root, CPaintManagerUI* manager);
    // The control of node with its subtree built and added, before its own attributes.
    std::unique_ptr<CControlUI> NewControl(const MarkupNode& node, CContainerUI* parent, CPaintManagerUI* manager);
};

}  // namespace zkui
