/*
 * Implements a toolbar-like control that can sit in a dock, float inside its own floating form, or
 * stay on a plain form, and moves between these states through one reparenting transaction.
 * SetParent routes each change of parent through SetParentTransaction. That transaction suspends
 * arrangement, dock layout and move notifications, updates the dock lists and the thread's
 * floating-window list, and then raises the change events, checking a life token because handlers
 * may free the control. All floating windows of a thread share one list and register a window
 * hook; activation, app-activation, show/hide and focus messages refresh their visibility, topmost
 * state and caption look. When docked, the control measures, paints and hit-tests its own frame
 * with drag grips and an optional close button, and tracks button presses in a modal message loop.
 * Properties stream by name, and dock references read from a stream are resolved in Loaded.
 */
#include "toolbar/TBDockableWindow.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/Filer.h"
#include "platform/ScopeGuards.h"
#include "platform/SysUtils.h"
#include "toolbar/TBCommon.h"
#include "toolbar/TBFloatingWindow.h"
#include "toolbar/TBPopup.h"

SF_IMPLEMENT_ABSTRACT(TTBCustomDockableWindow, TCustomControl)

namespace {

// Floating windows of this thread, for the activation hooks.
thread_local std::vector<TTBCustomDockableWindow*>* tFloatingWindows = nullptr;
// While a WM_ACTIVATEAPP is being sent the system has not settled who is active: the message says.
thread_local int tAppActiveOverride = -1;

// Drag handle length by [close button when docked][handle style].
constexpr int DragHandleSizes[2][3] = {{9, 0, 6}, {14, 14, 14}};

// Calls `visit` for each floating window of the thread that is still floating when its turn comes:
// what a visit does (the events it raises) may free another floating window.
template <typename TVisit>
void ForEachFloatingWindow(TVisit visit)
{
    if (!tFloatingWindows)
        return;
    // The copy keeps the loop valid when a visit adds or removes entries, or deletes the live
    // list.
    const std::vector<TTBCustomDockableWindow*> windows = *tFloatingWindows;
    for (TTBCustomDockableWindow* w : windows) {
        // The live list may be gone (the last window stopped floating) or may no longer hold w,
        // which may then be freed memory; such entries are skipped before they are touched.
        if (!tFloatingWindows ||
            std::find(tFloatingWindows->begin(), tFloatingWindows->end(), w) == tFloatingWindows->end())
            continue;
        visit(w);
    }
}

bool ApplicationActive()
{
    // Inside a WM_ACTIVATEAPP hook, the override gives the incoming state.
    if (tAppActiveOverride >= 0)
        return tAppActiveOverride != 0;
    return IsAppActive();
}

// Stream identifiers indexed by enum value: reading casts the found index straight to the enum, so
// each table's order must match its enum.
const char* const DockModeNames[] = {"dmCanFloat", "dmCannotFloat", "dmCannotFloatOrChangeDocks"};
const char* const DragHandleNames[] = {"dhDouble", "dhNone", "dhSingle"};
const char* const FloatingModeNames[] = {"fmOnTopOfParentForm", "fmOnTopOfAllForms"};
const char* const DockPositionNames[] = {"dpTop", "dpBottom", "dpLeft", "dpRight"};

// Stores a new value; false when it is the one held already.
template <class T>
bool Change(T& field, T value)
{
    // Lets setters skip their side effects (rearranging, redrawing) when the value does not
    // change.
    if (field == value)
        return false;
    field = value;
    return true;
}

template <size_t N>
int IndexOfName(const char* const (&names)[N], const std::string& name)
{
    // Linear, case-sensitive match; a name not in the table, e.g. "dpMiddle" in DockPositionNames,
    // gives -1.
    for (size_t i = 0; i < N; ++i)
        if (name == names[i])
            return static_cast<int>(i);
    return -1;
}

// The framework's popup menus take the activation for a moment; a floating caption ignores that.
bool IsFrameworkPopup(HWND wnd)
{
    // A null handle gives false without any lookup.
    return wnd && Is<TTBPopupWindow>(FindControl(wnd));
}

} // namespace

// Draws an 8x8 one-bit pattern in `color` at x,y: each byte of `rows` becomes one scan line of a
// monochrome bitmap, which is blitted with the brush selected.
void DrawMonochromeGlyph(HDC dc, int x, int y, int width, int height, const uint8_t (&rows)[8], COLORREF color)
{
    WORD bits[8];
    // CreateBitmap reads scan lines padded to WORD boundaries, so each row byte is widened to a
    // WORD.
    for (int i = 0; i < 8; ++i)
        bits[i] = rows[i];
    TGdiObject<HBITMAP> glyph(CreateBitmap(8, 8, 1, 1, bits));
    if (!glyph)
        return;
    TBitmapDC mem(dc, glyph.Get());
    TGdiObject<HBRUSH> brush(CreateSolidBrush(color));
    TSelectGuard selBrush(dc, brush.Get());
    TSavedDC saved(dc);
    // With a monochrome source, the text and background colours fix how set and clear bits take
    // part in the raster operation.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    // Where the glyph is set the brush shows; elsewhere the destination stays.
    BitBlt(dc, x, y, width, height, mem.Get(), 0, 0, 0x00E20746);
}

namespace {

// Collects, in enumeration order, the first enabled visible thread window that is not topmost and
// the first one that is, skipping the window losing activation and the application's window.
struct TActivationSearch {
    HWND Leaving;
    HWND AppWindow;
    HWND Normal = nullptr;
    HWND Topmost = nullptr;
};

BOOL CALLBACK NoteActivationCandidate(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<TActivationSearch*>(param);
    if (wnd == s->Leaving || wnd == s->AppWindow || !IsWindowVisible(wnd) || !IsWindowEnabled(wnd))
        return TRUE;
    bool topmost = (GetWindowLongPtrW(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    // Only the first window of each kind is kept, so EnumThreadWindows's order decides which one
    // is chosen.
    if (!topmost && !s->Normal)
        s->Normal = wnd;
    if (topmost && !s->Topmost)
        s->Topmost = wnd;
    // Returning TRUE keeps the enumeration going over all thread windows.
    return TRUE;
}

} // namespace

// Hands activation to another window of this thread, preferring a normal window over a topmost
// one; if no window qualifies, nothing is activated.
void ActivateFirstThreadWindow(HWND leaving)
{
    TActivationSearch search{leaving, Application ? Application->GetHandle() : nullptr};
    EnumThreadWindows(GetCurrentThreadId(), NoteActivationCandidate, reinterpret_cast<LPARAM>(&search));
    if (HWND target = search.Normal ? search.Normal : search.Topmost)
        SetActiveWindow(target);
}

// Runs a modal message loop while `wnd` holds the mouse capture, showing the button pressed
// whenever `over` reports the cursor on it. Returns true only when the left button is released
// over it; Escape, loss of capture, WM_QUIT, or the owner being freed by a dispatched message all
// end with false.
bool TrackButtonPress(HWND wnd, const std::weak_ptr<int>& alive, const std::function<bool()>& over,
                      const std::function<void(bool)>& showPressed)
{
    TMouseCapture capture(wnd);
    bool pressed = true;
    showPressed(true);
    MSG msg{};
    while (GetCapture() == wnd) {
        // WM_QUIT gives 0 and an error gives -1; the quit message is posted again with wParam as
        // exit code, so the outer loop still sees it.
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        switch (msg.message) {
        case WM_LBUTTONUP:
            // The release is consumed here and not dispatched.
            return over();
        case WM_MOUSEMOVE:
            // Redraws only on a change of state: moving off the button flips pressed to false
            // once, not on every move.
            if (over() != pressed) {
                pressed = !pressed;
                showPressed(pressed);
            }
            continue;
        case WM_KEYDOWN:
            if (msg.wParam == VK_ESCAPE)
                return false;
            // Keys other than Escape are swallowed during the press.
            continue;
        default:
            // Other messages, paints and timers among them, are dispatched normally. A handler may
            // free the control, and the expired token stops the loop before `over` or
            // `showPressed` touch it again.
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (alive.expired())
                return false;
        }
    }
    // Capture was taken away, by another window or by a handler.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TTBCustomDockableWindow::TTBCustomDockableWindow(TComponent* owner) : TCustomControl(owner)
{
    // Accepts child controls and click events; the press is not captured automatically, because
    // MouseDown and the frame handlers run their own loops. The control is not marked opaque.
    FControlStyle = (FControlStyle | csAcceptsControls | csClickEvents | csSetCaption | csDoubleClicks) &
                    ~(csCaptureMouse | csOpaque);
    FColor = clBtnFace;
    FParentColor = false;
    // The brush follows the colour, so background erasing uses the button face.
    FBrush->SetColor(FColor);
}

TTBCustomDockableWindow::~TTBCustomDockableWindow() = default;

// Unhooks and unlists the window first, so that no hook or floating-window visit reaches it during
// teardown; then it leaves its current and remembered docks, and finally it releases its floating
// form.
void TTBCustomDockableWindow::BeforeDestruction()
{
    Destroying();
    if (FHookRegistered) {
        RemoveWindowHook(this, &TTBCustomDockableWindow::HookProc);
        FHookRegistered = false;
    }
    if (tFloatingWindows) {
        auto& list = *tFloatingWindows;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    if (FCurrentDock) {
        // The dock is told of the change first, as in the docking transaction, then drops the
        // window from its list.
        FCurrentDock->VisibilityChanged(this, true);
        FCurrentDock->UpdateDockList(false, this);
    }
    // SetLastDock also puts the window in the remembered dock's list, so that dock drops it too,
    // unless it already did as the current dock.
    if (FLastDock && FLastDock != FCurrentDock)
        FLastDock->UpdateDockList(false, this);
    if (FFloatForm) {
        // The base SetParent is called directly, so leaving the floating form runs no docking
        // transaction.
        if (FParent == FFloatForm.get())
            TCustomControl::SetParent(nullptr);
        ReleaseFloatForm();
    }
    TCustomControl::BeforeDestruction();
}

void TTBCustomDockableWindow::ReleaseFloatForm()
{
    // Ownership is given up first, so FFloatForm is already null while the form detaches and goes.
    TTBFloatingWindowParent* form = FFloatForm.release();
    if (!form)
        return;
    form->DetachWindow();
    // The form may be in the middle of one of its own handlers (a double-click on its caption
    // docks the window): it goes once the messages now queued are handled.
    if (form->HandleAllocated()) {
        ShowWindow(form->GetWindowHandle(), SW_HIDE);
        form->Release();
    } else {
        // Without a window there are no queued messages, so the form is freed at once.
        form->Free();
    }
}

void TTBCustomDockableWindow::CreateParams(TCreateParams& params)
{
    TCustomControl::CreateParams(params);
    // Without the redraw-on-resize class styles, a size change does not repaint the whole window.
    params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

// ---------------------------------------------------------------------------------------------
// Docking transaction

TTBDockType TTBCustomDockableWindow::DockTypeOf(bool floating, const TTBDock* dock)
{
    // Floating takes precedence over the dock: (true, someDock) gives dtFloating, and (false,
    // null) gives dtNotDocked.
    if (floating)
        return dtFloating;
    if (!dock)
        return dtNotDocked;
    return dock->IsLeftRight() ? dtLeftRight : dtTopBottom;
}

void TTBCustomDockableWindow::SetParent(TWinControl* parent)
{
    // An unchanged parent raises no events.
    if (parent == FParent)
        return;
    // During destruction the plain base reparenting is used, with no events and no dock
    // bookkeeping.
    if (HasState(csDestroying)) {
        TCustomControl::SetParent(parent);
        return;
    }
    SetParentTransaction(parent);
}

// Moves the window to a dock, a floating form or any other parent in one step: events first, then
// all bookkeeping with layout, bounds adjustment and move notifications suspended, then visibility
// and the closing events. Inside, the order matters. The old dock drops the window before the
// fields change, and the new dock adds it after reparenting. The floating list and hook are
// updated before the floating form is placed.
void TTBCustomDockableWindow::SetParentTransaction(TWinControl* parent)
{
    // A parent that is neither a dock nor a floating form, such as the owner form, gives a plain
    // undocked window.
    auto* newDock = dynamic_cast<TTBDock*>(parent);
    bool newFloating = parent && Is<TTBFloatingWindowParent>(parent);
    // Handlers raised below may free the control; the weak token then expires, and the method
    // stops without touching members.
    std::weak_ptr<int> alive = LifeToken();
    OnDockChanging(this, newFloating, newDock);
    OnRecreating(this);
    if (alive.expired())
        return;

    TTBDock* oldDock = FCurrentDock;
    // Kept only if the window floats in it now, so it can be released once the window has left it.
    TTBFloatingWindowParent* oldFloatForm = FFloating ? FFloatForm.get() : nullptr;
    {
        // The scopes count up on entry and back down in reverse order on exit. While HidingCount
        // is above zero, RefreshVisibility hides the floating form during the move.
        TCountScope moveNotify(FMoveNotifyDisabled);
        TCountScope hiding(HidingCount);
        // Hides the current floating form before the window leaves it.
        RefreshVisibility();
        std::optional<TUpdateScope<TTBDock>> oldDockUpdate, newDockUpdate;
        if (oldDock)
            oldDockUpdate.emplace(oldDock);
        // A window moving within the same dock updates that dock once.
        if (newDock && newDock != oldDock)
            newDockUpdate.emplace(newDock);
        // While BoundsUpdating is set, SetBounds skips the AdjustNewSize hook.
        TCountScope bounds(BoundsUpdating);
        TUpdateScope<TTBCustomDockableWindow> self(this);
        ShrunkLength = 0;

        if (oldDock) {
            oldDock->VisibilityChanged(this, true);
            // A floating window keeps its place in the order of the dock it remembers.
            bool keepsPlace = FUseLastDock && FLastDock == oldDock && !newDock;
            if (!keepsPlace)
                oldDock->UpdateDockList(false, this);
        }
        FCurrentDock = newDock;
        FFloating = newFloating;
        FDocked = newDock != nullptr;
        PlacedRow = -1;
        ReparentWindow(parent);
        // The old form is released only after the window has been reparented out of it.
        if (oldFloatForm && parent != oldFloatForm)
            ReleaseFloatForm();
        if (newDock) {
            // SetLastDock records the new dock here, because FDocked is already true.
            if (FUseLastDock)
                SetLastDock(newDock);
            newDock->UpdateDockList(true, this);
        }
        UpdateFloatingList();
        // Sizes the floating form from FFloatPoint and the window size plus the frame.
        if (FFloating)
            PlaceFloatForm();
        Arrange();
    }
    // Now outside the hiding count, so the new floating form can be shown if the visibility rules
    // allow.
    RefreshVisibility();
    if (alive.expired())
        return;
    // The events come last, once the window is fully in its new place and visible as it should be.
    OnMove(this);
    OnDockChanged(this);
    OnRecreated(this);
}

// Changes the parent while keeping the existing window handle, if there is one.
void TTBCustomDockableWindow::ReparentWindow(TWinControl* parent)
{
    // The focus leaves the window before it moves, so the old form does not keep a focused control
    // that now lives elsewhere.
    if (TCustomForm* form = GetParentForm(this))
        form->DefocusControl(this, true);
    HWND wnd = FHandle;
    // The window moves with its handle: recreating it would lose what the contents keep in it.
    TControl::SetParent(parent);
    // With no new parent the handle cannot stay, so it is destroyed.
    if (wnd && !parent) {
        DestroyHandle();
        return;
    }
    if (wnd) {
        ::SetParent(wnd, parent->GetHandle());
        // SWP_FRAMECHANGED makes the system ask again for the frame size, which WMNCCalcSize
        // computes differently when docked.
        SetWindowPos(wnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (FParent)
        UpdateControlState();
}

// Keeps the thread list and the hook registration in step with FFloating. A floating window is
// listed and hooked once; any other window is unlisted and unhooked, and the list is deleted when
// it becomes empty.
void TTBCustomDockableWindow::UpdateFloatingList()
{
    if (FFloating) {
        if (!tFloatingWindows)
            tFloatingWindows = new std::vector<TTBCustomDockableWindow*>;
        if (std::find(tFloatingWindows->begin(), tFloatingWindows->end(), this) == tFloatingWindows->end())
            tFloatingWindows->push_back(this);
        if (!FHookRegistered) {
            // Each floating window registers the same hook, and its handlers act on all floating
            // windows of the thread.
            AddWindowHook(this, &TTBCustomDockableWindow::HookProc,
                          HookKindSet(THookKind::hkActivate, THookKind::hkActivateApp, THookKind::hkWindowPosChanged,
                                      THookKind::hkDestroyWindow, THookKind::hkSetFocus));
            FHookRegistered = true;
        }
        return;
    }
    if (FHookRegistered) {
        RemoveWindowHook(this, &TTBCustomDockableWindow::HookProc);
        FHookRegistered = false;
    }
    if (!tFloatingWindows)
        return;
    auto& list = *tFloatingWindows;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty()) {
        delete tFloatingWindows;
        tFloatingWindows = nullptr;
    }
}

void TTBCustomDockableWindow::PlaceFloatForm()
{
    if (!FFloatForm)
        return;
    SIZE nc = FloatingNCSize();
    // The outer size is client plus frame: a 100x30 window with 3-pixel borders and a 15-pixel
    // caption gives a 106x51 form.
    FFloatForm->SetBounds(FFloatPoint.x, FFloatPoint.y, FWidth + nc.cx, FHeight + nc.cy);
}

// Looks in this order: the floating form's owner, the form holding the window, the forms holding
// the last dock and then the default dock, and finally the owner component if it is a form. Gives
// null when none of these applies.
TCustomForm* TTBCustomDockableWindow::FindOwnerForm() const
{
    if (FFloating && FFloatForm)
        return FFloatForm->GetOwnerForm();
    if (TCustomForm* form = GetParentForm(this))
        return form;
    for (TTBDock* dock : {FLastDock, FDefaultDock})
        if (dock)
            if (TCustomForm* form = GetParentForm(dock))
                return form;
    return dynamic_cast<TCustomForm*>(GetOwner());
}

TCustomForm* TTBCustomDockableWindow::GetOwnerForm() const
{
    return FindOwnerForm();
}

void TTBCustomDockableWindow::SetFloating(bool value)
{
    if (value == FFloating)
        return;
    if (!value) {
        // Leaving the floating state places the window on the owner form.
        SetParent(FindOwnerForm());
        return;
    }
    TCustomForm* form = FindOwnerForm();
    // Floating needs a form to attach to.
    if (!form)
        throw EInvalidOperation("Control '" + GetName() + "' has no parent window");
    // An existing floating form is reused only if it belongs to the same form.
    if (!FFloatForm || FFloatForm->GetOwnerForm() != form) {
        ReleaseFloatForm();
        // The unique_ptr frees the new form if anything throws before release; FFloatForm takes
        // ownership only after the attachment has succeeded.
        std::unique_ptr<TObject, TObjectFree> created(CreateInstance(QueryFloatingParentClass(), nullptr));
        auto* floatForm = As<TTBFloatingWindowParent>(created.get());
        floatForm->AttachWindow(this, form);
        created.release();
        FFloatForm.reset(floatForm);
    }
    SetParent(FFloatForm.get());
}

void TTBCustomDockableWindow::SetCurrentDock(TTBDock* value)
{
    // Ignored while loading. Otherwise a null dock moves the window onto the owner form.
    if (HasState(csLoading) || value == FCurrentDock)
        return;
    if (value)
        SetParent(value);
    else
        SetParent(FindOwnerForm());
}

// ---------------------------------------------------------------------------------------------
// Arrangement and bounds

void TTBCustomDockableWindow::BeginUpdate()
{
    // Nested calls count up, and arrangement requested in the meantime waits for the last
    // EndUpdate.
    ++FArrangeDisabled;
}

void TTBCustomDockableWindow::EndUpdate()
{
    // For example, after two BeginUpdate calls and one Arrange request, the first EndUpdate leaves
    // 1 and does nothing; the second reaches 0 and arranges.
    if (--FArrangeDisabled == 0 && FArrangeNeeded)
        Arrange();
}

void TTBCustomDockableWindow::Arrange()
{
    // A request that cannot run now is remembered, so EndUpdate, or Loaded's call to Arrange,
    // performs it later.
    if (FArrangeDisabled > 0 || !FParent || HasState(csLoading) || HasState(csDestroying)) {
        FArrangeNeeded = true;
        return;
    }
    FArrangeNeeded = false;
    POINT size = ComputeArrangement(true, CurrentDockType(), FFloating, FCurrentDock);
    // A plain window with AutoResize off computes the arrangement but keeps its size.
    if (FAutoResize || FDocked || FFloating)
        ApplyArrangedSize(size);
}

void TTBCustomDockableWindow::ApplyArrangedSize(POINT size)
{
    // A docked window's size is decided by the dock's layout, not here.
    if (FDocked) {
        FCurrentDock->LayOutToolbars();
        return;
    }
    if (FFloating) {
        // The position does not matter for a floating window: SetBounds forces 0,0 and resizes the
        // floating form.
        SetBounds(0, 0, size.x, size.y);
        return;
    }
    SIZE nc = GetDockedNCAreaSize(nullptr);
    int width = size.x + nc.cx, height = size.y + nc.cy;
    // An edge anchored on both sides keeps the extent its anchors give it.
    if ((FAnchors & (akLeft | akRight)) == (akLeft | akRight))
        width = FWidth;
    if ((FAnchors & (akTop | akBottom)) == (akTop | akBottom))
        height = FHeight;
    SetBounds(FLeft, FTop, width, height);
}

// A floating window sits at the client origin of its form, and the form is resized to follow it.
void TTBCustomDockableWindow::SetBounds(int left, int top, int width, int height)
{
    bool floating = FFloating && FFloatForm;
    if (floating) {
        left = 0;
        top = 0;
    }
    // The AdjustNewSize hook may change a requested size, but only on a real size change and not
    // while BoundsUpdating is set.
    if (BoundsUpdating == 0 && (width != FWidth || height != FHeight))
        AdjustNewSize(width, height);
    TCustomControl::SetBounds(left, top, width, height);
    if (floating) {
        SIZE nc = FloatingNCSize();
        TTBFloatingWindowParent* form = FFloatForm.get();
        // Uses FWidth and FHeight after the base call, so the form gets the size that was actually
        // set; the form keeps its position.
        form->SetBounds(form->GetLeft(), form->GetTop(), FWidth + nc.cx, FHeight + nc.cy);
    }
}

// Gives the outer size the window would take in a given dock, or floating, without changing its
// state; floating adds no frame here, because that frame belongs to the floating form.
SIZE TTBCustomDockableWindow::SizeForState(TTBDock* dock, bool floating)
{
    POINT contents = ComputeArrangement(false, DockTypeOf(floating, dock), floating, dock);
    SIZE nc = floating ? SIZE{0, 0} : GetDockedNCAreaSize(dock);
    return SIZE{contents.x + nc.cx, contents.y + nc.cy};
}

bool TTBCustomDockableWindow::HasParent() const
{
    // A floating window's parent is its floating form, and it reports none.
    return !FFloating && TCustomControl::HasParent();
}

TComponent* TTBCustomDockableWindow::GetParentComponent() const
{
    // A floating window streams with its owner form, not with its floating form.
    return FFloating ? nullptr : TCustomControl::GetParentComponent();
}

// ---------------------------------------------------------------------------------------------
// Subclass hooks: base behaviour

int TTBCustomDockableWindow::DragHandleLength(const TTBDock* dock) const
{
    // No handle without a dock, or when the dock forbids dragging. With the close button on, every
    // style gives 14; with it off, dhDouble gives 9, dhNone 0 and dhSingle 6.
    if (!dock || !dock->GetAllowDrag())
        return 0;
    return DragHandleSizes[FCloseButtonWhenDocked ? 1 : 0][FDragHandleStyle];
}

SIZE TTBCustomDockableWindow::GetDockedNCAreaSize(const TTBDock* dock)
{
    if (!dock)
        return SIZE{0, 0};
    // Two pixels of frame on each side, as WMNCCalcSize removes, plus the handle: on top in
    // left/right docks, at the left in top/bottom docks. For example, a top dock with a dhSingle
    // handle and no close button gives {10, 4}.
    SIZE size{4, 4};
    int handle = DragHandleLength(dock);
    if (dock->IsLeftRight())
        size.cy += handle;
    else
        size.cx += handle;
    return size;
}

bool TTBCustomDockableWindow::AcceptsDock(TTBDock* dock)
{
    // FDockableTo is a bit set, and a dock counts only when its position's bit is set.
    return dock && (FDockableTo & DockPositionSet(dock->GetPosition())) != 0;
}

bool TTBCustomDockableWindow::HitTestContents(POINT clientPoint)
{
    // True when a visible, non-transparent child lies under the point; MouseDown hands such clicks
    // on instead of starting a drag.
    TControl* control = ControlAtPos(clientPoint, true, true);
    return control && control->GetVisible() && !IsChildControlTransparent(control);
}

RECT TTBCustomDockableWindow::DockedCloseButtonBounds(bool leftRight)
{
    // Window coordinates of the square close button, whose side is the handle length minus 3 (14
    // gives 11). In left/right docks it sits in the top handle and ends at the client's right
    // edge, since the client starts 2 pixels in; in top/bottom docks it sits at the top of the
    // left handle.
    int side = DragHandleLength(FCurrentDock) - 3;
    if (leftRight) {
        int x = GetClientWidth() + 2 - side;
        return RECT{x, 3, x + side, 3 + side};
    }
    return RECT{3, 2, 3 + side, 2 + side};
}

// Hooks for subclasses; these do nothing in the base class.
void TTBCustomDockableWindow::QueryMinShrinkSize(int&)
{
}

void TTBCustomDockableWindow::QueryMinMaxSize(int&, int&, int&, int&)
{
}

TTBShrinkMode TTBCustomDockableWindow::QueryShrinkMode()
{
    // The base window never shrinks.
    return tbsmNone;
}

void TTBCustomDockableWindow::AdjustNewSize(int&, int&)
{
}

SIZE TTBCustomDockableWindow::QueryFloatingBorder()
{
    // A resizable floating form gets the sizing frame; any other gets the thinner fixed frame.
    if (FResizable)
        return SIZE{GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME)};
    return SIZE{GetSystemMetrics(SM_CXFIXEDFRAME), GetSystemMetrics(SM_CYFIXEDFRAME)};
}

SIZE TTBCustomDockableWindow::FloatingNCSize()
{
    // Borders on both sides, plus the small caption height when the caption is shown.
    SIZE border = QueryFloatingBorder();
    SIZE size{border.cx * 2, border.cy * 2};
    if (FShowCaption)
        size.cy += GetSystemMetrics(SM_CYSMCAPTION);
    return size;
}

bool TTBCustomDockableWindow::IsChildControlTransparent(TControl*)
{
    return false;
}

TClass TTBCustomDockableWindow::QueryFloatingParentClass()
{
    return TTBFloatingWindowParent::StaticClass();
}

void TTBCustomDockableWindow::SizeStart(int)
{
}

void TTBCustomDockableWindow::SizeMove(RECT&, const RECT&)
{
}

void TTBCustomDockableWindow::LoadPosition(const TTBPositionData&)
{
}

void TTBCustomDockableWindow::StorePosition(const TTBPositionData&)
{
}

// ---------------------------------------------------------------------------------------------
// Closing, the double-click rule, screen fitting

void TTBCustomDockableWindow::Close()
{
    // OnCloseQuery can veto by clearing canClose. The window is hidden, not freed, and OnClose
    // follows only if the window survived.
    bool canClose = true;
    std::weak_ptr<int> alive = LifeToken();
    OnCloseQuery(this, canClose);
    if (!canClose || alive.expired())
        return;
    Hide();
    if (!alive.expired())
        OnClose(this);
}

bool TTBCustomDockableWindow::IsMovable() const
{
    // Dragging needs either a docked window in a dock that allows it, or a floating window.
    return (FDocked && FCurrentDock->GetAllowDrag()) || FFloating;
}

void TTBCustomDockableWindow::DoubleClick()
{
    // Docked: undocks to float at the current screen position, if double-click undocking is on and
    // the mode allows floating. Floating: docks back into the last dock, or failing that into the
    // default dock at row 0.
    if (FDocked) {
        if (!FDblClickUndock || FDockMode != dmCanFloat)
            return;
        // Without a handle the float point becomes 0,0, and FitToScreen then moves the form into
        // the work area.
        RECT r{};
        if (FHandle)
            GetWindowRect(FHandle, &r);
        FFloatPoint = POINT{r.left, r.top};
        SetFloating(true);
        FitToScreen(false);
        return;
    }
    if (!FFloating)
        return;
    // The last dock takes precedence over the default dock.
    if (FLastDock) {
        SetParent(FLastDock);
        return;
    }
    if (FDefaultDock) {
        FDockRow = 0;
        FDockPos = -8;
        SetParent(FDefaultDock);
    }
}

// Moves the floating form inside the work rectangle returned for its bounds, keeping its size.
// Right and bottom overflow are fixed first and left and top last, so a form larger than the area
// ends aligned top-left. For example, with work 0..1000, a form at x 950 with width 100 moves to
// 900.
void TTBCustomDockableWindow::FitToScreen(bool onlyIfFullyOffscreen)
{
    if (!FFloating || !FFloatForm)
        return;
    RECT r = FFloatForm->GetBoundsRect();
    RECT work = MonitorRectOfRect(r, true);
    RECT overlap{};
    // With onlyIfFullyOffscreen set, a form that overlaps the area at all stays where it is.
    if (onlyIfFullyOffscreen && ::IntersectRect(&overlap, &r, &work))
        return;
    int width = r.right - r.left, height = r.bottom - r.top;
    POINT p{r.left, r.top};
    if (p.x + width > work.right)
        p.x = work.right - width;
    if (p.y + height > work.bottom)
        p.y = work.bottom - height;
    if (p.x < work.left)
        p.x = work.left;
    if (p.y < work.top)
        p.y = work.top;
    SetFloatPoint(p);
}

void TTBCustomDockableWindow::SetFloatPoint(POINT value)
{
    // The point is kept even when the window is not floating; PlaceFloatForm uses it the next time
    // the window floats.
    FFloatPoint = value;
    if (FFloating && FFloatForm)
        FFloatForm->SetBounds(value.x, value.y, FFloatForm->GetWidth(), FFloatForm->GetHeight());
}

// ---------------------------------------------------------------------------------------------
// Visibility of floating windows

void TTBCustomDockableWindow::RefreshVisibility()
{
    // FRefreshing blocks re-entry, because showing or hiding the form raises messages whose hooks
    // call back here.
    if (!FFloating || !FFloatForm || FRefreshing)
        return;
    TFlagScope refreshing(FRefreshing);
    // Shown only if Visible, outside any docking transaction and not being destroyed.
    // HideWhenInactive also needs the application active, and the parent-form mode needs the owner
    // form visible and not minimized.
    bool show = FVisible && HidingCount == 0 && !HasState(csDestroying);
    if (show && FHideWhenInactive)
        show = ApplicationActive();
    TCustomForm* form = FFloatForm->GetOwnerForm();
    if (show && form && FFloatingMode == fmOnTopOfParentForm) {
        HWND formWnd = form->GetWindowHandle();
        show = formWnd && IsWindowVisible(formWnd) && !IsIconic(formWnd);
    }
    ApplyVisibility(show);
}

void TTBCustomDockableWindow::ApplyVisibility(bool show)
{
    TTBFloatingWindowParent* floatForm = FFloatForm.get();
    // Stops early only when the wanted state is unchanged and the form has a window.
    if (show == floatForm->GetShowWanted() && floatForm->HandleAllocated())
        return;
    HWND wnd = floatForm->GetHandle();
    if (show) {
        TCustomForm* form = floatForm->GetOwnerForm();
        HWND owner = form ? form->GetHandle() : (Application ? Application->GetHandle() : nullptr);
        // The owner is set before showing, so the form stays above the form it belongs to, or
        // above the application window when there is none.
        SetWindowLongPtrW(wnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    }
    // Read before hiding, because hiding changes which window is active.
    bool wasActive = GetActiveWindow() == wnd;
    floatForm->SetShowWanted(show);
    if (show)
        UpdateTopmost();
    else if (wasActive)
        ActivateFirstThreadWindow(wnd);
}

void TTBCustomDockableWindow::UpdateTopmost()
{
    if (!FFloatForm || !FFloatForm->HandleAllocated())
        return;
    HWND wnd = FFloatForm->GetWindowHandle();
    bool topmost = false;
    // fmOnTopOfAllForms makes the form topmost while the control is enabled; otherwise the form is
    // topmost only if its owner window is.
    if (FFloatingMode == fmOnTopOfAllForms) {
        topmost = FEnabled;
    } else if (HWND owner = GetWindow(wnd, GW_OWNER)) {
        topmost = (GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    }
    SetWindowPos(wnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

void TTBCustomDockableWindow::InvalidateFloatingCaption()
{
    if (FFloatForm)
        FFloatForm->RedrawNCArea(frpCaption);
}

void TTBCustomDockableWindow::RefreshAllFloating()
{
    ForEachFloatingWindow([](TTBCustomDockableWindow* w) {
        w->RefreshVisibility();
        w->UpdateCaptionState();
    });
}

// Decides whether the floating caption is drawn inactive, and repaints it only when that changes.
void TTBCustomDockableWindow::UpdateCaptionState()
{
    if (!FFloatForm)
        return;
    bool inactive = !ApplicationActive();
    if (!inactive && FFloatingMode == fmOnTopOfParentForm) {
        HWND active = GetActiveWindow();
        // A framework popup menu taking the activation leaves the caption as it is.
        if (IsFrameworkPopup(active))
            return;
        TCustomForm* form = FFloatForm->GetOwnerForm();
        HWND formWnd = form ? form->GetWindowHandle() : nullptr;
        // An active floating form stands for the form it belongs to.
        if (FFloatForm->HandleAllocated() && active == FFloatForm->GetWindowHandle())
            active = formWnd;
        // Active only when the active window is the owner form or one of its children, so any
        // other top-level window makes the caption inactive. In fmOnTopOfAllForms mode only the
        // application's activity counts.
        inactive = !formWnd || !(active == formWnd || IsChild(formWnd, active));
    }
    if (inactive == CaptionInactive)
        return;
    CaptionInactive = inactive;
    InvalidateFloatingCaption();
}

// Each case acts on all floating windows of the thread.
void TTBCustomDockableWindow::HookProc(THookKind kind, HWND wnd, WPARAM wParam, LPARAM lParam)
{
    switch (kind) {
    case THookKind::hkActivate:
        RefreshAllFloating();
        return;
    case THookKind::hkActivateApp: {
        // The override is restored on exit even if a handler throws, and the saved value covers
        // nested WM_ACTIVATEAPP messages.
        int saved = tAppActiveOverride;
        tAppActiveOverride = wParam != 0 ? 1 : 0;
        TScopeExit restore([saved] { tAppActiveOverride = saved; });
        RefreshAllFloating();
        return;
    }
    case THookKind::hkWindowPosChanged: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        // Only showing, hiding and frame changes matter; plain moves and sizes are ignored.
        if (!pos || !(pos->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED)))
            return;
        ForEachFloatingWindow([wnd](TTBCustomDockableWindow* w) {
            TCustomForm* form = w->FFloatForm ? w->FFloatForm->GetOwnerForm() : nullptr;
            HWND formWnd = form ? form->GetWindowHandle() : nullptr;
            // A floating window reacts when its owner form, or a window that contains that form,
            // was shown, hidden or reframed.
            if (formWnd && (formWnd == wnd || IsChild(wnd, formWnd)))
                w->RefreshVisibility();
        });
        return;
    }
    case THookKind::hkSetFocus:
        // A window that takes the focus may bring its form over the floating forms the form owns.
        RestoreFloatingAbove(GetAncestor(wnd, GA_ROOT));
        return;
    case THookKind::hkDestroyWindow:
        // A floating form outlives the window that owns it: it is handed to the application.
        if (!tFloatingWindows)
            return;
        // Each floating form owned by the destroyed window gets the application window as its
        // owner.
        for (TTBCustomDockableWindow* w : *tFloatingWindows) {
            if (!w->FFloatForm || !w->FFloatForm->HandleAllocated())
                continue;
            HWND floatWnd = w->FFloatForm->GetWindowHandle();
            if (GetWindow(floatWnd, GW_OWNER) == wnd)
                SetWindowLongPtrW(floatWnd, GWLP_HWNDPARENT,
                                  reinterpret_cast<LONG_PTR>(Application ? Application->GetHandle() : nullptr));
        }
        return;
    default:
        return;
    }
}

void TTBCustomDockableWindow::RestoreFloatingAbove(HWND owner)
{
    // A null root window does nothing.
    if (!owner)
        return;
    ForEachFloatingWindow([owner](TTBCustomDockableWindow* w) {
        TTBFloatingWindowParent* form = w->FFloatForm.get();
        // Only floating forms owned by that top-level window are brought back above it.
        if (form && form->HandleAllocated() && GetWindow(form->GetWindowHandle(), GW_OWNER) == owner)
            form->RestoreAboveOwner();
    });
}

// ---------------------------------------------------------------------------------------------
// Properties

void TTBCustomDockableWindow::SetAutoResize(bool value)
{
    // Turning it off does not resize; turning it on arranges at once.
    if (Change(FAutoResize, value) && value)
        Arrange();
}

void TTBCustomDockableWindow::RearrangeDock()
{
    // Placement setters take effect only while docked; otherwise the new values wait for the next
    // layout.
    if (FDocked)
        FCurrentDock->LayOutToolbars();
}

void TTBCustomDockableWindow::RecalcNCArea()
{
    // The frame size depends on the border, close button and handle style, and the dock lays out
    // again because the outer size changes.
    if (FHandle)
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RearrangeDock();
}

void TTBCustomDockableWindow::RedrawNC()
{
    // Repaints only the frame, for example when the close button's hot or pressed look changes.
    if (FHandle)
        RedrawWindow(FHandle, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
}

void TTBCustomDockableWindow::SetBorderStyle(TFormBorderStyle value)
{
    if (Change(FBorderStyle, value) && FDocked)
        RecalcNCArea();
}

void TTBCustomDockableWindow::SetCaption(const std::wstring& value)
{
    if (value == FCaption)
        return;
    FCaption = value;
    // The window text follows in the 8-bit form the class library keeps.
    TControl::SetText(WideToAnsi(value));
    Perform(CM_TEXTCHANGED);
    // The floating form's caption shows the wide text.
    if (FFloatForm)
        FFloatForm->SetCaption(value);
}

void TTBCustomDockableWindow::SetCloseButton(bool value)
{
    // This button appears only on the floating caption, so only that caption is repainted.
    if (Change(FCloseButton, value) && FFloatForm)
        FFloatForm->RedrawNCArea(frpCaption | frpCloseButton);
}

void TTBCustomDockableWindow::SetCloseButtonWhenDocked(bool value)
{
    if (Change(FCloseButtonWhenDocked, value) && FDocked)
        RecalcNCArea();
}

void TTBCustomDockableWindow::SetDefaultDock(TTBDock* value)
{
    if (value == FDefaultDock)
        return;
    // Free notifications make Notification clear the reference when the dock is destroyed, and the
    // old dock's notification is removed.
    if (FDefaultDock)
        FDefaultDock->RemoveFreeNotification(this);
    FDefaultDock = value;
    if (value)
        value->FreeNotification(this);
}

void TTBCustomDockableWindow::SetDockPos(int value)
{
    if (Change(FDockPos, value))
        RearrangeDock();
}

void TTBCustomDockableWindow::SetDockRow(int value)
{
    if (Change(FDockRow, value))
        RearrangeDock();
}

void TTBCustomDockableWindow::SetDragHandleStyle(TTBDragHandleStyle value)
{
    if (Change(FDragHandleStyle, value) && FDocked)
        RecalcNCArea();
}

void TTBCustomDockableWindow::SetFloatingMode(TTBFloatingMode value)
{
    if (!Change(FFloatingMode, value))
        return;
    // The parent-form mode can hide the form when its owner is hidden, and the topmost state
    // changes with the mode.
    RefreshVisibility();
    UpdateTopmost();
}

void TTBCustomDockableWindow::SetFullSize(bool value)
{
    if (Change(FFullSize, value))
        RearrangeDock();
}

void TTBCustomDockableWindow::SetClassDefaults(const TTBDockableDefaults& defaults)
{
    // These values also serve as the streaming defaults in DefineProperties, so only values that
    // differ from them are written.
    FClassDefaults = defaults;
    SetCloseButtonWhenDocked(defaults.CloseButtonWhenDocked);
    SetDblClickUndock(defaults.DblClickUndock);
    SetFullSize(defaults.FullSize);
}

void TTBCustomDockableWindow::SetHideWhenInactive(bool value)
{
    if (Change(FHideWhenInactive, value))
        RefreshVisibility();
}

void TTBCustomDockableWindow::SetLastDock(TTBDock* value)
{
    // With UseLastDock on while docked, the last dock is always the current dock, whatever value
    // is passed.
    if (FUseLastDock && FDocked)
        value = FCurrentDock;
    if (value == FLastDock)
        return;
    TTBDock* old = FLastDock;
    FLastDock = value;
    // A dock that is still the parent keeps the window in its list; any other old dock drops it.
    if (old && old != FParent)
        old->UpdateDockList(false, this);
    if (!value)
        return;
    // Setting a last dock turns UseLastDock on.
    FUseLastDock = true;
    value->FreeNotification(this);
    value->UpdateDockList(true, this);
}

void TTBCustomDockableWindow::SetResizable(bool value)
{
    if (value == FResizable)
        return;
    FResizable = value;
    if (!FFloatForm)
        return;
    // The frame style changes with it.
    FFloatForm->RecreateWnd();
    PlaceFloatForm();
    RefreshVisibility();
}

void TTBCustomDockableWindow::SetShowCaption(bool value)
{
    if (value == FShowCaption)
        return;
    FShowCaption = value;
    // The floating form's frame is recalculated with or without the caption, and the form is then
    // resized to match FloatingNCSize.
    if (FFloatForm && FFloatForm->HandleAllocated())
        SetWindowPos(FFloatForm->GetWindowHandle(), nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (FFloating)
        PlaceFloatForm();
    Arrange();
}

void TTBCustomDockableWindow::SetStretch(bool value)
{
    if (Change(FStretch, value))
        RearrangeDock();
}

void TTBCustomDockableWindow::SetUseLastDock(bool value)
{
    if (value == FUseLastDock)
        return;
    FUseLastDock = value;
    // Turning it on records the current dock, which is null when not docked. Turning it off
    // forgets the last dock and drops the window from that dock's list, unless that dock is the
    // parent.
    if (value) {
        SetLastDock(FCurrentDock);
        return;
    }
    TTBDock* old = FLastDock;
    FLastDock = nullptr;
    if (old && old != FParent)
        old->UpdateDockList(false, this);
}

void TTBCustomDockableWindow::Notification(TComponent* component, TOperation operation)
{
    TCustomControl::Notification(component, operation);
    // Only removals matter: references to a dock being destroyed are cleared.
    if (operation != TOperation::opRemove)
        return;
    if (component == FLastDock)
        FLastDock = nullptr;
    if (component == FDefaultDock)
        FDefaultDock = nullptr;
    if (component == FCurrentDock) {
        // The current dock is gone, so the window counts as undocked, with no docking transaction.
        FCurrentDock = nullptr;
        FDocked = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Streaming

void TTBCustomDockableWindow::DefineProperties(TFiler* filer)
{
    TCustomControl::DefineProperties(filer);
    // Always written as true. Once read, Loaded skips fitting a floating window to the screen.
    filer->DefineProperty(
        "SavedAtRunTime", [this](TReader* r) { FSavedAtRunTime = r->ReadBoolean(); },
        [](TWriter* w) { w->WriteBoolean(true); }, true);
    // The caption is stored as wide text, and only when it is not empty.
    DefineWideStringProp(filer, "Caption", FCaption, [this](const std::wstring& v) { SetCaption(v); }, !FCaption.empty());

    auto boolProperty = [filer](const char* name, bool value, bool defaultValue, const std::function<void(bool)>& set) {
        DefineBoolProp(filer, name, value, defaultValue, set);
    };
    // Enumerations are read by name; an unknown name leaves the value as it is.
    auto enumProperty = [filer](const char* name, const auto& names, int value, int defaultValue, auto set) {
        filer->DefineProperty(
            name,
            [&names, set](TReader* r) {
                int index = IndexOfName(names, r->ReadIdent());
                if (index >= 0)
                    set(index);
            },
            [&names, value](TWriter* w) { w->WriteIdent(names[value]); }, value != defaultValue);
    };
    // A dock is written by component name and read into a pending name, because the named dock may
    // not be loaded yet; Loaded resolves it. A null or unnamed dock is not written.
    auto dockProperty = [filer](const char* name, TTBDock* value, std::string& pending, bool stored) {
        filer->DefineProperty(
            name, [&pending](TReader* r) { pending = r->ReadIdent(); },
            [value](TWriter* w) { w->WriteIdent(value->GetName()); }, stored && value && !value->GetName().empty());
    };

    boolProperty("ActivateParent", FActivateParent, true, [this](bool v) { SetActivateParent(v); });
    boolProperty("AutoResize", FAutoResize, true, [this](bool v) { SetAutoResize(v); });
    // BorderSingle true stands for bsSingle; false reads as bsNone.
    boolProperty("BorderSingle", FBorderStyle == bsSingle, true,
                 [this](bool v) { SetBorderStyle(v ? bsSingle : bsNone); });
    boolProperty("CloseButton", FCloseButton, true, [this](bool v) { SetCloseButton(v); });
    // A subclass may start these otherwise: what differs from its own start is written.
    boolProperty("CloseButtonWhenDocked", FCloseButtonWhenDocked, FClassDefaults.CloseButtonWhenDocked,
                 [this](bool v) { SetCloseButtonWhenDocked(v); });
    boolProperty("DblClickUndock", FDblClickUndock, FClassDefaults.DblClickUndock,
                 [this](bool v) { SetDblClickUndock(v); });
    dockProperty("DefaultDock", FDefaultDock, FDefaultDockName, true);
    // Written as a set of position names and stored only when not every position is allowed;
    // unknown names are skipped when reading.
    filer->DefineProperty(
        "DockableTo",
        [this](TReader* r) {
            TTBDockableTo set = 0;
            for (const std::string& name : r->ReadSet()) {
                int index = IndexOfName(DockPositionNames, name);
                if (index >= 0)
                    set |= DockPositionSet(static_cast<TTBDockPosition>(index));
            }
            SetDockableTo(set);
        },
        [this](TWriter* w) {
            std::vector<std::string> names;
            // Bit i stands for DockPositionNames[i]: bits 0 and 2 write dpTop and dpLeft.
            for (int i = 0; i < 4; ++i)
                if (FDockableTo & (1u << i))
                    names.emplace_back(DockPositionNames[i]);
            w->WriteSet(names);
        },
        FDockableTo != AllDockPositions);
    enumProperty("DockMode", DockModeNames, FDockMode, dmCanFloat,
                 [this](int v) { SetDockMode(static_cast<TTBDockMode>(v)); });
    DefineIntProp(filer, "DockPos", FDockPos, -1, [this](int v) { SetDockPos(v); });
    // A negative stored row reads as 0.
    DefineIntProp(filer, "DockRow", FDockRow, 0, [this](int v) { SetDockRow(std::max(v, 0)); });
    enumProperty("DragHandleStyle", DragHandleNames, FDragHandleStyle, dhSingle,
                 [this](int v) { SetDragHandleStyle(static_cast<TTBDragHandleStyle>(v)); });
    enumProperty("FloatingMode", FloatingModeNames, FFloatingMode, fmOnTopOfParentForm,
                 [this](int v) { SetFloatingMode(static_cast<TTBFloatingMode>(v)); });
    boolProperty("FullSize", FFullSize, FClassDefaults.FullSize, [this](bool v) { SetFullSize(v); });
    boolProperty("HideWhenInactive", FHideWhenInactive, true, [this](bool v) { SetHideWhenInactive(v); });
    // Written only while not docked, because a docked window's last dock is its current one.
    dockProperty("LastDock", FLastDock, FLastDockName, !FDocked);
    boolProperty("Resizable", FResizable, true, [this](bool v) { SetResizable(v); });
    boolProperty("ShowCaption", FShowCaption, true, [this](bool v) { SetShowCaption(v); });
    boolProperty("SmoothDrag", FSmoothDrag, true, [this](bool v) { SetSmoothDrag(v); });
    boolProperty("Stretch", FStretch, false, [this](bool v) { SetStretch(v); });
    boolProperty("UseLastDock", FUseLastDock, true, [this](bool v) { SetUseLastDock(v); });
}

void TTBCustomDockableWindow::Loaded()
{
    TCustomControl::Loaded();
    // Docks named in the stream are found among the owner's components; a name that is not a dock
    // there leaves the reference empty.
    auto resolve = [this](std::string& name) -> TTBDock* {
        std::string pending;
        // The pending name is cleared whether or not it resolves, so a later Loaded does not apply
        // it again.
        pending.swap(name);
        if (pending.empty() || !GetOwner())
            return nullptr;
        return dynamic_cast<TTBDock*>(GetOwner()->FindComponent(pending));
    };
    // A name that does not resolve leaves the current reference unchanged.
    if (TTBDock* dock = resolve(FDefaultDockName))
        SetDefaultDock(dock);
    if (TTBDock* dock = resolve(FLastDockName))
        SetLastDock(dock);
    // A floating position from a stream without the SavedAtRunTime mark is brought onto the
    // screen.
    if (FFloating && !FSavedAtRunTime)
        FitToScreen(false);
    DoneLoading();
    // Arrange requests made during loading were deferred; this call performs them.
    Arrange();
}

// ---------------------------------------------------------------------------------------------
// Messages

void TTBCustomDockableWindow::Dispatch(TMessage& m)
{
    // Docked windows measure, hit-test and paint their own frame; in the other states most
    // messages fall through to the base handlers.
    switch (m.Msg) {
    case WM_NCCALCSIZE:
        WMNCCalcSize(m);
        return;
    case WM_NCHITTEST:
        WMNCHitTest(m);
        return;
    case WM_NCPAINT:
        WMNCPaint(m);
        return;
    case WM_PRINT:
        // Only a docked window paints its custom frame into the DC of WM_PRINT.
        if (!FDocked)
            break;
        AnswerPrintMessage(FHandle, m, [this](HWND, HDC dc) { DrawNCArea(true, dc, nullptr); });
        return;
    case WM_PRINTCLIENT:
        PrintClientArea(this, m);
        return;
    case WM_SETCURSOR:
        WMSetCursor(m);
        return;
    case WM_NCLBUTTONDOWN:
        WMNCLButtonDown(m);
        return;
    case WM_NCLBUTTONDBLCLK:
        // A double click on the docked frame toggles docking; other non-client double clicks go to
        // the base.
        if (m.WParam == static_cast<WPARAM>(HT_TB2K_DOCKED)) {
            DoubleClick();
            return;
        }
        break;
    case WM_NCRBUTTONUP:
        // A right click on the frame asks for the context menu at the screen point given in
        // LParam.
        SendMessageA(FHandle, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(FHandle), m.LParam);
        return;
    case WM_NCMOUSEMOVE:
        WMNCMouseMove(m);
        return;
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE:
    case CM_MOUSELEAVE:
    case WM_MOUSEMOVE:
        // Leaving the window, or moving over the client area, clears the close button's hot look;
        // the message still reaches the base.
        if (CloseButtonHot) {
            CloseButtonHot = false;
            RedrawNC();
        }
        break;
    case WM_MOVE:
        TCustomControl::Dispatch(m);
        // The dock's background image is painted by position, so a moved window repaints its frame
        // and background.
        if (FDocked && FCurrentDock->HasBackgroundImage() && FHandle)
            RedrawWindow(FHandle, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE);
        // Moves during a docking transaction, and moves of floating windows, raise no OnMove here;
        // the transaction raises OnMove once by itself.
        if (FMoveNotifyDisabled == 0 && !FFloating)
            OnMove(this);
        return;
    case CM_VISIBLECHANGED: {
        std::weak_ptr<int> alive = LifeToken();
        TCustomControl::Dispatch(m);
        // The dock hears of the change first, then the floating form is shown or hidden; a handler
        // may free the window before OnVisibleChanged.
        if (FCurrentDock)
            FCurrentDock->VisibilityChanged(this, false);
        RefreshVisibility();
        if (!alive.expired())
            OnVisibleChanged(this);
        return;
    }
    case WM_ENABLE:
        TCustomControl::Dispatch(m);
        // In fmOnTopOfAllForms mode the topmost state depends on Enabled.
        if (FFloating && FFloatingMode == fmOnTopOfAllForms)
            UpdateTopmost();
        return;
    default:
        break;
    }
    TCustomControl::Dispatch(m);
}

void TTBCustomDockableWindow::WMNCCalcSize(TMessage& m)
{
    if (!FDocked) {
        TCustomControl::Dispatch(m);
        return;
    }
    auto* r = reinterpret_cast<RECT*>(m.LParam);
    // The client is the window less 2 pixels on each side and the handle at the top (left/right
    // docks) or left (top/bottom docks). For example, a 100x30 window in a top dock with a 6-pixel
    // handle gets a 90x26 client.
    InflateRect(r, -2, -2);
    int handle = DragHandleLength(FCurrentDock);
    if (FCurrentDock->IsLeftRight())
        r->top += handle;
    else
        r->left += handle;
    // Clamps to an empty rectangle instead of an inverted one when the window is smaller than its
    // frame.
    if (r->right < r->left)
        r->right = r->left;
    if (r->bottom < r->top)
        r->bottom = r->top;
    m.Result = 0;
}

void TTBCustomDockableWindow::WMNCHitTest(TMessage& m)
{
    // The base answer stands when not docked, or for points outside the window.
    TCustomControl::Dispatch(m);
    if (!FDocked || !FHandle)
        return;
    // The coordinates are signed 16-bit values, so positions on monitors left of or above the
    // primary one stay negative.
    POINT p{static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam))};
    RECT window{};
    GetWindowRect(FHandle, &window);
    if (!::PtInRect(&window, p))
        return;
    POINT client = p;
    ::ScreenToClient(FHandle, &client);
    RECT clientRect{};
    ::GetClientRect(FHandle, &clientRect);
    if (::PtInRect(&clientRect, client)) {
        m.Result = HTCLIENT;
        return;
    }
    // Frame points become window-relative so they can be compared with DockedCloseButtonBounds.
    POINT local{p.x - window.left, p.y - window.top};
    RECT close = DockedCloseButtonBounds(FCurrentDock->IsLeftRight());
    bool onClose = FCloseButtonWhenDocked && FCurrentDock->GetAllowDrag() && ::PtInRect(&close, local);
    // Every other frame point, border or handle, counts as the docked drag area.
    m.Result = onClose ? HT_TB2K_CLOSE : HT_TB2K_DOCKED;
}

void TTBCustomDockableWindow::WMNCPaint(TMessage& m)
{
    if (!FDocked) {
        TCustomControl::Dispatch(m);
        return;
    }
    // WParam carries the update region.
    DrawNCArea(false, nullptr, reinterpret_cast<HRGN>(m.WParam));
    m.Result = 0;
}

void TTBCustomDockableWindow::WMSetCursor(TMessage& m)
{
    // Only the handle strip, the handle length plus the 2-pixel border, shows the move cursor:
    // with a 6-pixel handle, points within 8 pixels of the edge.
    if (LOWORD(m.LParam) == HT_TB2K_DOCKED && FDocked && FDragHandleStyle != dhNone) {
        POINT p{};
        GetCursorPos(&p);
        RECT window{};
        GetWindowRect(FHandle, &window);
        int reach = DragHandleLength(FCurrentDock) + 2;
        bool onHandle = FCurrentDock->IsLeftRight() ? p.y - window.top < reach : p.x - window.left < reach;
        if (onHandle) {
            ::SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZEALL)));
            m.Result = 1;
            return;
        }
    }
    TCustomControl::Dispatch(m);
}

void TTBCustomDockableWindow::WMNCLButtonDown(TMessage& m)
{
    POINT p{static_cast<short>(LOWORD(m.LParam)), static_cast<short>(HIWORD(m.LParam))};
    if (m.WParam == static_cast<WPARAM>(HT_TB2K_DOCKED)) {
        // A press on the frame starts moving if the window is movable; otherwise the press is
        // swallowed.
        if (IsMovable())
            BeginMoving(p);
        return;
    }
    if (m.WParam == static_cast<WPARAM>(HT_TB2K_CLOSE)) {
        TrackDockedCloseButton();
        return;
    }
    TCustomControl::Dispatch(m);
}

void TTBCustomDockableWindow::WMNCMouseMove(TMessage& m)
{
    bool hot = m.WParam == static_cast<WPARAM>(HT_TB2K_CLOSE);
    if (hot != CloseButtonHot) {
        CloseButtonHot = hot;
        RedrawNC();
    }
    if (hot)
        RequestMouseLeave(FHandle, TME_LEAVE | TME_NONCLIENT);
    TCustomControl::Dispatch(m);
}

void TTBCustomDockableWindow::TrackDockedCloseButton()
{
    if (!FHandle || !FDocked)
        return;
    std::weak_ptr<int> alive = LifeToken();
    HWND wnd = FHandle;
    // The button rectangle is recomputed at each test, since the window may move or change docks
    // during the loop; a null dock is treated as top/bottom.
    auto over = [this, wnd] {
        POINT p{};
        GetCursorPos(&p);
        RECT window{};
        GetWindowRect(wnd, &window);
        RECT close = DockedCloseButtonBounds(FCurrentDock && FCurrentDock->IsLeftRight());
        return ::PtInRect(&close, POINT{p.x - window.left, p.y - window.top}) != FALSE;
    };
    auto showPressed = [this](bool pressed) {
        CloseButtonPressed = pressed;
        RedrawNC();
    };
    bool released = TrackButtonPress(wnd, alive, over, showPressed);
    // If the window was freed during the loop, nothing more is touched.
    if (alive.expired())
        return;
    // The pressed look is cleared before Close, which may hide the window.
    showPressed(false);
    if (released)
        Close();
}

void TTBCustomDockableWindow::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // Clicks go to the base unless they are left presses on a bare part of a movable window.
    if (button != TMouseButton::mbLeft || !IsMovable() || HitTestContents(POINT{x, y})) {
        TCustomControl::MouseDown(button, shift, x, y);
        return;
    }
    // A double click on a bare client area acts like one on the frame.
    if (shift & ssDouble) {
        DoubleClick();
        return;
    }
    std::weak_ptr<int> alive = LifeToken();
    BeginMoving(ClientToScreen(POINT{x, y}));
    // The loop swallowed the release; the class library still waits for one.
    if (!alive.expired())
        Perform(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// ---------------------------------------------------------------------------------------------
// Docked frame painting

void TTBCustomDockableWindow::DrawNCArea(bool useGivenDC, HDC dc, HRGN clipRegion)
{
    if (!FDocked || !FHandle)
        return;
    // Uses the DC passed in for WM_PRINT, or a frame DC clipped to the region; the right and
    // bottom of r serve as the window's width and height.
    TFrameDC frame(FHandle, useGivenDC, dc, clipRegion);
    dc = frame.Get();
    if (!dc)
        return;
    RECT r = frame.GetWindow();

    TTBDock* dock = FCurrentDock;
    if (dock->GetBackgroundOnToolbars() && dock->HasBackgroundImage()) {
        POINT old{};
        // The origin moves to the window's place in the dock, so this background lines up with the
        // one the dock paints around it.
        SetWindowOrgEx(dc, FLeft, FTop, &old);
        dock->FillDockBackground(dc, RECT{FLeft, FTop, FLeft + r.right, FTop + r.bottom});
        SetWindowOrgEx(dc, old.x, old.y, nullptr);
    } else {
        TGdiObject<HBRUSH> face(CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(FColor))));
        FillRect(dc, &r, face.Get());
    }
    if (FBorderStyle == bsSingle)
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);

    int handle = DragHandleLength(dock);
    bool leftRight = dock->IsLeftRight();
    if (handle > 0 && FDragHandleStyle != dhNone) {
        // Each grip is a 3-pixel raised line along the handle, with a second one 3 pixels further
        // on for dhDouble; with the close button on, the grips leave room for it.
        int grips = FDragHandleStyle == dhDouble ? 2 : 1;
        int start = FCloseButtonWhenDocked ? handle - 3 : 0;
        for (int i = 0; i < grips; ++i) {
            RECT grip = leftRight ? RECT{2 + start, 3 + i * 3, r.right - 3, 6 + i * 3}
                                  : RECT{3 + i * 3, 2 + start, 6 + i * 3, r.bottom - 3};
            if (FCloseButtonWhenDocked)
                grip = leftRight ? RECT{3, 4 + i * 3, r.right - 3 - (handle - 3), 7 + i * 3}
                                 : RECT{4 + i * 3, 2 + handle - 1, 7 + i * 3, r.bottom - 3};
            DrawEdge(dc, &grip, BDR_RAISEDINNER, BF_RECT);
            // Adds one highlight pixel at the grip's lower-left corner.
            SetPixelV(dc, grip.left, grip.bottom - 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        }
    }
    if (FCloseButtonWhenDocked && handle > 0) {
        RECT close = DockedCloseButtonBounds(leftRight);
        if (CloseButtonPressed)
            DrawEdge(dc, &close, BDR_SUNKENOUTER, BF_RECT);
        else if (CloseButtonHot)
            DrawEdge(dc, &close, BDR_RAISEDINNER, BF_RECT);
        static const uint8_t cross[8] = {0x00, 0xC6, 0x6C, 0x38, 0x38, 0x6C, 0xC6, 0x00};
        // The 8x8 glyph is centred in the button and shifted one pixel down and right while
        // pressed.
        int x = close.left + (close.right - close.left - 8) / 2 + (CloseButtonPressed ? 1 : 0);
        int y = close.top + (close.bottom - close.top - 8) / 2 + (CloseButtonPressed ? 1 : 0);
        DrawMonochromeGlyph(dc, x, y, 8, 8, cross, GetSysColor(COLOR_BTNTEXT));
    }
}
