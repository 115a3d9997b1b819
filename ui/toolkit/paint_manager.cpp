/*
 * Connects one window to its control tree: it turns window messages into control events, lays the
 * tree out and paints it through an off-screen bitmap. Init registers the manager in a
 * process-wide list that the message loop searches to offer queued messages to filters;
 * MessageHandler then takes what the window procedure receives. Layout is lazy: NeedUpdate sets a
 * flag and invalidates, and the next Paint runs UpdateLayout before drawing. Handlers may destroy
 * the window they run in, so message and notification entry points hold a DispatchScope, which
 * postpones ReleaseTree until the outermost one ends.
 */
#include "paint_manager.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "render.h"
#include "skin_resources.h"

namespace zkui {

// Counts nested dispatches so that a window destroyed from inside a control's handler
// (a modal box, a close request) releases its tree only once the handler has returned.
class DispatchScope {
public:
    explicit DispatchScope(CPaintManagerUI* pm) : pm_(pm) { ++pm_->m_dispatchDepth; }
    ~DispatchScope() {
        // Only the outermost scope releases. With a notification sent from inside a mouse message
        // the depth is 2, so a Detach there just sets the pending flag; the count then drops to 1,
        // to 0, and the tree goes.
        if (--pm_->m_dispatchDepth == 0 && pm_->m_bReleasePending) {
            pm_->m_bReleasePending = false;
            pm_->ReleaseTree();
        }
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    CPaintManagerUI* pm_;
};

namespace {

// Managers that have a window, not owned. TranslateMessage uses the list both to find the target
// and to check that a manager still exists before touching it.
std::vector<CPaintManagerUI*>& Managers() {
    // Never destroyed: a window object with static storage may outlive any other static.
    static auto* managers = new std::vector<CPaintManagerUI*>();
    return *managers;
}

// Set while a root's SetPos runs. It is shared by all managers, and NeedUpdate does nothing during
// that time.
bool g_inLayout = false;

// Offers a message to each filter in turn (a copy: a filter may remove itself); true when one
// handled it, with its result in lRes.
bool RunFilters(std::vector<IMessageFilterUI*> filters, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    for (IMessageFilterUI* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    return false;
}

WORD KeyState() {
    WORD state = 0;
    // GetKeyState sets the high bit for a key that is down, which makes the returned SHORT
    // negative.
    if (::GetKeyState(VK_CONTROL) < 0) state |= MK_CONTROL;
    if (::GetKeyState(VK_SHIFT) < 0) state |= MK_SHIFT;
    return state;
}

template <class T>
bool AddUnique(std::vector<T*>& list, T* item) {
    // Refusing duplicates means each listener is called once per message and a single remove is
    // enough to unregister it.
    if (!item || std::find(list.begin(), list.end(), item) != list.end()) return false;
    list.push_back(item);
    return true;
}

template <class T>
bool RemoveItem(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
    RemoveItem(Managers(), this);
    // ReleaseTree only postpones its work while the depth is above zero, and after the destructor
    // there is no later moment, so the count is cleared to release now.
    m_dispatchDepth = 0;
    ReleaseTree();
}

void CPaintManagerUI::SetInstance(HINSTANCE instance) { zkui::SetInstance(instance); }
void CPaintManagerUI::SetResourcePath(const std::wstring& path) { zkui::SetResourcePath(path); }

void CPaintManagerUI::MessageLoop() {
    MSG msg = {};
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Filters come before ::TranslateMessage, so a key press that a filter consumes never
        // produces a WM_CHAR. The loop also ends when GetMessageW returns -1 for an error, not
        // only on WM_QUIT.
        if (!TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

bool CPaintManagerUI::TranslateMessage(const MSG* msg) {
    if (!msg || !msg->hwnd) return false;
    // Copy: a filter may close a window and so change the list.
    std::vector<CPaintManagerUI*> managers = Managers();
    for (CPaintManagerUI* pm : managers) {
        // The copy may hold a manager that an earlier filter has destroyed or detached, so it is
        // looked up in the live list before it is dereferenced.
        if (std::find(Managers().begin(), Managers().end(), pm) == Managers().end()) continue;
        HWND wnd = pm->GetPaintWindow();
        // The message may be for a child window, such as an edit box inside the painted window;
        // its parent's filters see it too.
        if (!wnd || (wnd != msg->hwnd && !::IsChild(wnd, msg->hwnd))) continue;
        LRESULT res = 0;
        if (pm->PreMessageHandler(msg->message, msg->wParam, msg->lParam, res)) return true;
    }
    return false;
}

void CPaintManagerUI::Init(HWND wnd) {
    m_hWndPaint = wnd;
    // Calling Init again for the same manager changes the window but adds no second entry.
    AddUnique(Managers(), this);
}

HDC CPaintManagerUI::GetMeasureDC() {
    if (!m_measureDc) m_measureDc.reset(::CreateCompatibleDC(nullptr));
    return m_measureDc.get();
}

void CPaintManagerUI::Detach() {
    RemoveItem(Managers(), this);
    m_hWndPaint = nullptr;
    // The listeners are dropped before the tree, so controls being destroyed cannot notify a
    // window that is itself going away. A SendNotify loop in progress also stops calling them,
    // because it checks this list before each call.
    m_notifiers.clear();
    m_preFilters.clear();
    m_pFocus = m_pEventHover = m_pEventClick = nullptr;
    ReleaseTree();
}

void CPaintManagerUI::ReleaseTree() {
    // A control's handler is still on the stack, and freeing the tree now would destroy the object
    // it runs in. The last DispatchScope calls this method again.
    if (m_dispatchDepth > 0) {
        m_bReleasePending = true;
        return;
    }
    // The root is moved out first, so that m_pRoot is already null while the controls are
    // destroyed, and a FindControl or UpdateLayout called from a destructor finds no tree instead
    // of a half-destroyed one.
    std::unique_ptr<CControlUI> root = std::move(m_pRoot);
    m_pFocus = m_pEventHover = m_pEventClick = nullptr;
    root.reset();
    m_offscreen.reset();
    m_offscreenSize = {0, 0};
}

bool CPaintManagerUI::AttachDialog(std::unique_ptr<CControlUI> root) {
    if (!root) return false;
    if (m_pRoot) {
        m_dispatchDepth = 0;
        ReleaseTree();
    }
    m_pRoot = std::move(root);
    m_pRoot->SetManager(this, nullptr);
    // Forces the layout even if the new root's rectangle already equals the client area;
    // UpdateLayout would otherwise return early.
    m_bUpdateNeeded = true;
    UpdateLayout();
    if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
    return true;
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
    return m_pRoot ? m_pRoot->FindControlByName(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const { return m_pRoot ? m_pRoot->FindControlAt(pt) : nullptr; }

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    // Kept even without a window, since UpdateLayout then uses it as the client size.
    m_szInitWindowSize = {cx, cy};
    if (m_hWndPaint) {
        ::SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

CPaintManagerUI::FontTable& CPaintManagerUI::SharedFonts() {
    static FontTable fonts;
    return fonts;
}

HFONT& CPaintManagerUI::SharedDefaultFont() {
    static HFONT font = nullptr;
    return font;
}

void CPaintManagerUI::AddFont(int id, const std::wstring& face, int size, bool bold, bool underline, bool italic,
                              bool shared, bool make_default) {
    if (id < 0 || face.empty()) return;
    LOGFONTW lf = {};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfCharSet = DEFAULT_CHARSET;
    // A negative height asks for the character height without internal leading; size 12 gives -12.
    // A positive value would be taken as the cell height and give smaller letters.
    lf.lfHeight = -size;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfItalic = italic ? TRUE : FALSE;
    // LF_FACESIZE counts the terminating null, so a longer face name is cut to 31 characters.
    std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, face.c_str(), n * sizeof(wchar_t));
    lf.lfFaceName[n] = 0;
    HFONT font = ::CreateFontIndirectW(&lf);
    // Leaving before the table is touched keeps an existing font with this number usable when
    // creation fails.
    if (!font) return;
    FontTable& table = shared ? SharedFonts() : m_fonts;
    FontEntry& entry = table[id];
    // Redefining a number replaces its font, so a default that still points at the old handle is
    // cleared first. Without make_default the default then falls back to the next choice in
    // GetDefaultFont, not to the redefined font.
    if (shared && SharedDefaultFont() == entry.font.get()) SharedDefaultFont() = nullptr;
    if (m_customDefault == entry.font.get()) m_customDefault = nullptr;
    entry.font.reset(font);
    entry.face = face;
    entry.size = size;
    if (make_default) {
        if (shared) SharedDefaultFont() = font;
        else m_customDefault = font;
    }
}

bool CPaintManagerUI::HasFont(int id) const {
    return m_fonts.count(id) != 0 || SharedFonts().count(id) != 0;
}

HFONT CPaintManagerUI::GetFont(int id) const {
    // The window's own number hides a shared one: if both tables define 3, this window gets its
    // own 3 and other windows the shared one.
    auto own = m_fonts.find(id);
    if (own != m_fonts.end()) return own->second.font.get();
    auto shared = SharedFonts().find(id);
    if (shared != SharedFonts().end()) return shared->second.font.get();
    return GetDefaultFont();
}

HFONT CPaintManagerUI::GetDefaultFont() const {
    // Order of choice: this window's default, the shared default, then a font made once from the
    // system GUI font. The stock object is the last resort if that creation fails.
    if (m_customDefault) return m_customDefault;
    if (SharedDefaultFont()) return SharedDefaultFont();
    if (!m_defaultFont) {
        LOGFONTW lf = {};
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        lf.lfCharSet = DEFAULT_CHARSET;
        m_defaultFont.reset(::CreateFontIndirectW(&lf));
    }
    return m_defaultFont ? m_defaultFont.get() : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

void CPaintManagerUI::Invalidate(const RECT& rc) {
    if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, &rc, FALSE);
}

void CPaintManagerUI::NeedUpdate() {
    // Controls may ask for an update while they are being placed. Accepting that would leave the
    // flag set after every layout and invalidate the window again, so that painting never came to
    // rest.
    if (g_inLayout) return;
    m_bUpdateNeeded = true;
    if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::UpdateLayout() {
    if (!m_pRoot) return;
    RECT client = {0, 0, 0, 0};
    // Without a window the initial size stands in, which lets RenderToPixels lay out and draw a
    // tree that is not on screen.
    if (m_hWndPaint) ::GetClientRect(m_hWndPaint, &client);
    else client = {0, 0, m_szInitWindowSize.cx, m_szInitWindowSize.cy};
    const RECT& now = m_pRoot->GetPos();
    // A changed client size is enough to trigger a layout, even if nobody called NeedUpdate. With
    // the flag clear and the root already at 0,0,800,600 in an 800 by 600 client area, nothing is
    // done.
    if (!m_bUpdateNeeded && ::EqualRect(&now, &client)) return;
    m_bUpdateNeeded = false;
    g_inLayout = true;
    m_pRoot->SetPos(client);
    g_inLayout = false;
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
    if (control == m_pFocus) return;
    CControlUI* old = m_pFocus;
    // The pointer changes before either event is sent, so a handler that calls GetFocus already
    // sees the new control. This also makes a repeated SetFocus for that control return at once.
    m_pFocus = control;
    if (old) {
        TEventUI ev;
        ev.Type = UIEVENT_KILLFOCUS;
        // The control losing focus is told which one gains it; this is null when the focus is just
        // cleared.
        ev.pSender = control;
        ev.dwTimestamp = ::GetTickCount();
        old->Event(ev);
    }
    if (control) {
        TEventUI ev;
        ev.Type = UIEVENT_SETFOCUS;
        ev.pSender = control;
        ev.dwTimestamp = ::GetTickCount();
        control->Event(ev);
    }
}

void CPaintManagerUI::ReapObjects(CControlUI* control) {
    // These three are raw pointers into the tree. One left behind for a destroyed control would be
    // used by the next key or mouse message.
    if (m_pFocus == control) m_pFocus = nullptr;
    if (m_pEventHover == control) m_pEventHover = nullptr;
    if (m_pEventClick == control) m_pEventClick = nullptr;
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) { return AddUnique(m_notifiers, notifier); }
bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) { return RemoveItem(m_notifiers, notifier); }
bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* filter) { return AddUnique(m_preFilters, filter); }
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* filter) { return RemoveItem(m_preFilters, filter); }

void CPaintManagerUI::SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam, LPARAM lParam) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = sender;
    msg.dwTimestamp = ::GetTickCount();
    DWORD pos = ::GetMessagePos();
    // The signed macros matter: on a monitor left of or above the primary one, screen coordinates
    // are negative, and LOWORD would turn -10 into 65526.
    msg.ptMouse = {GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    if (m_hWndPaint) ::ScreenToClient(m_hWndPaint, &msg.ptMouse);
    msg.wParam = wParam;
    msg.lParam = lParam;
    DispatchScope scope(this);
    std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* n : notifiers) {
        // A notifier may remove itself or another one while the copy is walked; one that is no
        // longer registered is skipped, as its object may be gone.
        if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) n->Notify(msg);
    }
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    DispatchScope scope(this);
    return RunFilters(m_preFilters, uMsg, wParam, lParam, lRes);
}

void CPaintManagerUI::SendMouse(CControlUI* control, int type, POINT pt, WPARAM wParam, LPARAM lParam) {
    // Callers pass the hover and click pointers unchecked; null simply means there is nobody to
    // tell.
    if (!control) return;
    TEventUI ev;
    ev.Type = type;
    ev.pSender = control;
    ev.dwTimestamp = ::GetTickCount();
    ev.ptMouse = pt;
    // Only the low word holds the key flags. For a wheel message with wParam 0x00780004 this gives
    // 0x0004 (Shift), and the control takes the distance, 120, from ev.wParam.
    ev.wKeyState = static_cast<WORD>(wParam);
    ev.wParam = wParam;
    ev.lParam = lParam;
    control->Event(ev);
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    if (!m_hWndPaint) return false;
    DispatchScope scope(this);
    switch (uMsg) {
    case WM_ERASEBKGND:
        // Claims the background is erased. Paint covers the area from the off-screen bitmap, and a
        // separate erase before it would flicker.
        lRes = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWndPaint, &ps);
        if (dc) Paint(dc, ps.rcPaint);
        ::EndPaint(m_hWndPaint, &ps);
        lRes = 0;
        return true;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        ::GetClientRect(m_hWndPaint, &client);
        Paint(reinterpret_cast<HDC>(wParam), client);
        lRes = 0;
        return true;
    }
    case WM_SIZE:
        NeedUpdate();
        // Mouse, size and key messages mostly return false even though the controls have seen
        // them, so that the window's own handling still runs.
        return false;
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, lParam);
        return false;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        OnButtonDown(uMsg, wParam, lParam);
        return false;
    case WM_LBUTTONUP:
        EndClick(UIEVENT_BUTTONUP, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, wParam, lParam);
        return false;
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
        // Losing the capture to ourselves is no cancel.
        if (uMsg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) == m_hWndPaint) return false;
        EndClick(UIEVENT_CANCELMODE, {-1, -1}, 0, 0);
        return false;
    case WM_MOUSEWHEEL:
        return OnMouseWheel(wParam, lParam, lRes);
    case WM_SETCURSOR:
        return OnSetCursor(lParam, lRes);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        SendKey(uMsg, wParam, lParam);
        return false;
    default:
        return false;
    }
}

// The control under a client point, when it belongs to this manager.
CControlUI* CPaintManagerUI::OwnControlAt(POINT pt) {
    CControlUI* hit = FindControl(pt);
    // A control that belongs to another manager counts as no hit, so it gets no events from this
    // one.
    return hit && hit->GetManager() == this ? hit : nullptr;
}

void CPaintManagerUI::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    // A TrackMouseEvent request is used up by the WM_MOUSELEAVE it produces. OnMouseLeave
    // therefore clears the flag, and the first move after re-entry asks again.
    if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, m_hWndPaint, 0};
        m_bMouseTracking = ::TrackMouseEvent(&tme) != FALSE;
    }
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    CControlUI* hit = OwnControlAt(pt);
    if (hit != m_pEventHover) {
        CControlUI* old = m_pEventHover;
        // Updated before the leave and enter events, so that GetHot is already right inside their
        // handlers.
        m_pEventHover = hit;
        SendMouse(old, UIEVENT_MOUSELEAVE, pt, wParam, lParam);
        SendMouse(hit, UIEVENT_MOUSEENTER, pt, wParam, lParam);
    }
    // While a button is held, its control follows the mouse wherever it goes.
    SendMouse(m_pEventClick ? m_pEventClick : hit, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
}

void CPaintManagerUI::OnMouseLeave() {
    m_bMouseTracking = false;
    if (m_pEventClick) return;  // captured: the button keeps its state until release
    CControlUI* old = m_pEventHover;
    m_pEventHover = nullptr;
    SendMouse(old, UIEVENT_MOUSELEAVE, {-1, -1}, 0, 0);
}

void CPaintManagerUI::OnButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    ::SetFocus(m_hWndPaint);
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    CControlUI* hit = OwnControlAt(pt);
    // A press on empty space or a disabled control takes no capture and leaves m_pEventClick
    // alone, so the matching release reaches no control.
    if (!hit || !hit->IsEnabled()) return;
    // From here until EndClick this control receives the moves and the release, even outside its
    // rectangle; the capture set below keeps those messages coming when the mouse leaves the
    // window.
    m_pEventClick = hit;
    hit->SetFocus();
    ::SetCapture(m_hWndPaint);
    SendMouse(hit, uMsg == WM_LBUTTONDBLCLK ? UIEVENT_DBLCLICK : UIEVENT_BUTTONDOWN, pt, wParam, lParam);
}

void CPaintManagerUI::EndClick(int type, POINT pt, WPARAM wParam, LPARAM lParam) {
    CControlUI* target = m_pEventClick;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once and so re-enters
    // EndClick with a cancel. That inner call finds null and sends nothing, and the control gets
    // the button-up alone.
    m_pEventClick = nullptr;
    if (type == UIEVENT_BUTTONUP && ::GetCapture() == m_hWndPaint) ::ReleaseCapture();
    SendMouse(target, type, pt, wParam, lParam);
}

bool CPaintManagerUI::OnMouseWheel(WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates, so they are
    // converted before the hit test.
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWndPaint, &pt);
    CControlUI* hit = OwnControlAt(pt);
    if (!hit) return false;
    SendMouse(hit, UIEVENT_SCROLLWHEEL, pt, wParam, lParam);
    lRes = 0;
    return true;
}

bool CPaintManagerUI::OnSetCursor(LPARAM lParam, LRESULT& lRes) {
    // Over borders and the caption the system picks the cursor, such as the sizing arrows.
    if (LOWORD(lParam) != HTCLIENT) return false;
    POINT pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWndPaint, &pt);
    CControlUI* hit = OwnControlAt(pt);
    if (!hit) return false;
    TEventUI ev;
    ev.Type = UIEVENT_SETCURSOR;
    ev.pSender = hit;
    ev.ptMouse = pt;
    ev.dwTimestamp = ::GetTickCount();
    hit->Event(ev);
    // A control that sets no cursor leaves bHandled unset, and the message goes on to default
    // processing, which sets the window's cursor.
    if (!ev.bHandled) return false;
    lRes = TRUE;
    return true;
}

void CPaintManagerUI::SendKey(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Without a focused control, keys go to no control at all; there is no fallback to the root.
    if (!m_pFocus) return;
    TEventUI ev;
    ev.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR;
    ev.pSender = m_pFocus;
    // A virtual key code for key down and up, but a UTF-16 unit for WM_CHAR; controls must look at
    // the type first.
    ev.chKey = static_cast<WCHAR>(wParam);
    ev.wKeyState = KeyState();
    ev.wParam = wParam;
    ev.lParam = lParam;
    ev.dwTimestamp = ::GetTickCount();
    m_pFocus->Event(ev);
}

void CPaintManagerUI::PaintTree(HDC dc, const RECT& rcPaint) {
    if (!m_pRoot) return;
    // The clip region is narrowed only for this tree, so the DC state is saved around it.
    zk::SavedDc saved(dc);
    ::IntersectClipRect(dc, rcPaint.left, rcPaint.top, rcPaint.right, rcPaint.bottom);
    m_pRoot->DoPaint(dc, rcPaint);
}

void CPaintManagerUI::Paint(HDC target, const RECT& rcPaint) {
    // Layout must come first, as the controls draw at the positions it gives them.
    UpdateLayout();
    RECT client;
    ::GetClientRect(m_hWndPaint, &client);
    int w = client.right - client.left, h = client.bottom - client.top;
    if (w <= 0 || h <= 0 || !m_pRoot) return;
    // The bitmap is kept between paints and remade only when the client size changes. If creation
    // fails the handle is null, so the next paint tries again although the size matches.
    if (!m_offscreen || m_offscreenSize.cx != w || m_offscreenSize.cy != h) {
        void* bits = nullptr;
        m_offscreen.reset(CreateDib32(target, w, h, &bits));
        m_offscreenSize = {w, h};
        if (!m_offscreen) return;
    }
    zk::MemoryDc mem(::CreateCompatibleDC(target));
    if (!mem) return;
    // Declared after the memory DC and so destroyed before it: the bitmap is deselected while the
    // DC still exists.
    zk::SelectObjectScope select(mem.get(), m_offscreen.get());
    PaintTree(mem.get(), rcPaint);
    ::BitBlt(target, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left, rcPaint.bottom - rcPaint.top, mem.get(),
             rcPaint.left, rcPaint.top, SRCCOPY);
}

bool CPaintManagerUI::RenderToPixels(std::vector<std::uint32_t>& pixels, int& width, int& height) {
    UpdateLayout();
    if (!m_pRoot) return false;
    RECT rc = m_pRoot->GetPos();
    // UpdateLayout places the root at 0,0, so its right and bottom edges are the width and height.
    width = rc.right;
    height = rc.bottom;
    if (width <= 0 || height <= 0) return false;
    void* bits = nullptr;
    zk::BitmapHandle dib(CreateDib32(nullptr, width, height, &bits));
    if (!dib || !bits) return false;
    {
        zk::MemoryDc mem(::CreateCompatibleDC(nullptr));
        if (!mem) return false;
        zk::SelectObjectScope select(mem.get(), dib.get());
        RECT all = {0, 0, width, height};
        PaintTree(mem.get(), all);
        ::GdiFlush();
    }
    // The pixels are read only after the block above has flushed GDI's batched drawing, which may
    // otherwise not have reached the bits yet.
    const std::uint32_t* p = static_cast<const std::uint32_t*>(bits);
    // At 32 bits a row needs no padding, so width times height pixels lie in one run; 100 by 50
    // copies 5000 values.
    pixels.assign(p, p + static_cast<std::size_t>(width) * height);
    return true;
}

}  // namespace zkui
