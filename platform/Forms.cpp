/*
 * Builds the form layer: top-level forms and their modal loop, the pop-up hint window, the
 * screen's list of forms and cursors, and the application object that owns the message loop.
 * TApplication keeps a hidden popup window that owns the forms and hint windows and receives the
 * hint timer. Each message goes through ProcessMessage's filters and is then dispatched to a
 * form's Dispatch. When the queue is empty, Idle updates mouse enter and leave, the status hint
 * and actions. Screen and Application are globals set by InitForms and cleared by DoneForms.
 * TCustomForm's constructor and destructor keep Screen's form list current, and focus changes keep
 * its active form and control current.
 */
#include "platform/Forms.h"

#include <algorithm>
#include <exception>
#include <new>

#include "platform/Geometry.h"
#include "platform/Menus.h"
#include "platform/ScopeGuards.h"
#include "platform/StdActns.h"

SF_IMPLEMENT_COMPONENT(TCustomForm, TWinControl)
SF_IMPLEMENT_COMPONENT(TForm, TCustomForm)
SF_IMPLEMENT_COMPONENT(THintWindow, TCustomControl)
SF_IMPLEMENT_COMPONENT(TScreen, TComponent)
SF_IMPLEMENT_COMPONENT(TApplication, TComponent)

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
// Registered once per process by CreateHandle; a later TApplication finds it registered and reuses
// it.
const char* const AppWindowClass = "TApplication";
// The one timer on the application window; FHintTimerKind records whether its expiry shows or
// hides the hint.
constexpr UINT_PTR HintTimerId = 1;
// Values of FHintTimerKind; 0 means no hint timer is running, which StopHintTimer relies on.
enum { htShow = 1, htHide = 2 };

// The hint of a control, or of the nearest parent that has one.
std::string InheritedHint(TControl* control)
{
    // Walks the parent chain, so a control with an empty hint shows its container's hint. A chain
    // with no hint at all yields an empty string.
    for (; control; control = control->GetParent())
        if (!control->GetHint().empty())
            return control->GetHint();
    return {};
}

// The nearest control, from this one up, that shows hints.
TControl* HintControlOf(TControl* control)
{
    // Returns null when neither the control nor any parent has ShowHint set, and also when control
    // is null.
    while (control && !control->GetShowHint())
        control = control->GetParent();
    return control;
}

// Whether the window the control is in takes input: a modal dialog disables the windows it
// stands over, and a tip of theirs would stand over the dialog.
bool ControlWindowEnabled(TControl* control)
{
    // A graphic control has no window of its own, so the window of its parent decides.
    TWinControl* window = dynamic_cast<TWinControl*>(control);
    if (!window)
        window = control->GetParent();
    // With no window yet, nothing can be disabled, so the hint is allowed.
    if (!window || !window->HandleAllocated())
        return true;
    HWND root = GetAncestor(window->GetWindowHandle(), GA_ROOT);
    return !root || IsWindowEnabled(root);
}

// EnumThreadWindows callback. The list's first entry is the modal window, which is skipped; every
// window this call disables is appended, so the destructor re-enables exactly those.
BOOL CALLBACK DisableThreadWindow(HWND wnd, LPARAM data)
{
    auto* list = reinterpret_cast<std::vector<HWND>*>(data);
    // Windows that are hidden or already disabled are left alone, so they are not wrongly enabled
    // afterwards.
    if (wnd != list->front() && IsWindowVisible(wnd) && IsWindowEnabled(wnd)) {
        EnableWindow(wnd, FALSE);
        list->push_back(wnd);
    }
    return TRUE;
}

// While a modal window or box is up, the thread's other windows take no input; afterwards they
// take it again and the window that was active before is active again.
class TThreadWindowsDisabled {
public:
    // Every visible, enabled window of the thread but `modal`.
    TThreadWindowsDisabled(HWND modal, HWND active) : FDisabled{modal}, FActive(active)
    {
        // EnumThreadWindows visits only the thread's top-level windows; child controls follow
        // their disabled top-level window.
        EnumThreadWindows(GetCurrentThreadId(), &DisableThreadWindow, reinterpret_cast<LPARAM>(&FDisabled));
    }
    ~TThreadWindowsDisabled()
    {
        // Starts at 1 because entry 0 is the modal window itself. IsWindow skips windows destroyed
        // while the modal window was up.
        for (size_t i = 1; i < FDisabled.size(); ++i)
            if (IsWindow(FDisabled[i]))
                EnableWindow(FDisabled[i], TRUE);
        // Re-enabling comes first, because a disabled window cannot be activated.
        if (FActive && IsWindow(FActive))
            SetActiveWindow(FActive);
    }
    TThreadWindowsDisabled(const TThreadWindowsDisabled&) = delete;
    TThreadWindowsDisabled& operator=(const TThreadWindowsDisabled&) = delete;

private:
    // Entry 0 is the excluded modal window; the rest were disabled here.
    std::vector<HWND> FDisabled;
    HWND FActive;
};

// A cursor drawn in code: the split cursors have no system equivalent.
HCURSOR MakeSplitCursor(bool horizontal)
{
    // The cursor is 32 by 32 with its hot spot at the centre (16, 16).
    constexpr int S = 32;
    bool black[S][S] = {};
    // With horizontal set, the shape is drawn as given: two vertical bars at x 14 and 18 crossed
    // by an arrow along y 16. Otherwise x and y swap, which turns the figure a quarter turn.
    auto set = [&](int x, int y) {
        if (horizontal)
            black[y][x] = true;
        else
            black[x][y] = true;
    };
    for (int y = 7; y <= 25; ++y) {
        set(14, y);
        set(18, y);
    }
    // The arrow shaft stops short of the bars: x 14 to 18 is left clear, so the bars stay
    // separate.
    for (int x = 5; x <= 27; ++x)
        if (x < 14 || x > 18)
            set(x, 16);
    // Each arrowhead gets three diagonal pixels on both sides of the shaft tip, for example
    // (6,15), (7,14) and (8,13) above the left tip at (5,16).
    for (int d = 1; d <= 3; ++d) {
        set(5 + d, 16 - d);
        set(5 + d, 16 + d);
        set(27 - d, 16 - d);
        set(27 - d, 16 + d);
    }
    unsigned char andMask[S * S / 8];
    unsigned char xorMask[S * S / 8];
    // An AND bit of 1 with an XOR bit of 0 leaves the screen pixel unchanged, so the whole cursor
    // starts transparent.
    std::fill(std::begin(andMask), std::end(andMask), 0xFF);
    std::fill(std::begin(xorMask), std::end(xorMask), 0x00);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            bool outline = false;
            // A pixel is part of the outline when it or any of its eight neighbours is black,
            // which gives the drawn shape a one-pixel border.
            for (int dy = -1; dy <= 1 && !outline; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < S && ny < S && black[ny][nx]) {
                        outline = true;
                        break;
                    }
                }
            if (!outline)
                continue;
            // Bits run row by row, most significant bit first in each byte. For example, (14,16)
            // is bit 526: byte 65, mask 0x80 >> 6 = 0x02.
            int bit = y * S + x;
            // Clearing the AND bit makes the pixel opaque. The XOR bit then picks the colour: 0 is
            // black for the shape, 1 is white for its border.
            andMask[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
            if (!black[y][x])
                xorMask[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
        }
    return CreateCursor(GetModuleHandleA(nullptr), 16, 16, S, S, andMask, xorMask);
}
}

// Callbacks from the system must not let an exception through. The exception goes to the
// application's handler when there is one, otherwise to TraceException. A failure inside the
// handler is traced as well, so nothing escapes.
void HandleCallbackException(TObject* sender) noexcept
{
    try {
        if (Application) {
            Application->HandleException(sender);
            return;
        }
        TraceException(std::current_exception());
    } catch (...) {
        TraceException(std::current_exception());
    }
}

void InitForms()
{
    // Screen comes first so that forms created later (the application creates none) can register
    // with it. Calling this twice creates nothing new.
    if (!Screen)
        Screen = New<TScreen>(nullptr);
    if (!Application)
        Application = New<TApplication>(nullptr);
}

void DoneForms()
{
    // Application goes first: forms it owns are destroyed while Screen still exists to remove them
    // from its list. The global stays set during Free, so code running during destruction still
    // finds the application.
    if (Application) {
        TApplication* app = Application;
        app->Free();
        Application = nullptr;
    }
    if (Screen) {
        TScreen* screen = Screen;
        screen->Free();
        Screen = nullptr;
    }
}

// ---- TCustomForm ----

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner), FCanvas(New<TControlCanvas>())
{
    // The canvas draws on this form. PaintWindow lends it the paint DC for each paint.
    FCanvas->SetControl(this);
    FVisible = false;
    FColor = clBtnFace;
    FParentColor = false;
    FParentFont = false;
    FBrush->SetColor(FColor);
    FControlStyle = csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
    // Cleared in AfterConstruction, so fsCreating marks the window between the constructor and the
    // OnCreate call.
    FFormState = fsCreating;
    FWidth = 320;
    FHeight = 240;
    // Every form constructed while Screen exists joins its list; BeforeDestruction removes it.
    if (Screen)
        Screen->AddForm(this);
}

// OnCreate runs here, after all constructors have finished, so a handler sees a fully built form.
void TCustomForm::AfterConstruction()
{
    TWinControl::AfterConstruction();
    FFormState &= ~fsCreating;
    try {
        // Without an application the exception leaves the construction; with one it is shown and
        // construction completes.
        DoCreate();
    } catch (...) {
        // A failing OnCreate is reported and the form still exists.
        if (!Application)
            throw;
        Application->HandleException(this);
    }
}

void TCustomForm::BeforeDestruction()
{
    // Destroying comes before OnDestroy, so the handler runs with the form already marked as going
    // away.
    Destroying();
    // Exceptions from OnDestroy never leave the destruction; with no application they are dropped.
    try {
        DoDestroy();
    } catch (...) {
        if (Application)
            Application->HandleException(this);
    }
    // Leaving Screen's list here also clears Screen's active form and control if they pointed into
    // this form.
    if (Screen)
        Screen->RemoveForm(this);
    TWinControl::BeforeDestruction();
}

void TCustomForm::DoCreate()
{
    OnCreate(this);
}

void TCustomForm::DoDestroy()
{
    OnDestroy(this);
}

void TCustomForm::DoShow()
{
    OnShow(this);
}

void TCustomForm::DoHide()
{
    OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& action)
{
    OnClose(this, action);
}

void TCustomForm::Activate()
{
    OnActivate(this);
}

void TCustomForm::Deactivate()
{
    OnDeactivate(this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value)
{
    if (value == FBorderStyle)
        return;
    FBorderStyle = value;
    // The border style is fixed when the window is created, so the window is rebuilt.
    RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons value)
{
    if (value == FBorderIcons)
        return;
    FBorderIcons = value;
    // Like the border, the caption icons come from the creation style, so the window is rebuilt.
    RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle value)
{
    if (value == FFormStyle)
        return;
    FFormStyle = value;
    // The topmost state can change on a live window, so no rebuild is needed; the creation path
    // uses FrameStyle and CreateWnd instead.
    if (FHandle)
        SetWindowPos(FHandle, value == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TCustomForm::CreateParams(TCreateParams& p)
{
    TWinControl::CreateParams(p);
    // A form placed inside another control keeps the child style the base class gives it.
    if (FParent)
        return;
    // The base style is replaced apart from WS_DISABLED, so a form created while disabled stays
    // disabled.
    p.Style = WS_CLIPCHILDREN | (p.Style & WS_DISABLED);
    p.ExStyle &= ~WS_EX_CONTROLPARENT;
    FrameStyle(p.Style, p.ExStyle);
    if (FPosition == poDefault || FPosition == poDefaultPosOnly) {
        p.X = CW_USEDEFAULT;
        p.Y = CW_USEDEFAULT;
    }
    // The application window becomes the owner, so forms stay above it and have no parent window
    // of their own.
    p.WndParent = Application ? Application->GetHandle() : nullptr;
    p.WindowClass.style |= CS_DBLCLKS;
}

// Builds the frame styles for the border style and icons. For example, bsSizeable with
// biSystemMenu, biMinimize and biMaximize gives WS_CAPTION | WS_THICKFRAME | WS_SYSMENU |
// WS_MINIMIZEBOX | WS_MAXIMIZEBOX.
void TCustomForm::FrameStyle(DWORD& style, DWORD& exStyle) const
{
    switch (FBorderStyle) {
    case bsNone:
        style |= WS_POPUP;
        break;
    case bsSingle:
        style |= WS_CAPTION | WS_BORDER;
        break;
    case bsSizeable:
        style |= WS_CAPTION | WS_THICKFRAME;
        break;
    case bsDialog:
        style |= WS_POPUP | WS_CAPTION;
        exStyle |= WS_EX_DLGMODALFRAME;
        break;
    case bsToolWindow:
        style |= WS_CAPTION;
        exStyle |= WS_EX_TOOLWINDOW;
        break;
    case bsSizeToolWin:
        style |= WS_CAPTION | WS_THICKFRAME;
        exStyle |= WS_EX_TOOLWINDOW;
        break;
    }
    // Icons need both a caption and the system menu. Minimize and maximize boxes are added only
    // for the single and sizeable styles.
    if (FBorderStyle != bsNone && (FBorderIcons & biSystemMenu)) {
        style |= WS_SYSMENU;
        if (FBorderStyle == bsSingle || FBorderStyle == bsSizeable) {
            if (FBorderIcons & biMinimize)
                style |= WS_MINIMIZEBOX;
            if (FBorderIcons & biMaximize)
                style |= WS_MAXIMIZEBOX;
        }
        // The system does not show the help button together with minimize or maximize boxes, so it
        // is added only for dialogs or when neither is requested.
        if ((FBorderIcons & biHelp) && (FBorderStyle == bsDialog || !(FBorderIcons & (biMinimize | biMaximize))))
            exStyle |= WS_EX_CONTEXTHELP;
    }
    if (FFormStyle == fsStayOnTop)
        exStyle |= WS_EX_TOPMOST;
}

void TCustomForm::CreateWnd()
{
    TWinControl::CreateWnd();
    // Also covers a window created again by RecreateWnd, which would otherwise lose its topmost
    // place.
    if (FHandle && FFormStyle == fsStayOnTop)
        SetWindowPos(FHandle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

RECT TCustomForm::GetClientRect() const
{
    if (FHandle || FParent)
        return TWinControl::GetClientRect();
    // Without a window: the bounds less the frame the window will have.
    DWORD style = 0, exStyle = 0;
    FrameStyle(style, exStyle);
    RECT frame{0, 0, 0, 0};
    // AdjustWindowRectEx grows an empty rectangle by the frame. If the frame added 16 in width and
    // 39 in height, a 320 by 240 form would give a 304 by 201 client area. The max with 0 keeps a
    // form smaller than its frame from going negative.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    return RECT{0, 0, std::max<LONG>(FWidth - (frame.right - frame.left), 0), std::max<LONG>(FHeight - (frame.bottom - frame.top), 0)};
}

void TCustomForm::PaintWindow(HDC dc)
{
    // The canvas is locked while it borrows the DC, and any handle of its own is freed first. The
    // scope guard gives the DC back even when OnPaint throws, so the canvas never keeps a released
    // paint DC.
    FCanvas->Lock();
    FCanvas->FreeHandle();
    FCanvas->SetHandle(dc);
    TScopeExit lent([this] {
        FCanvas->SetHandle(nullptr);
        FCanvas->Unlock();
    });
    OnPaint(this);
}

void TCustomForm::Show()
{
    SetVisible(true);
    // HWND_TOP brings an already visible form to the front of the z-order as well.
    if (FHandle)
        SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TCustomForm::Hide()
{
    SetVisible(false);
}

bool TCustomForm::CloseQuery()
{
    bool canClose = true;
    OnCloseQuery(this, canClose);
    return canClose;
}

// A modal form only asks to end its loop here: ShowModal then calls CloseModal, which asks
// OnCloseQuery and OnClose.
void TCustomForm::Close()
{
    if (FFormState & fsModal) {
        FModalResult = mrCancel;
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    // The token expires if the form is freed inside OnClose; after that no member may be touched.
    std::weak_ptr<int> alive = LifeToken();
    DoClose(action);
    if (alive.expired() || action == caNone)
        return;
    // Closing the main form ends the application, whatever action other than caNone the handler
    // chose.
    if (Application && Application->GetMainForm() == this) {
        Application->Terminate();
        return;
    }
    switch (action) {
    case caHide:
        Hide();
        break;
    case caMinimize:
        if (FHandle)
            ShowWindow(FHandle, SW_MINIMIZE);
        break;
    default:
        // caFree, and any other action: the form is freed later through CM_RELEASE, after the
        // handler that asked for the close has returned.
        Release();
        break;
    }
}

// Runs once a modal result is set. caNone or a refusal from CloseQuery sets FModalResult back to
// mrNone, so the modal loop goes on. caFree still ends the loop and frees the form afterwards.
void TCustomForm::CloseModal()
{
    try {
        TCloseAction action = caNone;
        if (CloseQuery()) {
            action = caHide;
            DoClose(action);
        }
        if (action == caNone)
            FModalResult = mrNone;
        else if (action == caFree)
            Release();
    } catch (...) {
        // A failing handler keeps the modal form open, as a refusal would.
        FModalResult = mrNone;
        if (!Application)
            throw;
        Application->HandleException(this);
    }
}

TModalResult TCustomForm::ShowModal()
{
    // Throws for a form already visible, disabled or modal, and when there is no application loop
    // to run.
    if (FVisible || !FEnabled || (FFormState & fsModal) || !Application)
        throw EInvalidOperation("Cannot make a visible window modal");
    // Any mouse capture is cancelled so that no drag or pressed button outlives the switch to the
    // modal window.
    if (HWND capture = GetCapture())
        SendMessageA(capture, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
    Application->CancelHint();
    HandleNeeded();
    FFormState |= fsModal;
    // Declared after fsModal is set and before the loop. Its destructor runs on every exit path,
    // after the form is hidden, so the other windows are re-enabled and the window that was active
    // before gets the activation back.
    TThreadWindowsDisabled others(FHandle, GetActiveWindow());
    std::weak_ptr<int> alive = LifeToken();
    TModalResult result = mrNone;
    try {
        Show();
        FModalResult = mrNone;
        do {
            try {
                // One message per pass. An exception from a handler is reported and the loop goes
                // on.
                Application->HandleMessage();
            } catch (...) {
                Application->HandleException(this);
            }
            // Freed during the message (CM_RELEASE, say): nothing of the form may be read, and the
            // result is mrCancel.
            if (alive.expired())
                break;
            // Termination ends the loop as a cancel without asking CloseModal.
            if (Application->GetTerminated())
                FModalResult = mrCancel;
            else if (FModalResult != mrNone)
                CloseModal();
        } while (!alive.expired() && FModalResult == mrNone);
        if (!alive.expired()) {
            result = FModalResult;
            Hide();
            FFormState &= ~fsModal;
        } else {
            result = mrCancel;
        }
    } catch (...) {
        // On an exception the modal state is undone before it is passed on, unless the form no
        // longer exists.
        if (!alive.expired()) {
            FFormState &= ~fsModal;
            if (FVisible)
                Hide();
        }
        throw;
    }
    return result;
}

// Posted rather than freeing at once, so the caller's stack, which may still run inside this
// form's handlers, unwinds first. Dispatch frees the form on CM_RELEASE.
void TCustomForm::Release()
{
    PostMessageA(GetHandle(), CM_RELEASE, 0, 0);
}

bool TCustomForm::IsShortCut(TMessage& message)
{
    // OnShortCut sees the key first; the window's main menu gets it only when the handler leaves
    // it unhandled.
    bool handled = false;
    OnShortCut(message, handled);
    if (!handled)
        if (TMainMenu* menu = TMainMenu::MenuOfWindow(this))
            handled = menu->IsShortCut(message);
    return handled;
}

void TCustomForm::SetActiveControl(TWinControl* control)
{
    if (control == FActiveControl)
        return;
    // A null control clears the active control. Otherwise the control must belong to this form,
    // must not be the form itself and must be able to take focus.
    if (control && (control == this || GetParentForm(control) != this || !control->CanFocus()))
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    FActiveControl = control;
    // On a form that is not active, the control is remembered and gets the focus when the form is
    // activated.
    if (FActive && FHandle)
        SetWindowFocus();
}

void TCustomForm::FocusControl(TWinControl* control)
{
    bool wasActive = FActive;
    SetActiveControl(control);
    // An inactive form is activated through SetFocus, which focuses the control just set.
    if (!wasActive)
        SetFocus();
}

void TCustomForm::SetFocus()
{
    // An active form already has the focus where it should be; SetWindowFocus does that work.
    if (FActive)
        return;
    if (!FVisible || !FEnabled)
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    SetWindowFocus();
}

void TCustomForm::SetWindowFocus()
{
    if (!FHandle)
        return;
    // Falls back to the form's own window when the remembered control cannot take focus, for
    // example because it has been hidden since.
    if (FActiveControl && FActiveControl->CanFocus())
        ::SetFocus(FActiveControl->GetHandle());
    else
        ::SetFocus(FHandle);
}

// Records where the focus went and sends CM_EXIT to the old control, then CM_ENTER to the new one.
// Returns false when those handlers destroy the form, in which case the caller must stop touching
// it.
bool TCustomForm::SetFocusedControl(TWinControl* control)
{
    TWinControl* old = FFocusedControl;
    FFocusedControl = control;
    // Focus on the form itself keeps the last active control, so it is focused again when the form
    // gets the focus back.
    if (control != this)
        FActiveControl = control;
    if (Screen) {
        Screen->FActiveControl = control == this ? nullptr : control;
        Screen->FActiveForm = this;
        // Screen's list is kept with the most recently focused form first.
        Screen->MoveFormToFront(this);
    }
    if (old != control) {
        std::weak_ptr<int> alive = LifeToken();
        if (old)
            old->Perform(CM_EXIT);
        if (alive.expired())
            return false;
        if (control && control != this)
            control->Perform(CM_ENTER);
        if (alive.expired())
            return false;
        Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(control));
    }
    return true;
}

// Called when a control is hidden or removed. It clears every reference into that control's
// subtree so that no pointer outlives it. When removing, the focus record moves up to the
// control's parent.
void TCustomForm::DefocusControl(TWinControl* control, bool removing)
{
    if (removing && control->ContainsControl(FFocusedControl))
        FFocusedControl = control->GetParent();
    if (Screen && control->ContainsControl(Screen->FActiveControl))
        Screen->FActiveControl = nullptr;
    if (control->ContainsControl(FActiveControl)) {
        FActiveControl = nullptr;
        // Focus moves to the form's window only while the form is active and not being destroyed,
        // and only if the control being left actually holds the focus.
        if (FActive && FHandle && !HasState(csDestroying) && control->Focused())
            ::SetFocus(FHandle);
    }
}

void TCustomForm::SelectFirst()
{
    // Finds the first control in tab order that can take focus.
    if (TWinControl* c = FindNextControl(nullptr, true, true, false))
        c->SetFocus();
}

void TCustomForm::SetActive(bool value)
{
    FActive = value;
    if (value) {
        // The first activation picks the first control in tab order, so a new form opens with the
        // focus on a control.
        if (!FActiveControl)
            FActiveControl = FindNextControl(nullptr, true, true, false);
        if (Screen) {
            Screen->FActiveForm = this;
            Screen->MoveFormToFront(this);
        }
        SetWindowFocus();
        Perform(CM_ACTIVATE);
    } else {
        Perform(CM_DEACTIVATE);
    }
}

// Runs on the first show only, so the user's later moves are kept. For example, with a work area
// of 0, 0, 1920, 1040 and a 320 by 240 form, poScreenCenter gives x = (1920 - 320) / 2 = 800 and y
// = (1040 - 240) / 2 = 400.
void TCustomForm::PlaceOnFirstShow()
{
    if (FPlaced)
        return;
    FPlaced = true;
    RECT area{};
    switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter:
        area = Screen ? Screen->GetWorkAreaRect() : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
        // poOwnerFormCenter uses the owner when it is a form, and otherwise falls back to the main
        // form. A form cannot be centred on itself, so it then uses the work area.
        TCustomForm* center = FPosition == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(GetOwner()) : nullptr;
        if (!center && Application)
            center = Application->GetMainForm();
        if (center && center != this)
            area = center->GetBoundsRect();
        else
            area = Screen ? Screen->GetWorkAreaRect() : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        break;
    }
    default:
        return;
    }
    int x = area.left + ((area.right - area.left) - FWidth) / 2;
    int y = area.top + ((area.bottom - area.top) - FHeight) / 2;
    // A form larger than the area would get a negative origin; clamping at 0 keeps its title bar
    // on screen.
    SetBounds(std::max<int>(x, 0), std::max<int>(y, 0), FWidth, FHeight);
}

void TCustomForm::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case WM_CLOSE:
        WMClose(m);
        return;
    case WM_ACTIVATE:
        WMActivate(m);
        return;
    case WM_SYSCOMMAND:
        WMSysCommand(m);
        return;
    case WM_SETFOCUS:
        // Focus arriving at the form window is passed on to the remembered control's own window.
        // The form itself is recorded as focused only when that control cannot take it.
        if (FActiveControl && FActiveControl->CanFocus() && FActiveControl->FHandle) {
            ::SetFocus(FActiveControl->FHandle);
            return;
        }
        SetFocusedControl(this);
        DefaultHandler(m);
        return;
    case CM_SHOWINGCHANGED:
        CMShowingChanged(m);
        return;
    case CM_DIALOGKEY:
        CMDialogKey(m);
        return;
    case CM_ACTIVATE:
        Activate();
        return;
    case CM_DEACTIVATE:
        Deactivate();
        return;
    case CM_RELEASE:
        // The deferred end posted by Release.
        Free();
        return;
    default:
        TWinControl::Dispatch(m);
    }
}

void TCustomForm::WMClose(TMessage&)
{
    Close();
}

void TCustomForm::WMActivate(TMessage& m)
{
    // A form embedded in another control does not take part in top-level activation.
    if (FParent) {
        DefaultHandler(m);
        return;
    }
    SetActive(LOWORD(m.WParam) != WA_INACTIVE);
}

void TCustomForm::WMSysCommand(TMessage& m)
{
    // The low four bits of the command are used by the system itself and are masked off before the
    // comparison.
    if ((m.WParam & 0xFFF0) == SC_KEYMENU) {
        // The application's hooks (toolbars acting as menu bars) see the Alt key first.
        if (Application && Application->GetHandle() &&
            SendMessageA(Application->GetHandle(), CM_APPSYSCOMMAND, 0, reinterpret_cast<LPARAM>(&m)) != 0) {
            m.Result = 1;
            return;
        }
        // For SC_KEYMENU, the low word of LParam holds the character typed with Alt. Space and '-'
        // keep their system-menu meaning. Otherwise a control with a matching accelerator takes
        // the key, and the default menu handling is skipped.
        WORD key = LOWORD(m.LParam);
        // 0x20000000 is the key flag that marks Alt as held.
        if (key != VK_SPACE && key != '-' && !GetCapture() && Perform(CM_DIALOGCHAR, key, 0x20000000) != 0)
            return;
    }
    DefaultHandler(m);
}

void TCustomForm::CMShowingChanged(TMessage&)
{
    if (!FHandle)
        return;
    // fsShowing is set while OnShow runs. The rollback clears it if OnShow throws, and Commit
    // keeps the rollback from running once the handler has returned.
    if (FShowing) {
        FFormState |= fsShowing;
        std::weak_ptr<int> alive = LifeToken();
        TRollback unshow([this, &alive] {
            if (!alive.expired())
                FFormState &= ~fsShowing;
        });
        DoShow();
        unshow.Commit();
        if (alive.expired())
            return;
        // Placement follows OnShow, so a handler that changes the size or Position affects where
        // the form appears.
        PlaceOnFirstShow();
        ShowWindow(FHandle, SW_SHOWNORMAL);
        FFormState &= ~fsShowing;
        return;
    }
    std::weak_ptr<int> alive = LifeToken();
    DoHide();
    if (alive.expired())
        return;
    // A hidden form cannot stay Screen's active form.
    if (Screen && Screen->FActiveForm == this)
        Screen->FActiveForm = nullptr;
    ShowWindow(FHandle, SW_HIDE);
}

void TCustomForm::CMDialogKey(TMessage& m)
{
    // A negative GetKeyState means the key is down. So only a plain Tab or Shift+Tab moves the
    // focus, Shift going backwards. Alt or Ctrl combinations go to the base class.
    if (GetKeyState(VK_MENU) >= 0 && m.WParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
        SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
        m.Result = 1;
        return;
    }
    TWinControl::CMDialogKey(m);
}

// ---- THintWindow ----

THintWindow::THintWindow(TComponent* owner) : TCustomControl(owner)
{
    // Hint windows start hidden; ActivateHint shows them.
    FVisible = false;
    SetColor(clInfoBk);
    if (Screen)
        GetCanvas()->SetFont(Screen->GetHintFont());
}

void THintWindow::CreateParams(TCreateParams& p)
{
    TCustomControl::CreateParams(p);
    // A topmost tool window owned by the application window: it stays above the forms and gets no
    // taskbar button. CS_SAVEBITS lets the system restore what it covered without repainting.
    p.Style = WS_POPUP | WS_BORDER;
    p.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    p.WindowClass.style |= CS_SAVEBITS;
    p.WndParent = Application ? Application->GetHandle() : nullptr;
}

void THintWindow::ActivateHint(RECT rect, const std::string& hint)
{
    // The window must exist before SetWindowPos below can place it.
    HandleNeeded();
    SetText(hint);
    int sw = GetSystemMetrics(SM_CXVIRTUALSCREEN), sh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    int sx = GetSystemMetrics(SM_XVIRTUALSCREEN), sy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Keep the window on the screen: origin plus size is the far edge.
    int x = std::max(sx, std::min<int>(rect.left, sx + sw - w));
    int y = std::max(sy, std::min<int>(rect.top, sy + sh - h));
    FLeft = x;
    FTop = y;
    FWidth = w;
    FHeight = h;
    // SWP_NOACTIVATE leaves the focus where the user is typing.
    SetWindowPos(FHandle, HWND_TOPMOST, x, y, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    InvalidateRect(FHandle, nullptr, TRUE);
}

void THintWindow::ActivateHintData(RECT rect, const std::string& hint, void*)
{
    ActivateHint(rect, hint);
}

// DT_CALCRECT measures without drawing. It keeps the width given and sets the height the wrapped
// text needs. The extra pixels leave room for the text margin that Paint adds.
RECT THintWindow::CalcHintRect(int maxWidth, const std::string& hint, void*)
{
    RECT r{0, 0, maxWidth, 0};
    TWindowDC dc;
    HFONT font = Screen ? Screen->GetHintFont()->GetHandle() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    TSelectGuard select(dc.Get(), font);
    DrawTextA(dc.Get(), hint.c_str(), -1, &r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    r.right += 6;
    r.bottom += 2;
    return r;
}

// Messages that end a visible hint: keys, mouse clicks and activation changes.
bool THintWindow::IsHintMsg(const MSG& msg)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_ACTIVATEAPP:
    case CM_ACTIVATE:
    case CM_DEACTIVATE:
        return true;
    default:
        return false;
    }
}

void THintWindow::ReleaseHandle()
{
    // The window is destroyed but the object is kept, so the next hint reuses it.
    DestroyHandle();
}

void THintWindow::Paint()
{
    TCanvas* canvas = GetCanvas();
    // The font is set again on each paint, so a hint font changed after construction takes effect.
    if (Screen)
        canvas->SetFont(Screen->GetHintFont());
    canvas->GetBrush()->SetColor(GetColor());
    RECT r = GetClientRect();
    canvas->FillRect(r);
    HDC dc = canvas->GetHandle();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(canvas->GetFont()->GetColor())));
    r.left += 2;
    r.top += 2;
    PaintText(dc, r);
}

void THintWindow::PaintText(HDC dc, RECT& r)
{
    std::string text = GetText();
    DrawTextA(dc, text.c_str(), -1, &r, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}

void THintWindow::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case WM_NCHITTEST:
        // The mouse passes through the hint to the window beneath it, so the hint never blocks the
        // controls it describes.
        m.Result = HTTRANSPARENT;
        return;
    case WM_MOUSEACTIVATE:
        m.Result = MA_NOACTIVATE;
        return;
    case WM_ERASEBKGND:
        // The background is erased in Paint with FillRect, so erasing here as well would only
        // flicker.
        m.Result = 1;
        return;
    default:
        TCustomControl::Dispatch(m);
    }
}

// ---- TScreen ----

TScreen::TScreen(TComponent* owner) : TComponent(owner), FHintFont(New<TFont>())
{
    // Measured once, on the screen's DC.
    FPixelsPerInch = GetDeviceCaps(TWindowDC().Get(), LOGPIXELSY);
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof(metrics);
    bool got = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0) != 0;
    if (!got) {
        // Systems that predate the padded-border field want the shorter record.
        metrics.cbSize = sizeof(metrics) - sizeof(metrics.iPaddedBorderWidth);
        got = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0) != 0;
    }
    if (got) {
        // The hint font is the system's status-bar font. When the query fails, FHintFont keeps its
        // default font.
        HFONT status = CreateFontIndirectA(&metrics.lfStatusFont);
        if (status)
            FHintFont->SetHandle(status);
    }
    FHintFont->SetColor(clInfoText);
}

TScreen::~TScreen()
{
    // Only cursors made here or handed to SetCursors are destroyed; cursors loaded from the system
    // are shared and are left alone.
    for (const TCursorEntry& e : FCursors)
        if (e.Owned && e.Handle)
            DestroyCursor(e.Handle);
}

TCustomForm* TScreen::GetForm(int index) const
{
    // Throws EListError for any index outside 0 to count - 1.
    if (index < 0 || index >= GetFormCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FForms[static_cast<size_t>(index)];
}

void TScreen::AddForm(TCustomForm* form)
{
    FForms.push_back(form);
}

void TScreen::RemoveForm(TCustomForm* form)
{
    // Removes every entry of the form, so a duplicate registration leaves nothing behind.
    FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
    if (FActiveForm == form)
        FActiveForm = nullptr;
    if (FActiveControl && GetParentForm(FActiveControl) == form)
        FActiveControl = nullptr;
}

void TScreen::MoveFormToFront(TCustomForm* form)
{
    auto it = std::find(FForms.begin(), FForms.end(), form);
    // A form not in the list, or already first, leaves the order as it is.
    if (it == FForms.end() || it == FForms.begin())
        return;
    FForms.erase(it);
    FForms.insert(FForms.begin(), form);
}

void TScreen::SetCursor(TCursor value)
{
    FCursor = value;
    if (value != crDefault) {
        ::SetCursor(GetCursors(value));
        return;
    }
    // Let the window under the mouse choose its cursor again.
    POINT p{};
    GetCursorPos(&p);
    HWND wnd = WindowFromPoint(p);
    // Only windows of this thread get the message. The hit-test result and WM_MOUSEMOVE make up
    // the LParam that WM_SETCURSOR normally carries.
    if (wnd && GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId())
        SendMessageA(wnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd),
                     MAKELPARAM(SendMessageA(wnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), WM_MOUSEMOVE));
}

// Each cursor is looked up once and cached in FCursors; later calls return the cached handle.
HCURSOR TScreen::GetCursors(TCursor index)
{
    for (const TCursorEntry& e : FCursors)
        if (e.Index == index)
            return e.Handle;
    LPCSTR id = nullptr;
    switch (index) {
    case crNone:
        // crNone hides the cursor and is not cached.
        return nullptr;
    case crCross:
        id = reinterpret_cast<LPCSTR>(IDC_CROSS);
        break;
    case crIBeam:
        id = reinterpret_cast<LPCSTR>(IDC_IBEAM);
        break;
    case crSizeNESW:
        id = reinterpret_cast<LPCSTR>(IDC_SIZENESW);
        break;
    case crSizeNS:
        id = reinterpret_cast<LPCSTR>(IDC_SIZENS);
        break;
    case crSizeNWSE:
        id = reinterpret_cast<LPCSTR>(IDC_SIZENWSE);
        break;
    case crSizeWE:
        id = reinterpret_cast<LPCSTR>(IDC_SIZEWE);
        break;
    case crUpArrow:
        id = reinterpret_cast<LPCSTR>(IDC_UPARROW);
        break;
    case crHourGlass:
        id = reinterpret_cast<LPCSTR>(IDC_WAIT);
        break;
    // The drag cursors use the system's no-entry cursor.
    case crDrag:
    case crNoDrop:
    case crNo:
        id = reinterpret_cast<LPCSTR>(IDC_NO);
        break;
    case crAppStart:
        id = reinterpret_cast<LPCSTR>(IDC_APPSTARTING);
        break;
    case crHelp:
        id = reinterpret_cast<LPCSTR>(IDC_HELP);
        break;
    case crHandPoint:
        id = reinterpret_cast<LPCSTR>(IDC_HAND);
        break;
    case crSizeAll:
        id = reinterpret_cast<LPCSTR>(IDC_SIZEALL);
        break;
    case crHSplit:
    case crVSplit: {
        // Cached as owned, so ~TScreen destroys it.
        HCURSOR made = MakeSplitCursor(index == crHSplit);
        FCursors.push_back({index, made, true});
        return made;
    }
    default:
        // Any index without a known system cursor gets the arrow, and the arrow is cached under
        // that index.
        id = reinterpret_cast<LPCSTR>(IDC_ARROW);
        break;
    }
    HCURSOR cursor = LoadCursorA(nullptr, id);
    FCursors.push_back({index, cursor, false});
    return cursor;
}

// Replaces any earlier cursor for the index, destroying it only if it was owned. The new handle
// becomes owned, so the screen destroys it later; the caller must not.
void TScreen::SetCursors(TCursor index, HCURSOR cursor)
{
    for (TCursorEntry& e : FCursors)
        if (e.Index == index) {
            if (e.Owned && e.Handle)
                DestroyCursor(e.Handle);
            e.Handle = cursor;
            e.Owned = true;
            return;
        }
    FCursors.push_back({index, cursor, true});
}

int TScreen::GetWidth() const
{
    return GetSystemMetrics(SM_CXSCREEN);
}

int TScreen::GetHeight() const
{
    return GetSystemMetrics(SM_CYSCREEN);
}

RECT TScreen::GetWorkAreaRect() const
{
    RECT r{};
    // Falls back to the whole primary screen when the query fails.
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0))
        r = RECT{0, 0, GetWidth(), GetHeight()};
    return r;
}

// ---- TApplication ----

namespace {
LRESULT CALLBACK AppWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // GWLP_USERDATA is set only after CreateWindowEx returns, and cleared before DestroyWindow.
    // Messages outside that span get the default handling instead of reaching an object that is
    // missing or being torn down.
    auto* app = reinterpret_cast<TApplication*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (!app)
        return DefWindowProcA(wnd, msg, wParam, lParam);
    TMessage m{msg, wParam, lParam, 0};
    app->MainWndProc(m);
    return m.Result;
}
}

TApplication::TApplication(TComponent* owner) : TComponent(owner)
{
    // The title is the program's file name without folder or extension; for example,
    // "dir\Editor.exe" gives "Editor".
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string exe = path;
    size_t slash = exe.find_last_of("\\/");
    std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    FTitle = dot == std::string::npos ? name : name.substr(0, dot);
    CreateHandle();
}

TApplication::~TApplication()
{
    if (FHandle) {
        // The back pointer is cleared first, so AppWndProc stops calling into the object being
        // destroyed.
        SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
        DestroyWindow(FHandle);
        FHandle = nullptr;
    }
}

void TApplication::BeforeDestruction()
{
    // The hint is cancelled first, while the hint window and the timer still exist.
    CancelHint();
    TComponent::BeforeDestruction();
    // Cleared after the base class has run; the owned components are then treated as gone and are
    // not used again.
    FHintWindow = nullptr;
    FMainForm = nullptr;
    if (FHandle) {
        SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
        DestroyWindow(FHandle);
        FHandle = nullptr;
    }
}

void TApplication::CreateHandle()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA existing{};
    // Registers the class only the first time; a later application object finds it registered.
    if (!GetClassInfoA(instance, AppWindowClass, &existing)) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &AppWndProc;
        wc.hInstance = instance;
        wc.lpszClassName = AppWindowClass;
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        if (!RegisterClassA(&wc))
            RaiseLastOSError("RegisterClass TApplication");
    }
    // A zero-sized popup: it is never shown, and only owns the forms and hint windows, takes the
    // hint timer and gets application-wide messages.
    FHandle = CreateWindowExA(0, AppWindowClass, FTitle.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr,
                              nullptr, instance, nullptr);
    if (!FHandle)
        RaiseLastOSError("CreateWindow TApplication");
    SetWindowLongPtrA(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void TApplication::MainWndProc(TMessage& m)
{
    // The window procedure is a system callback, so no exception may leave it.
    try {
        WndProc(m);
    } catch (...) {
        HandleCallbackException(this);
    }
}

void TApplication::WndProc(TMessage& m)
{
    // Hooks added last see the message first; a hook may remove itself while it runs.
    std::vector<TWindowHook> hooks = FWindowHooks;
    // Iterating the copy means a hook may add or remove hooks without invalidating this loop; the
    // first hook to set handled stops the rest and the default handling.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        bool handled = false;
        (*it)(m, handled);
        if (handled)
            return;
    }
    switch (m.Msg) {
    case WM_ACTIVATEAPP:
        // Leaving the application also removes any visible hint.
        FActive = m.WParam != 0;
        if (FActive)
            OnActivate(this);
        else {
            CancelHint();
            OnDeactivate(this);
        }
        m.Result = DefWindowProcA(FHandle, m.Msg, m.WParam, m.LParam);
        return;
    case WM_CLOSE:
        // A close sent to the application window closes the main form, so its OnCloseQuery and
        // OnClose run.
        if (FMainForm)
            FMainForm->Close();
        return;
    case WM_QUERYENDSESSION:
        // A nonzero result lets the session end.
        m.Result = 1;
        return;
    case WM_TIMER:
        if (m.WParam == HintTimerId) {
            HintTimerExpired();
            return;
        }
        break;
    case CM_APPKEYDOWN:
        // Shortcuts reach the main form only while its window is enabled; a modal form or box
        // disables it.
        if (FMainForm && FMainForm->HandleAllocated() && IsWindowEnabled(FMainForm->GetWindowHandle())) {
            TMessage key{WM_KEYDOWN, m.WParam, m.LParam, 0};
            if (FMainForm->IsShortCut(key))
                m.Result = 1;
        }
        return;
    case CM_APPSYSCOMMAND:
    case CM_ACTIONEXECUTE:
    case CM_ACTIONUPDATE:
        // Left unhandled when no hook took them; WMSysCommand then goes on with its own handling.
        m.Result = 0;
        return;
    default:
        break;
    }
    m.Result = DefWindowProcA(FHandle, m.Msg, m.WParam, m.LParam);
}

void TApplication::Initialize()
{
    if (!FHandle)
        CreateHandle();
}

TCustomForm* TApplication::CreateForm(TClass formClass)
{
    // The application owns every form it creates. The first one becomes the main form, and its
    // window is created at once, so it exists before Run shows it.
    TCustomForm* form = As<TCustomForm>(CreateInstance(formClass, this));
    if (!FMainForm) {
        FMainForm = form;
        form->HandleNeeded();
    }
    return form;
}

void TApplication::Run()
{
    if (FMainForm && FShowMainForm)
        FMainForm->Show();
    // FTerminated is set in ProcessMessage when WM_QUIT is taken from the queue, so the loop ends
    // only after the queued messages ahead of it.
    while (!FTerminated) {
        try {
            HandleMessage();
        } catch (...) {
            HandleException(this);
        }
    }
}

void TApplication::Terminate()
{
    // Posts WM_QUIT rather than stopping at once; the loops see it through ProcessMessage.
    PostQuitMessage(0);
}

bool TApplication::ProcessMessage(MSG& msg)
{
    // Returns false only for an empty queue, which is what lets HandleMessage run Idle.
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        return false;
    if (msg.message == WM_QUIT) {
        FTerminated = true;
        return true;
    }
    bool handled = false;
    OnMessage(msg, handled);
    // Each filter can keep the message from being dispatched. IsHintMsg never does: it only
    // cancels the hint and returns false. A message handled by OnMessage skips both the key and
    // the dialog filters.
    if (!IsHintMsg(msg) && !handled && !IsKeyMsg(msg) && !IsDlgMsg(msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void TApplication::ProcessMessages()
{
    MSG msg{};
    // Empties the queue without waiting and without running Idle.
    while (ProcessMessage(msg)) {
    }
}

void TApplication::HandleMessage()
{
    MSG msg{};
    if (!ProcessMessage(msg))
        Idle(msg);
}

void TApplication::Idle(const MSG&)
{
    DoMouseIdle();
    // OnIdle may set done to false. Then no wait follows, and the next HandleMessage runs Idle
    // again as soon as the queue is empty.
    bool done = true;
    try {
        OnIdle(this, done);
        if (done && Screen) {
            // Idle update of actions: each visible form's controls refresh their action links.
            std::vector<TCustomForm*> forms = Screen->FForms;
            for (TCustomForm* form : forms) {
                if (!form->GetVisible())
                    continue;
                // Visits the form and every control below it, depth first.
                std::function<void(TControl*)> walk = [&](TControl* c) {
                    c->InitiateAction();
                    if (auto* wc = dynamic_cast<TWinControl*>(c))
                        for (int i = 0; i < wc->GetControlCount(); ++i)
                            walk(wc->GetControl(i));
                };
                walk(form);
            }
            UpdateActionsOnIdle();
        }
    } catch (...) {
        HandleException(this);
    }
    if (done)
        WaitMessage();
}

bool TApplication::IsKeyMsg(MSG& msg)
{
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST)
        return false;
    // A control with the mouse captured gets the keys, as the system sends them to the capturing
    // window.
    HWND wnd = GetCapture();
    TWinControl* target = nullptr;
    if (wnd) {
        target = FindControl(wnd);
    } else {
        // The nearest window of the class library: foreign windows know nothing of CN_ messages.
        for (wnd = msg.hwnd; wnd && !(target = FindControl(wnd)); wnd = GetParent(wnd)) {
        }
    }
    if (!target)
        return false;
    // The key goes to the control as the CN_ variant (CN_BASE plus the message), synchronously. A
    // nonzero result means the control used it and the message is not dispatched.
    return SendMessageA(target->GetWindowHandle(), CN_BASE + msg.message, msg.wParam, msg.lParam) != 0;
}

bool TApplication::IsDlgMsg(MSG& msg)
{
    // Only a registered modeless dialog takes part. IsWindow guards against a handle whose window
    // has since been destroyed.
    return FDialogHandle && IsWindow(FDialogHandle) && IsDialogMessageA(FDialogHandle, &msg);
}

bool TApplication::IsHintMsg(const MSG& msg)
{
    // A visible hint disappears on any of the messages THintWindow::IsHintMsg lists.
    if (FHintWindow && FHintWindow->HandleAllocated() && IsWindowVisible(FHintWindow->GetWindowHandle()) &&
        FHintWindow->IsHintMsg(msg))
        CancelHint();
    return false;
}

void TApplication::HandleException(TObject* sender)
{
    std::exception_ptr current = std::current_exception();
    // Called outside a catch block there is nothing to report, so it returns.
    if (!current)
        return;
    auto report = [&](const Exception& e) {
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e);
    };
    try {
        std::rethrow_exception(current);
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        report(e);
    } catch (const std::bad_alloc&) {
        // A block the memory could not give (a copy of a large page, say) is said in words, as
        // the library's own out-of-memory error is: the work it was for was not done.
        report(EOutOfMemory("Out of memory"));
    } catch (const std::exception& e) {
        report(Exception(e.what()));
    } catch (...) {
        report(Exception("Unknown exception"));
    }
}

bool TApplication::HelpCommand(WORD command, ULONG_PTR data)
{
    bool handled = false;
    if (OnHelp)
        OnHelp(command, data, handled);
    return handled;
}

bool TApplication::HelpContext(int context)
{
    return HelpCommand(HELP_CONTEXT, static_cast<ULONG_PTR>(context));
}

void TApplication::ShowException(const Exception& e)
{
    std::string text = e.GetMessage();
    // Ends the message with a period when its last byte is above '.': "File not found" becomes
    // "File not found.", while a message ending in '.' or '!' is left as it is. Bytes above 127
    // count as above '.'.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    MessageBox(text, FTitle, MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags, HWND owner)
{
    // A box without an owner leaves no window of the program to activate when it closes: the
    // keys would go nowhere until the user clicks a window.
    HWND active = GetActiveWindow();
    if (!owner)
        owner = active;
    if (!owner && FMainForm && FMainForm->HandleAllocated() && IsWindowVisible(FMainForm->GetWindowHandle()))
        owner = FMainForm->GetWindowHandle();
    // The box disables its owner itself and enables it again before it goes, so that the owner
    // takes the activation back; the program's other windows wait for it as well.
    TThreadWindowsDisabled others(owner, active);
    return ::MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
}

void TApplication::SetTitle(const std::string& value)
{
    FTitle = value;
    if (FHandle)
        SetWindowTextA(FHandle, value.c_str());
}

std::string TApplication::GetExeName() const
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

void TApplication::SetHint(const std::string& value)
{
    if (value == FHint)
        return;
    FHint = value;
    // OnHint takes the hint when it is set; otherwise a short-lived hint action is run and freed
    // on return.
    if (OnHint) {
        OnHint(this);
        return;
    }
    // Nobody takes the hint here: whoever listens gets it as a hint action.
    std::unique_ptr<THintAction, TObjectFree> action(New<THintAction>(this));
    action->SetHint(value);
    action->Execute();
}

void TApplication::SetShowHint(bool value)
{
    if (value == FShowHint)
        return;
    FShowHint = value;
    if (!value)
        CancelHint();
}

void TApplication::HookMainWindow(const TWindowHook& hook)
{
    // Hooks are kept in the order added; WndProc calls the newest first.
    FWindowHooks.push_back(hook);
}

void TApplication::UnhookMainWindow(const TWindowHook& hook)
{
    // Removes only the first equal hook, so a hook added twice must be removed twice.
    auto it = std::find(FWindowHooks.begin(), FWindowHooks.end(), hook);
    if (it != FWindowHooks.end())
        FWindowHooks.erase(it);
}

void TApplication::DoMouseIdle()
{
    POINT p{};
    GetCursorPos(&p);
    // FindDragTarget also finds controls without a window of their own.
    TControl* target = FindDragTarget(p, true);
    if (target != FMouseControl) {
        TControl* old = FMouseControl;
        FMouseControl = target;
        if (old)
            old->Perform(CM_MOUSELEAVE);
        // The leave handler may change FMouseControl, for example through ControlDestroyed; the
        // new control gets CM_MOUSEENTER only if it is still current.
        if (target && FMouseControl == target)
            target->Perform(CM_MOUSEENTER);
    }
    TControl* capture = GetCaptureControl();
    // A control that captured the mouse keeps its hint while the mouse is outside it.
    std::string hint = GetLongHint(InheritedHint(capture ? capture : FMouseControl));
    if (hint != FHint)
        SetHint(hint);
}

void TApplication::StartHintTimer(int delay, int kind)
{
    StopHintTimer();
    FHintTimerKind = kind;
    // SetTimer with an id already in use resets that timer; a delay of 0 becomes 1 millisecond.
    if (FHandle)
        SetTimer(FHandle, HintTimerId, static_cast<UINT>(std::max(delay, 1)), nullptr);
}

void TApplication::StopHintTimer()
{
    // Kills the timer only when one is recorded as running.
    if (FHintTimerKind && FHandle)
        KillTimer(FHandle, HintTimerId);
    FHintTimerKind = 0;
}

void TApplication::HintTimerExpired()
{
    // Read before StopHintTimer, which resets the kind to 0.
    int kind = FHintTimerKind;
    StopHintTimer();
    if (kind == htShow) {
        POINT p{};
        GetCursorPos(&p);
        ActivateHint(p);
    } else if (kind == htHide) {
        if (FHintWindow)
            FHintWindow->ReleaseHandle();
    }
}

void TApplication::HintMouseMessage(TControl* control, TMessage& m)
{
    // Nothing to do when hints are off and none is showing.
    if (!FShowHint && !FHintActive)
        return;
    POINT screen{};
    try {
        // A control without a window throws EInvalidOperation here; such a mouse message is
        // ignored.
        screen = control->ClientToScreen(POINT{m.XPos(), m.YPos()});
    } catch (const EInvalidOperation&) {
        return;
    }
    TControl* hintControl = HintControlOf(FindDragTarget(screen, true));
    if (!hintControl || !FShowHint) {
        CancelHint();
        return;
    }
    POINT local = hintControl->ScreenToClient(screen);
    // Moving inside the area of the hint already scheduled or shown does nothing, so the hint does
    // not restart at every mouse move.
    if (hintControl == FHintControl && PointInRect(FHintCursorRect, local))
        return;
    bool wasActive = FHintActive && FHintWindow && FHintWindow->HandleAllocated();
    if (FHintWindow)
        FHintWindow->ReleaseHandle();
    FHintControl = hintControl;
    FHintCursorRect = hintControl->GetClientRect();
    // Once a hint has been showing, moving to the next control uses the short pause, so the hints
    // follow the mouse more quickly.
    StartHintTimer(wasActive ? FHintShortPause : FHintPause, htShow);
}

void TApplication::ActivateHint(POINT cursorPos)
{
    StopHintTimer();
    TControl* control = HintControlOf(FindDragTarget(cursorPos, true));
    // No hint is shown over a window that a modal dialog has disabled.
    if (!control || !FShowHint || !ControlWindowEnabled(control)) {
        CancelHint();
        return;
    }
    FHintControl = control;
    THintInfo info;
    info.HintControl = control;
    info.HintWindowClass = THintWindow::StaticClass();
    // The hint goes below the pointer by three quarters of a cursor height; for example, 24 pixels
    // with a 32-pixel cursor.
    info.HintPos = POINT{cursorPos.x, cursorPos.y + GetSystemMetrics(SM_CYCURSOR) * 3 / 4};
    info.HintMaxWidth = Screen ? Screen->GetWidth() : GetSystemMetrics(SM_CXSCREEN);
    info.HintColor = FHintColor;
    info.CursorRect = control->GetClientRect();
    info.CursorPos = control->ScreenToClient(cursorPos);
    info.HideTimeout = FHintHidePause;
    info.HintStr = GetShortHint(InheritedHint(control));
    std::weak_ptr<int> alive = control->LifeToken();
    // The control may change any field of info; a nonzero result suppresses the hint. The control
    // may also be destroyed by the message, which the token detects.
    bool canShow = control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) == 0;
    if (alive.expired()) {
        CancelHint();
        return;
    }
    FHintCursorRect = info.CursorRect;
    if (!canShow || info.HintStr.empty()) {
        if (FHintWindow)
            FHintWindow->ReleaseHandle();
        FHintActive = false;
        // A suppressed hint can ask to be tried again after ReshowTimeout.
        if (info.ReshowTimeout > 0)
            StartHintTimer(info.ReshowTimeout, htShow);
        return;
    }
    TClass windowClass = info.HintWindowClass ? info.HintWindowClass : THintWindow::StaticClass();
    // A control may ask for another hint window class; the window of the wrong class is freed and
    // one of the right class is created, owned by the application.
    if (FHintWindow && FHintWindow->ClassType() != windowClass)
        FreeAndNil(FHintWindow);
    if (!FHintWindow)
        FHintWindow = As<THintWindow>(CreateInstance(windowClass, this));
    FHintWindow->SetColor(info.HintColor);
    RECT r = FHintWindow->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
    // CalcHintRect gives a rectangle at 0, 0; moving it by HintPos puts it below the pointer.
    OffsetRect(&r, info.HintPos.x, info.HintPos.y);
    FHintWindow->ActivateHintData(r, info.HintStr, info.HintData);
    FHintActive = true;
    // A reshow takes precedence over hiding; with neither timeout set, the hint stays until it is
    // cancelled.
    if (info.ReshowTimeout > 0)
        StartHintTimer(info.ReshowTimeout, htShow);
    else if (info.HideTimeout > 0)
        StartHintTimer(info.HideTimeout, htHide);
}

void TApplication::CancelHint()
{
    StopHintTimer();
    if (FHintWindow)
        FHintWindow->ReleaseHandle();
    FHintControl = nullptr;
    FHintActive = false;
    // An empty rectangle contains no point, so the next mouse move schedules a hint again.
    FHintCursorRect = RECT{};
}

// Every form and control calls this as it goes, so the application and the screen never hold a
// pointer to it afterwards.
void TApplication::ControlDestroyed(TControl* control)
{
    if (control == FMainForm)
        FMainForm = nullptr;
    if (control == FMouseControl)
        FMouseControl = nullptr;
    if (control == FHintControl)
        CancelHint();
    if (control == FHintWindow)
        FHintWindow = nullptr;
    if (!Screen)
        return;
    if (Screen->FActiveControl == control)
        Screen->FActiveControl = nullptr;
    if (Screen->FActiveForm == control)
        Screen->FActiveForm = nullptr;
    // Forms still listed may remember the control as active or focused, so each one is cleared.
    for (TCustomForm* form : Screen->FForms) {
        if (form->FActiveControl == control)
            form->FActiveControl = nullptr;
        if (form->FFocusedControl == control)
            form->FFocusedControl = nullptr;
    }
}
