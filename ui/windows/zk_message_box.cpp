/*
 * Runs a skinned dialog to its end and reports the answer as a bool. Show keeps the box on its own
 * stack, so the window must be gone before it returns. Creating the window makes FillTexts put the
 * strings into the controls; during the modal loop, Notify turns button clicks into bOk and Close.
 */
#include "zk_message_box.h"

#include <utility>

bool ZkMessageBox::Show(HWND parent, std::int32_t type, std::wstring title, std::wstring content) {
    ZkMessageBox box(std::move(title), std::move(content), type);
    // A box that cannot be created gives the same false as Cancel.
    if (!box.Create(parent, L"", 0x96C80000, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT)) {
        return false;
    }
    box.CenterWindow();
    box.ShowModal();
    // WM_QUIT can end the modal loop with the box still up: take it down while the object
    // still handles its messages.
    if (::IsWindow(box.GetHWND())) ::DestroyWindow(box.GetHWND());
    return box.bOk;
}

ZkMessageBox::ZkMessageBox(std::wstring title, std::wstring content, std::int32_t type)
    : bOk(false), strTitle(std::move(title)), strContent(std::move(content)), nType(type) {}

ZkMessageBox::~ZkMessageBox() = default;

LRESULT ZkMessageBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT res = WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    // A failed build has already ended the process, so the controls exist here.
    if (uMsg == WM_CREATE && res == 0) FillTexts();
    return res;
}

void ZkMessageBox::FillTexts() {
    // An empty title leaves the label as the skin set it.
    if (!strTitle.empty()) {
        if (zkui::CControlUI* title = m_PaintManager.FindControl(L"Title_Label")) title->SetText(strTitle);
    }
    if (zkui::CControlUI* content = m_PaintManager.FindControl(L"Content_Label")) content->SetText(strContent);
    if (nType == TypeOkOnly) {
        if (zkui::CControlUI* cancel = m_PaintManager.FindControl(L"Cancel_Btn")) cancel->SetVisible(false);
    }
}

void ZkMessageBox::Notify(zkui::TNotifyUI& msg) {
    if (msg.sType != zkui::kNotifyClick || !msg.pSender) return;
    const std::wstring& name = msg.pSender->GetName();
    if (name == L"MessageBox_Close_Btn") {
        Close(1);
    } else if (name == L"OK_Btn") {
        // Set before Close, since Show reads bOk once the modal loop is over; the box's close
        // button leaves the initial false.
        bOk = true;
        Close(1);
    } else if (name == L"Cancel_Btn") {
        bOk = false;
        Close(1);
    }
}
