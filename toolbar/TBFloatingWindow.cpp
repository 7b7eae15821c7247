/*
 * The floating form that carries one dockable window while it floats. It draws its own non-client
 * frame (border, small caption, close button) and answers hit tests with the private codes.
 * Sizing, moving, double-clicks and close clicks are handed back to the hosted window.
 * AttachWindow binds the hosted window and the owner form, and free notification clears the owner
 * link if that form goes first. The form shows only while both its showing state and the wanted
 * flag hold. Clicks and activation are steered back to the owner form.
 */
#include "toolbar/TBFloatingWindow.h"

#include <cstdio>
#include <optional>

#include "platform/ScopeGuards.h"
#include "platform/SysUtils.h"
#include "toolbar/TBCommon.h"
#include "toolbar/TBDockableWindow.h"

SF_IMPLEMENT_COMPONENT(TTBFloatingWindowParent, TCustomForm)

namespace {

using TDrawCaptionTempW = BOOL(WINAPI*)(HWND, HDC, const RECT*, HFONT, HICON, LPCWSTR, UINT);

// Not declared by every set of headers; bound by name.
TDrawCaptionTempW DrawCaptionTempEntry()
{
    // Resolved once, on the first call; the entry stays null when user32 exports no such function,
    // and DrawNCArea then fills the caption and draws its text itself.
    static TDrawCaptionTempW entry = reinterpret_cast<TDrawCaptionTempW>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "DrawCaptionTempW")));
    return entry;
}

bool GradientCaptionsOn()
{
    BOOL on = FALSE;
    // Counts as off both when the setting is off and when the query itself fails.
    return SystemParametersInfoA(SPI_GETGRADIENTCAPTIONS, 0, &on, 0) && on;
}

// Asks DrawCaptionTemp for a gradient caption; DrawNCArea adds it only while the system setting is
// on.
constexpr UINT DC_GRADIENT_FLAG = 0x0020;

// Walks the whole owner chain, not just the direct owner, so a window owned by a window that the
// owner owns counts as well.
bool OwnedBy(HWND wnd, HWND owner)
{
    for (HWND w = GetWindow(wnd, GW_OWNER); w; w = GetWindow(w, GW_OWNER))
        if (w == owner)
            return true;
    return false;
}

// The window to insert wnd after (below) so that it stands just above the highest of its owner
// and the windows the owner owns; HWND_TOP when nothing but topmost windows lie above that.
HWND InsertAfterForOwnerChain(HWND wnd)
{
    // An unowned window has no chain to stand above and goes straight to the top.
    HWND owner = GetWindow(wnd, GW_OWNER);
    if (!owner)
        return HWND_TOP;
    HWND above = HWND_TOP;
    // Walks the top-level windows from the top of the z-order down. Example: with T (topmost), A,
    // O (the owner), `above` is A when O is reached, so wnd lands between A and O; with only T
    // above O it stays HWND_TOP.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        // The window's own current place must not count as a neighbour.
        if (w == wnd)
            continue;
        if (w == owner || OwnedBy(w, owner))
            return above;
        above = (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) ? HWND_TOP : w;
    }
    // None of the owner's windows was found in the z-order walk.
    return HWND_TOP;
}

} // namespace

TTBFloatingWindowParent::TTBFloatingWindowParent(TComponent* owner) : TCustomForm(owner)
{
}

void TTBFloatingWindowParent::BeforeDestruction()
{
    // Marks the form as being destroyed before the hosted window is detached from it.
    Destroying();
    // The window it carried has gone elsewhere by now; never take it down with the form.
    if (FHostedWindow && FHostedWindow->GetParent() == this)
        FHostedWindow->SetParent(nullptr);
    FHostedWindow = nullptr;
    // Drops the free-notification link so the owner form cannot notify a form that is gone.
    if (FOwnerForm)
        FOwnerForm->RemoveFreeNotification(this);
    FOwnerForm = nullptr;
    TCustomForm::BeforeDestruction();
}

void TTBFloatingWindowParent::AttachWindow(TTBCustomDockableWindow* window, TCustomForm* ownerForm)
{
    // Throws before any field is set, so a failed attach leaves the form unbound.
    if (!ownerForm)
        throw EInvalidOperation("Control '" + window->GetName() + "' has no parent window");
    FHostedWindow = window;
    FOwnerForm = ownerForm;
    // Lets Notification clear FOwnerForm if the owner form is freed before this form.
    ownerForm->FreeNotification(this);
    char name[64];
    // Eight hex digits from the low 32 bits of the object address; forms whose addresses differ
    // there get different names.
    std::snprintf(name, sizeof(name), "NBFloatingWindowParent_%.8x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu));
    SetName(name);
    FCaption = window->GetCaption();
    SetText(WideToAnsi(FCaption));
    SetBorderStyle(bsToolWindow);
    // Outer size is the hosted window plus the floating non-client size, at the form's current
    // left and top; e.g. a 100 x 40 window with a non-client size of 6 x 21 gives 106 x 61.
    SIZE nc = window->FloatingNCSize();
    SetBounds(FLeft, FTop, window->GetWidth() + nc.cx, window->GetHeight() + nc.cy);
    SetShowHint(true);
    SetVisible(true);
}

void TTBFloatingWindowParent::DetachWindow()
{
    // Only the hosted window is forgotten; the owner form link and its free notification stay
    // until destruction.
    FHostedWindow = nullptr;
}

void TTBFloatingWindowParent::Notification(TComponent* component, TOperation operation)
{
    TCustomForm::Notification(component, operation);
    // With the pointer cleared, the Escape, WM_CLOSE and activation handlers skip the owner form.
    if (operation == TOperation::opRemove && component == FOwnerForm)
        FOwnerForm = nullptr;
}

void TTBFloatingWindowParent::CreateParams(TCreateParams& params)
{
    TCustomForm::CreateParams(params);
    // Replaces the inherited style with a bare popup with a thin border, keeping only the
    // WS_DISABLED bit.
    params.Style = WS_POPUP | WS_BORDER | WS_CLIPCHILDREN | (params.Style & WS_DISABLED);
    // Read when the handle is created, so the thick frame follows the hosted window's Resizable as
    // it was then.
    if (FHostedWindow && FHostedWindow->GetResizable())
        params.Style |= WS_THICKFRAME;
    params.ExStyle = WS_EX_TOOLWINDOW;
    // Without the redraw flags a resize does not repaint the whole form.
    params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TTBFloatingWindowParent::SetCaption(const std::wstring& value)
{
    // An unchanged caption causes no text change and no redraw.
    if (value == FCaption)
        return;
    FCaption = value;
    // The window's text is its caption too, for the task switcher and accessibility tools.
    SetText(WideToAnsi(value));
    RedrawNCArea(frpCaption);
}

void TTBFloatingWindowParent::SetShowWanted(bool value)
{
    FShowWanted = value;
    ApplyShowState();
}

void TTBFloatingWindowParent::ApplyShowState()
{
    // Without a handle the wish is only stored; a later call, such as the one on
    // CM_SHOWINGCHANGED, applies it.
    if (!FHandle)
        return;
    // Hidden when either the form is not showing or the wish is off; the hide keeps the z-order
    // and the active window.
    if (!FShowing || !FShowWanted) {
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                     SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW);
        return;
    }
    // Shown again, the form goes just above its owner's windows, as a new window of the owner
    // would, not back under the ones the owner showed while it was hidden.
    SetWindowPos(FHandle, InsertAfterForOwnerChain(FHandle), 0, 0, 0, 0,
                 SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void TTBFloatingWindowParent::RestoreAboveOwner()
{
    // A topmost form stays above its owner whatever the owner does.
    if (!FHandle || !IsWindowVisible(FHandle) || (GetWindowLongPtrW(FHandle, GWL_EXSTYLE) & WS_EX_TOPMOST))
        return;
    HWND owner = GetWindow(FHandle, GW_OWNER);
    if (!owner)
        return;
    // Wine raises a window of its own stacking to the top of the screen when a window in it takes
    // the focus, the windows it owns included, and adopts that order only once the screen shows
    // it. Until then the order still has the form above its owner, and a move there would be
    // dropped as no move at all: from just under the owner the move back above it is carried out.
    constexpr UINT OrderOnly = SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;
    SetWindowPos(FHandle, owner, 0, 0, 0, 0, OrderOnly);
    SetWindowPos(FHandle, InsertAfterForOwnerChain(FHandle), 0, 0, 0, 0, OrderOnly);
}

// ---- geometry

SIZE TTBFloatingWindowParent::Border() const
{
    // The hosted window decides the border; without one there is none.
    return FHostedWindow ? FHostedWindow->QueryFloatingBorder() : SIZE{0, 0};
}

int TTBFloatingWindowParent::CaptionHeight() const
{
    // Zero when the caption is hidden or no window is hosted, so WM_NCCALCSIZE reserves no caption
    // strip then.
    return FHostedWindow && FHostedWindow->GetShowCaption() ? GetSystemMetrics(SM_CYSMCAPTION) : 0;
}

RECT TTBFloatingWindowParent::CaptionRect(bool minusCloseButton) const
{
    SIZE border = Border();
    int height = GetSystemMetrics(SM_CYSMCAPTION);
    int clientWidth = FWidth - 2 * border.cx;
    // Window coordinates, inside the border; the bottom stops one pixel short, leaving that row
    // for the separator line. Example: border 3, width 100, caption 15 gives {3,3,97,17}, and with
    // a close button right becomes 82.
    RECT r{border.cx, border.cy, border.cx + clientWidth, border.cy + height - 1};
    if (minusCloseButton && FHostedWindow && FHostedWindow->GetCloseButton())
        r.right -= height;
    return r;
}

RECT TTBFloatingWindowParent::CloseButtonRect() const
{
    RECT caption = CaptionRect(false);
    // A square one pixel smaller than the caption height, flush with the caption's top right;
    // continuing the example, {83,3,97,17}.
    int side = GetSystemMetrics(SM_CYSMCAPTION) - 1;
    return RECT{caption.right - side, caption.top, caption.right, caption.top + side};
}

LRESULT TTBFloatingWindowParent::HitTest(POINT p) const
{
    if (!FHandle)
        return HTNOWHERE;
    RECT window{};
    GetWindowRect(FHandle, &window);
    if (!::PtInRect(&window, p))
        return HTNOWHERE;
    POINT origin{0, 0};
    ::ClientToScreen(FHandle, &origin);
    RECT client{};
    ::GetClientRect(FHandle, &client);
    OffsetRect(&client, origin.x, origin.y);
    if (::PtInRect(&client, p))
        return HTCLIENT;
    if (!FHostedWindow)
        return HTBORDER;
    // Hit rectangles are all in window coordinates, so the screen point is moved there once.
    POINT local{p.x - window.left, p.y - window.top};
    if (FHostedWindow->GetShowCaption()) {
        RECT caption = CaptionRect(false);
        if (::PtInRect(&caption, local)) {
            RECT close = CloseButtonRect();
            if (FHostedWindow->GetCloseButton() && ::PtInRect(&close, local))
                return HT_TB2K_CLOSE;
            return HT_TB2K_CAPTION;
        }
    }
    // A fixed-size form reports only plain border, never a sizing edge.
    if (!FHostedWindow->GetResizable())
        return HTBORDER;
    SIZE border = Border();
    int width = window.right - window.left, height = window.bottom - window.top;
    bool left = local.x < border.cx, right = local.x >= width - border.cx;
    bool top = local.y < border.cy, bottom = local.y >= height - border.cy;
    if (FHostedWindow->SizeEdgeOptions & 1) {
        // The corner zone reaches caption height minus one plus the border along each edge; with
        // border 3 and caption 15 that is 17 pixels, so a top-border point at x = 10 gives
        // HTTOPLEFT.
        int corner = GetSystemMetrics(SM_CYSMCAPTION) - 1 + border.cx;
        bool nearLeft = local.x < corner, nearRight = local.x >= width - corner;
        bool nearTop = local.y < corner, nearBottom = local.y >= height - corner;
        if ((top && nearLeft) || (left && nearTop))
            return HTTOPLEFT;
        if ((top && nearRight) || (right && nearTop))
            return HTTOPRIGHT;
        if ((bottom && nearLeft) || (left && nearBottom))
            return HTBOTTOMLEFT;
        if ((bottom && nearRight) || (right && nearBottom))
            return HTBOTTOMRIGHT;
    }
    if (left)
        return HTLEFT;
    if (right)
        return HTRIGHT;
    if (top)
        return HTTOP;
    if (bottom)
        return HTBOTTOM;
    return HTBORDER;
}

// ---- painting

void TTBFloatingWindowParent::RedrawNCArea(uint8_t parts)
{
    // Nothing is drawn while the form has no handle or is hidden.
    if (!FHandle || !IsWindowVisible(FHandle))
        return;
    TWindowDC dc(FHandle, true);
    if (dc)
        DrawNCArea(dc.Get(), parts);
}

void TTBFloatingWindowParent::DrawNCArea(HDC dc, uint8_t parts)
{
    if (!FHandle || !FHostedWindow)
        return;
    // Restores the DC state, its clipping included, when the function returns.
    TSavedDC saved(dc);
    RECT r{}, client{};
    GetWindowFrame(FHandle, r, client);
    // Keeps the frame painting off the client area and the contents it holds.
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);

    if (parts & frpBorder) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        RECT band = r;
        // The raised edge takes two pixels; the rest of the border band is filled with the button
        // face colour, and the caption is drawn over it afterwards.
        InflateRect(&band, -2, -2);
        FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
    }
    if (FHostedWindow->GetShowCaption() && (parts & frpCaption)) {
        RECT caption = CaptionRect(true);
        UINT flags = DC_TEXT | DC_SMALLCAP;
        // The active look follows the hosted window's CaptionInactive flag, not the form's own
        // activation.
        if (!FHostedWindow->CaptionInactive)
            flags |= DC_ACTIVE;
        if (GradientCaptionsOn())
            flags |= DC_GRADIENT_FLAG;
        if (TDrawCaptionTempW draw = DrawCaptionTempEntry()) {
            draw(FHandle, dc, &caption, nullptr, nullptr, FCaption.c_str(), flags);
        } else {
            FillRect(dc, &caption, GetSysColorBrush(FHostedWindow->CaptionInactive ? COLOR_INACTIVECAPTION : COLOR_ACTIVECAPTION));
            DrawTextW(dc, FCaption.c_str(), -1, &caption, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
        // The one-pixel row left under the caption, spanning the full width, beneath the close
        // button too.
        RECT line{caption.left, caption.bottom, CaptionRect(false).right, caption.bottom + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_BTNFACE));
    }
    if (FHostedWindow->GetShowCaption() && FHostedWindow->GetCloseButton() && (parts & frpCloseButton)) {
        RECT close = CloseButtonRect();
        DrawFrameControl(dc, &close, DFC_CAPTION, DFCS_CAPTIONCLOSE | (FCloseButtonPressed ? DFCS_PUSHED : 0));
    }
}

// ---- messages

void TTBFloatingWindowParent::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case WM_NCCALCSIZE: {
        if (!FHostedWindow)
            break;
        // Shrinks the proposed rectangle by the border on every side and by the caption at the
        // top, then clamps it to zero width or height rather than letting it invert.
        auto* r = reinterpret_cast<RECT*>(m.LParam);
        SIZE border = Border();
        r->left += border.cx;
        r->right -= border.cx;
        r->top += border.cy + CaptionHeight();
        r->bottom -= border.cy;
        if (r->right < r->left)
            r->right = r->left;
        if (r->bottom < r->top)
            r->bottom = r->top;
        m.Result = 0;
        return;
    }
    case WM_NCHITTEST:
        // Coordinates are signed so that points on monitors left of or above the primary one stay
        // negative.
        m.Result = HitTest(POINT{static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam))});
        return;
    case WM_NCPAINT: {
        TWindowDC dc(FHandle, true);
        if (dc) {
            // The message's wParam holds the update region, which limits what the full redraw
            // touches.
            ClipToNCUpdate(FHandle, dc.Get(), reinterpret_cast<HRGN>(m.WParam));
            DrawNCArea(dc.Get(), frpAll);
        }
        m.Result = 0;
        return;
    }
    case WM_PRINT:
        AnswerPrintMessage(FHandle, m, [this](HWND, HDC dc) { DrawNCArea(dc, frpAll); });
        return;
    case WM_NCACTIVATE:
        // The frame is ours: nothing of the system's caption is drawn.
        RedrawNCArea(frpCaption);
        m.Result = TRUE;
        return;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(m.LParam);
        // Removes the system's track-size limits so the form can take any size.
        info->ptMinTrackSize = POINT{1, 1};
        info->ptMaxTrackSize = POINT{32767, 32767};
        m.Result = 0;
        return;
    }
    case CM_SHOWINGCHANGED:
        ApplyShowState();
        return;
    case CM_DIALOGKEY:
        // Plain Escape hands the focus back to the owner form; result 1 marks the key as handled.
        if (m.WParam == VK_ESCAPE && GetCurrentShiftState() == 0 && FOwnerForm) {
            FOwnerForm->SetFocus();
            m.Result = 1;
            return;
        }
        break;
    case CM_TEXTCHANGED:
        RedrawNCArea(frpCaption);
        return;
    case WM_NCLBUTTONDOWN:
        WMNCLButtonDown(m);
        return;
    case WM_NCLBUTTONDBLCLK:
        if (m.WParam == static_cast<WPARAM>(HT_TB2K_CAPTION) && FHostedWindow) {
            FHostedWindow->DoubleClick();
            return;
        }
        break;
    case WM_NCRBUTTONUP:
        if (FHostedWindow && FHostedWindow->HandleAllocated()) {
            // A right-button release on the frame becomes a context-menu request to the hosted
            // window, with its own handle and the screen point.
            SendMessageA(FHostedWindow->GetWindowHandle(), WM_CONTEXTMENU,
                         reinterpret_cast<WPARAM>(FHostedWindow->GetWindowHandle()), m.LParam);
            return;
        }
        break;
    case WM_CLOSE:
        // Alt+F4 on a floating window means the form it belongs to.
        if (FOwnerForm && FOwnerForm->HandleAllocated())
            PostMessageA(FOwnerForm->GetWindowHandle(), WM_CLOSE, 0, 0);
        // The inherited handler never sees WM_CLOSE, so the floating form itself is not closed
        // this way.
        return;
    case WM_ACTIVATE:
        WMActivate(m);
        return;
    case WM_MOUSEACTIVATE:
        WMMouseActivate(m);
        return;
    case WM_MOVE:
        // The inherited handler runs first; then the hosted window's OnMove fires with the hosted
        // window as sender.
        TCustomForm::Dispatch(m);
        if (FHostedWindow)
            FHostedWindow->OnMove(FHostedWindow);
        return;
    default:
        break;
    }
    TCustomForm::Dispatch(m);
}

void TTBFloatingWindowParent::WMActivate(TMessage& m)
{
    bool active = LOWORD(m.WParam) != WA_INACTIVE;
    HWND ownerWnd = FOwnerForm && FOwnerForm->HandleAllocated() ? FOwnerForm->GetWindowHandle() : nullptr;
    // The form the window belongs to keeps an active caption.
    if (ownerWnd)
        SendMessageA(ownerWnd, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
    if (!active)
        return;
    // Activated while invisible, the form passes activation to another window of the thread;
    // otherwise the owner is made active unless it is the window that lParam names as the one
    // losing activation.
    if (!IsWindowVisible(FHandle))
        ActivateFirstThreadWindow(FHandle);
    else if (ownerWnd && ownerWnd != reinterpret_cast<HWND>(m.LParam))
        SetActiveWindow(ownerWnd);
}

void TTBFloatingWindowParent::WMMouseActivate(TMessage& m)
{
    // A click raises the form to the top but never activates it.
    m.Result = MA_NOACTIVATE;
    SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    if (!FHostedWindow || FHostedWindow->GetFloatingMode() != fmOnTopOfParentForm || !FHostedWindow->GetActivateParent())
        return;
    if (GetActiveWindow() == FHandle || !FOwnerForm || !FOwnerForm->HandleAllocated())
        return;
    SetActiveWindow(FOwnerForm->GetWindowHandle());
}

void TTBFloatingWindowParent::WMNCLButtonDown(TMessage& m)
{
    // Held in a local because the loops below may dock the window and let this form go.
    TTBCustomDockableWindow* window = FHostedWindow;
    LRESULT code = static_cast<LRESULT>(m.WParam);
    POINT p{static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam))};
    // The hit codes run from HTLEFT to HTBOTTOMRIGHT in the same order as the edge numbers, so
    // HTTOPLEFT minus HTLEFT gives edge 3.
    if (code >= HTLEFT && code <= HTBOTTOMRIGHT) {
        // From where the button went down: a busy window starts the loop late, and measuring
        // from the cursor by then would lose what the pointer moved meanwhile.
        if (window && window->GetResizable())
            window->BeginSizing(static_cast<int>(code - HTLEFT), p);
        return;
    }
    if (code == HT_TB2K_CLOSE) {
        TrackCloseButton();
        return;
    }
    if (code == HT_TB2K_CAPTION) {
        // The loop may dock the window and let this form go: nothing of it is touched afterwards.
        if (window)
            window->BeginMoving(p);
        return;
    }
    // Other codes, such as plain border, go to the inherited handler.
    TCustomForm::Dispatch(m);
}

void TTBFloatingWindowParent::TrackCloseButton()
{
    HWND wnd = FHandle;
    // The token expires if the form is destroyed while the press is being tracked.
    std::weak_ptr<int> alive = LifeToken();
    auto over = [this, wnd] {
        POINT p{};
        GetCursorPos(&p);
        RECT window{};
        GetWindowRect(wnd, &window);
        RECT close = CloseButtonRect();
        // The cursor is moved into window coordinates to match CloseButtonRect.
        return ::PtInRect(&close, POINT{p.x - window.left, p.y - window.top}) != FALSE;
    };
    auto showPressed = [this](bool pressed) {
        FCloseButtonPressed = pressed;
        RedrawNCArea(frpCloseButton);
    };
    bool released = TrackButtonPress(wnd, alive, over, showPressed);
    // A form destroyed during the loop must not be touched again.
    if (alive.expired())
        return;
    // The unpressed look comes back before Close, which may hide the window.
    showPressed(false);
    if (released && FHostedWindow)
        FHostedWindow->Close();
}
