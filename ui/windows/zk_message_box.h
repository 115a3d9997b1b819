#pragma once
// The launcher's own modal message box, built from "MessageBox.xml".
#include <cstdint>
#include <string>

#include "zkui.h"

class ZkMessageBox : public zkui::WindowImplBase {
public:
    enum : std::int32_t { TypeOkCancel = 0, TypeOkOnly = 1 };

    // Creates the box (owned by parent, when given), centres it and runs it modally. True only
    // when the player closed it with OK. Call on the thread that owns parent.
    static bool Show(HWND parent, std::int32_t type, std::wstring title, std::wstring content);

    ZkMessageBox(std::wstring title, std::wstring content, std::int32_t type);
    ~ZkMessageBox() override;

    bool bOk;

protected:
    const wchar_t* GetWindowClassName() const override { return L"MessageBox"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    std::wstring GetSkinFolder() override { return L""; }
    std::wstring GetSkinFile() override { return L"MessageBox.xml"; }
    void Notify(zkui::TNotifyUI& msg) override;

private:
    void FillTexts();

    std::wstring strTitle;
    std::wstring strContent;
    std::int32_t nType;
};
