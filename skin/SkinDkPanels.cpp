/*
 * Lays panels out end to end along a dock and lets the user resize them by their outer edge or by
 * the boundary between neighbours. ShareSplitLength and MoveSplitBoundary work on plain lists of
 * TSkinSplitEntry, where each entry has a Min, a Max and a Size. TSkinMultiDock::ArrangeLayout
 * builds one entry per shown panel, shares the dock's row space among them, places the panels in
 * order and shows a scroll bar when they overflow. TSkinDockablePanel keeps separate docked,
 * floating and split sizes, and draws its docked frame, caption and close button through the
 * current theme. Its hit codes start modal capture loops (ResizeEdge, DragSplitter). These loops
 * either apply sizes live or show an inverted line and apply the sizes on release, and they
 * restore the old sizes on Escape.
 */
#include "skin/SkinDkPanels.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/Exceptions.h"
#include "platform/Geometry.h"
#include "platform/ScopeGuards.h"
#include "skin/Skin.h"
#include "skin/SkinDock.h"
#include "skin/SkinTheme.h"
#include "toolbar/TBCommon.h"
#include "toolbar/TBDragLoops.h"

SF_IMPLEMENT_COMPONENT(TSkinMultiDock, TTBDock)
SF_IMPLEMENT_COMPONENT(TSkinDockablePanel, TTBCustomDockableWindow)

namespace {

// How close to an edge the pointer must be to grab it.
constexpr int EdgeGrip = 2;
// The docked frame's border on each side.
constexpr int DockedBorder = 2;
// What a dock being designed keeps free at its end, and the empty dock's thickness then.
constexpr int DesignSlack = 16;
constexpr int DesignEmptyThickness = 7;
// The theme's visual-styles metric.
constexpr int BoolMetricVisualStyles = 5;
// Posted by a multi-dock to itself when its scroll bar comes or goes: shown while the dock is
// being sized, the bar's frame change would be lost to the size change around it.
constexpr UINT DockScrollBarChanged = WM_USER + 0x557;

// A null dock counts as not vertical, so DockedTopBottom is true for a docked panel whose current
// dock is null.
bool IsVerticalDock(const TTBDock* dock)
{
    return dock && dock->IsLeftRight();
}

// Where a mouse message of a capture loop happened, on the screen: its own position, not the
// cursor's now, which may have moved on since it was queued.
POINT MessageScreenPoint(const MSG& msg)
{
    // GET_X_LPARAM sign-extends, so a point left of or above the window under capture stays
    // negative. A mouse message's lParam is in client coordinates of msg.hwnd, which is why it is
    // converted to screen coordinates.
    POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    ClientToScreen(msg.hwnd, &p);
    return p;
}

// Moves `amount` (signed) into the entries visited in `order`, each within its bounds; what the
// entries could not take is returned.
int Absorb(std::vector<TSkinSplitEntry>& entries, const std::vector<size_t>& order, int amount)
{
    for (size_t i : order) {
        if (amount == 0)
            break;
        TSkinSplitEntry& e = entries[i];
        // room is signed and points the same way as amount: up to Max when growing, down to Min
        // (zero or negative) when shrinking. Example: Size 50, Min 20, amount -40 gives room -30
        // and taken -30, and the remaining -10 goes on to the next entry.
        const int room = amount > 0 ? e.Max - e.Size : e.Min - e.Size;
        const int taken = amount > 0 ? std::min(amount, room) : std::max(amount, room);
        e.Size += taken;
        amount -= taken;
    }
    return amount;
}

// The unsigned total that the entries in order can still grow (up to Max) or shrink (down to Min).
// MoveSplitBoundary uses it to cap a move before it is applied.
int Room(const std::vector<TSkinSplitEntry>& entries, const std::vector<size_t>& order, bool grow)
{
    int room = 0;
    for (size_t i : order)
        room += grow ? entries[i].Max - entries[i].Size : entries[i].Size - entries[i].Min;
    return room;
}

// An inverted line two pixels thick across the screen, drawn again to take it away.
void InvertLine(const RECT& r)
{
    TWindowDC screen(nullptr);
    // DSTINVERT is its own inverse, so drawing the same rectangle a second time restores the
    // pixels. Each caller keeps the shown rectangle so that it can erase exactly that one.
    if (screen)
        PatBlt(screen.Get(), r.left, r.top, r.right - r.left, r.bottom - r.top, DSTINVERT);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Length sharing

void ShareSplitLength(std::vector<TSkinSplitEntry>& entries, int length)
{
    // Each entry is normalised first: Max is raised to at least Min and Size is clamped into
    // range. The sums are long long so that many large entries cannot overflow int.
    long long sum = 0, sumMin = 0, sumMax = 0;
    for (TSkinSplitEntry& e : entries) {
        e.Max = std::max(e.Max, e.Min);
        e.Size = std::clamp(e.Size, e.Min, e.Max);
        sum += e.Size;
        sumMin += e.Min;
        sumMax += e.Max;
    }
    if (sum == length)
        return;
    // When the minimums alone fill the length, every entry sits at Min and the total may exceed
    // length. Likewise, every entry sits at Max when the maximums fall short, so in both cases the
    // sizes do not add up to length.
    if (sumMin >= length) {
        for (TSkinSplitEntry& e : entries)
            e.Size = e.Min;
        return;
    }
    if (sumMax <= length) {
        for (TSkinSplitEntry& e : entries)
            e.Size = e.Max;
        return;
    }
    // Here sumMin < length < sumMax, so some entry can always still move toward length, which the
    // assertion checks. Each pass spreads what is left over the entries that can still move that
    // way. Clamping at a bound leaves a remainder for the next pass, which has fewer movers.
    while (sum != length) {
        const long long difference = length - sum;
        const bool grow = difference > 0;
        std::vector<TSkinSplitEntry*> movers;
        for (TSkinSplitEntry& e : entries)
            if (grow ? e.Size < e.Max : e.Size > e.Min)
                movers.push_back(&e);
        Assert(!movers.empty(), "Assertion failure (SkinDkPanels)");
        // Rounding the running total (ties to even) makes the integer steps add up exactly.
        const long double step = static_cast<long double>(difference) / static_cast<long double>(movers.size());
        long double running = 0;
        long long previous = 0;
        for (TSkinSplitEntry* e : movers) {
            running += step;
            const long long rounded = std::llrint(running);
            const long long wanted = e->Size + (rounded - previous);
            previous = rounded;
            const int size = static_cast<int>(std::clamp<long long>(wanted, e->Min, e->Max));
            sum += size - e->Size;
            e->Size = size;
        }
    }
}

int MoveSplitBoundary(std::vector<TSkinSplitEntry>& entries, int boundary, int delta)
{
    // Boundary k lies between entry k-1 and entry k, so 0 and size() have nothing on one side. A
    // positive delta grows the entries before the boundary and shrinks those after it.
    if (boundary <= 0 || boundary >= static_cast<int>(entries.size()) || delta == 0)
        return 0;
    std::vector<size_t> before, after;
    // Both sides are visited nearest-first (k-1 down to 0, then k upward), so the entries next to
    // the boundary give or take first and only pass the excess further out.
    for (int i = boundary - 1; i >= 0; --i)
        before.push_back(static_cast<size_t>(i));
    for (size_t i = static_cast<size_t>(boundary); i < entries.size(); ++i)
        after.push_back(i);
    const bool grow = delta > 0;
    // The move is capped by what both sides can do, so both Absorb calls take it in full and the
    // lengths still add up. Example: delta 30, the side before can grow 20 and the side after can
    // shrink 50, so 20 moves.
    const int possible = std::min({std::abs(delta), Room(entries, before, grow), Room(entries, after, !grow)});
    const int moved = grow ? possible : -possible;
    Absorb(entries, before, moved);
    Absorb(entries, after, -moved);
    // The signed distance actually moved, which may be smaller in size than delta.
    return moved;
}

// ---------------------------------------------------------------------------------------------
// Multi-dock

TSkinMultiDock::TSkinMultiDock(TComponent* owner) : TTBDock(owner)
{
    // Registered before the first TakeThemeColor call; BeforeDestruction removes the listener
    // again.
    AddThemeListener(this);
    // The dock uses a colour of its own, taken from the theme below while FUseThemeColor is set.
    SetParentColor(false);
    TakeThemeColor();
}

void TSkinMultiDock::BeforeDestruction()
{
    // Removed here, before the base destruction runs, which pairs with the constructor's
    // AddThemeListener.
    RemoveThemeListener(this);
    TTBDock::BeforeDestruction();
}

void TSkinMultiDock::ValidateInsert(TControl* control)
{
    // Any control other than a TSkinDockablePanel is refused with an exception naming its class.
    if (!Is<TSkinDockablePanel>(control))
        throw EInvalidOperation("Cannot insert " + control->ClassName() + " into TSkinMultiDock");
}

bool TSkinMultiDock::AcceptsWindow(TTBCustomDockableWindow* window)
{
    // Other dockable windows are refused before the base class rules are checked.
    return Is<TSkinDockablePanel>(window) && TTBDock::AcceptsWindow(window);
}

void TSkinMultiDock::SetUseParentBackground(bool value)
{
    if (value == FUseParentBackground)
        return;
    FUseParentBackground = value;
    Invalidate();
}

void TSkinMultiDock::SetUseThemeColor(bool value)
{
    if (value == FUseThemeColor)
        return;
    FUseThemeColor = value;
    // Only turning the option on fetches the theme colour; turning it off keeps the current
    // colour.
    if (value)
        TakeThemeColor();
    Invalidate();
}

void TSkinMultiDock::TakeThemeColor()
{
    TSkinTheme* theme = CurrentTheme();
    if (!FUseThemeColor || !theme)
        return;
    // FSettingColor stays true only while SetColor runs, which marks the colour change as coming
    // from the theme.
    TFlagScope setting(FSettingColor);
    SetColor(theme->QueryViewColor(vtMultiDock));
}

// True when the background comes from the parent, or from a theme that reports visual styles.
// EraseBackground and the WM_MOVE/WM_SIZE repaint both depend on it.
bool TSkinMultiDock::UsesBackground()
{
    if (FUseParentBackground)
        return true;
    TSkinTheme* theme = CurrentTheme();
    return FUseThemeColor && theme && theme->QueryBooleanMetric(BoolMetricVisualStyles);
}

// Collects the panels this dock parents that are visible and not being destroyed, ordered by
// DockPos. ArrangeLayout, HitTest and DragSplitter all depend on this order.
std::vector<TSkinDockablePanel*> TSkinMultiDock::ShownPanels() const
{
    std::vector<TSkinDockablePanel*> panels;
    TTBCustomDockableWindow* dragged = nullptr;
    ptrdiff_t draggedIndex = 0;
    for (TTBCustomDockableWindow* w : GetAllWindows()) {
        auto* panel = dynamic_cast<TSkinDockablePanel*>(w);
        if (!panel || panel->GetParent() != this || !panel->GetVisible() || panel->HasState(csDestroying))
            continue;
        // MovingNow together with SplitDragging marks a panel being dragged. Its index in
        // collection order, before sorting, is remembered.
        if (panel->MovingNow && panel->SplitDragging) {
            dragged = panel;
            draggedIndex = static_cast<ptrdiff_t>(panels.size());
        }
        panels.push_back(panel);
    }
    const bool loading = HasState(csLoading);
    // While loading, negative positions sort last (INT_MAX), so panels not yet placed come after
    // placed ones. The stable sort keeps collection order among equal keys.
    auto key = [loading](const TSkinDockablePanel* p) {
        const int pos = p->GetDockPos();
        return loading && pos < 0 ? INT_MAX : pos;
    };
    std::stable_sort(panels.begin(), panels.end(),
                     [&](const TSkinDockablePanel* a, const TSkinDockablePanel* b) { return key(a) < key(b); });
    // A panel dragged within the dock keeps its place until it is dropped.
    if (dragged) {
        // The dragged panel is put back at its collection index, whatever its DockPos would sort
        // to.
        panels.erase(std::find(panels.begin(), panels.end(), dragged));
        panels.insert(panels.begin() + draggedIndex, static_cast<TSkinDockablePanel*>(dragged));
    }
    return panels;
}

void TSkinMultiDock::ArrangeLayout()
{
    // Panels are laid end to end along the dock's length and sized by ShareSplitLength; the dock's
    // thickness is then set to fit them.
    std::vector<TSkinDockablePanel*> panels = ShownPanels();
    const bool vertical = IsLeftRight();
    const bool designing = HasState(csDesigning);
    // With no panels, a dock being designed keeps a thin DesignEmptyThickness strip across its
    // length. Otherwise the base class does the layout.
    if (panels.empty()) {
        if (designing) {
            if (vertical)
                ApplyDockSize(DesignEmptyThickness, FHeight);
            else
                ApplyDockSize(FWidth, DesignEmptyThickness);
            return;
        }
        TTBDock::ArrangeLayout();
        return;
    }
    // The row space less DesignSlack when designing, and never negative.
    const int available = std::max(RowSpace() - (designing ? DesignSlack : 0), 0);

    std::vector<TSkinSplitEntry> entries;
    for (TSkinDockablePanel* panel : panels)
        entries.push_back(panel->SplitEntry(vertical, available));
    ShareSplitLength(entries, available);

    int length = 0;
    for (const TSkinSplitEntry& e : entries)
        length += e.Size;
    // length exceeds available when the minimums alone do not fit. That overflow is what turns the
    // scroll bar on.
    UpdateScrollBar(length, available);

    const bool writePlacement = GetWritePlacement();
    int position = 0;
    // PlacedPos is the unscrolled offset, and the scroll offset is subtracted only when bounds are
    // set below. Positions written with SetDockPos therefore do not change with scrolling.
    for (size_t i = 0; i < panels.size(); ++i) {
        // One row only, whatever row a panel brought from another dock.
        panels[i]->SetDockRow(0);
        panels[i]->PlacedRow = 0;
        panels[i]->PlacedPos = position;
        if (writePlacement)
            panels[i]->SetDockPos(position);
        position += entries[i].Size;
    }

    int thickness = 0;
    // During an edge resize, the thickness follows the panel being resized. It stays at most the
    // smallest maximum among panels that have one, and at least the largest minimum, with the
    // minimum winning a conflict. Example: minimums 60 and 80 and one maximum of 200: a dragged
    // width of 250 becomes 200, and one of 50 becomes 80.
    if (ResizingPanel) {
        int smallestMax = INT_MAX, largestMin = 0;
        for (TSkinDockablePanel* panel : panels) {
            const TSkinSplitEntry across = panel->SplitEntry(!vertical, 0);
            largestMin = std::max(largestMin, across.Min);
            if (across.Max > across.Min)
                smallestMax = std::min(smallestMax, across.Max);
        }
        thickness = vertical ? ResizingPanel->GetWidth() : ResizingPanel->GetHeight();
        thickness = std::max(std::min(thickness, smallestMax), largestMin);
    } else {
        // Otherwise the thickness is the largest base size across the dock plus that panel's
        // docked frame.
        for (TSkinDockablePanel* panel : panels) {
            POINT base{0, 0};
            panel->QueryBaseSize(base);
            const SIZE nc = panel->GetDockedNCAreaSize(this);
            thickness = std::max<int>(thickness, vertical ? base.x + nc.cx : base.y + nc.cy);
        }
    }

    for (size_t i = 0; i < panels.size(); ++i) {
        TSkinDockablePanel* panel = panels[i];
        // Entries are indexed like panels, so entries[i].Size is panel i's length along the dock.
        const int pos = panel->PlacedPos - FScrollOffset, size = entries[i].Size;
        // BoundsUpdating is counted up while the dock sets each panel's bounds.
        TCountScope updating(panel->BoundsUpdating);
        if (vertical)
            panel->SetBounds(0, pos, thickness, size);
        else
            panel->SetBounds(pos, 0, size, thickness);
    }
    // The dock's outer size is its own frame (outer size minus client size) plus the thickness.
    // The length along the dock is left as it is.
    if (vertical)
        ApplyDockSize(FWidth - GetClientWidth() + thickness, FHeight);
    else
        ApplyDockSize(FWidth, FHeight - GetClientHeight() + thickness);
}

int TSkinMultiDock::ScrollBarKind() const
{
    // The bar runs along the dock: vertical in a left/right dock, horizontal otherwise.
    return IsLeftRight() ? SB_VERT : SB_HORZ;
}

bool TSkinMultiDock::ScrollBarShown() const
{
    const LONG_PTR bar = IsLeftRight() ? WS_VSCROLL : WS_HSCROLL;
    // Read from the window style, which ShowScrollBar sets or clears. There is no bar without a
    // handle.
    return HandleAllocated() && (GetWindowLongPtrA(FHandle, GWL_STYLE) & bar);
}

void TSkinMultiDock::UpdateScrollBar(int length, int available)
{
    // There is never a bar in design or without a handle. Example: length 500 and available 300
    // keep the offset within 0..200 and give a range of 0..499 with a page of 300.
    const bool overflow = length > available && HandleAllocated() && !HasState(csDesigning);
    FScrollOffset = overflow ? std::clamp(FScrollOffset, 0, length - available) : 0;
    if (overflow != ScrollBarShown()) {
        ShowScrollBar(FHandle, ScrollBarKind(), overflow);
        PostMessageA(FHandle, DockScrollBarChanged, 0, 0);
    }
    if (!overflow)
        return;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = length - 1;
    info.nPage = static_cast<UINT>(available);
    info.nPos = FScrollOffset;
    SetScrollInfo(FHandle, ScrollBarKind(), &info, TRUE);
}

void TSkinMultiDock::Scroll(int request, int count)
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(FHandle, ScrollBarKind(), &info))
        return;
    // One line is the small caption height, the same height as a docked panel's caption.
    const int line = GetSystemMetrics(SM_CYSMCAPTION);
    const int page = static_cast<int>(info.nPage);
    int offset = FScrollOffset;
    switch (request) {
    case SB_LINEUP: offset -= line * count; break;
    case SB_LINEDOWN: offset += line * count; break;
    case SB_PAGEUP: offset -= page * count; break;
    case SB_PAGEDOWN: offset += page * count; break;
    case SB_THUMBTRACK:
    // Thumb drags use nTrackPos, which SIF_ALL fills in.
    case SB_THUMBPOSITION: offset = info.nTrackPos; break;
    case SB_TOP: offset = 0; break;
    // nMax is beyond the last page; the clamp below brings it back to the last full page.
    case SB_BOTTOM: offset = info.nMax; break;
    default: return;
    }
    // The largest offset is the range minus the page: nMax 499 and page 300 give 200.
    offset = std::clamp(offset, 0, std::max(info.nMax + 1 - page, 0));
    if (offset == FScrollOffset)
        return;
    FScrollOffset = offset;
    // FScrollOffset alone moves nothing: the panels and the bar's position follow only through the
    // layout pass.
    LayOutToolbars();
}

void TSkinMultiDock::WheelTurned(int delta)
{
    // Partial deltas add up until a full WHEEL_DELTA. The remainder is kept with its sign.
    // Example: 60 then 80 makes 140, which is one notch with 20 left.
    FWheelDelta += delta;
    const int notches = FWheelDelta / WHEEL_DELTA;
    if (notches == 0)
        return;
    FWheelDelta -= notches * WHEEL_DELTA;
    // Starts at 3, the value used if the query leaves it unchanged.
    UINT lines = 3;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    // A turn away from the user brings the first panels back.
    const bool back = notches > 0;
    // WHEEL_PAGESCROLL asks for a page per notch instead of a number of lines.
    if (lines == WHEEL_PAGESCROLL)
        Scroll(back ? SB_PAGEUP : SB_PAGEDOWN, std::abs(notches));
    else
        Scroll(back ? SB_LINEUP : SB_LINEDOWN, std::abs(notches) * static_cast<int>(lines));
}

void TSkinMultiDock::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case WM_NCCALCSIZE:
        // The base class computes the client rectangle first, and only then is the bar's width or
        // height cut from it, never below zero.
        TTBDock::Dispatch(m);
        // The dock's own frame leaves no room for its scroll bar; the system draws and tracks it
        // beside the client area.
        if (ScrollBarShown()) {
            auto* r = reinterpret_cast<RECT*>(m.LParam);
            if (IsLeftRight())
                r->right = std::max(r->left, r->right - GetSystemMetrics(SM_CXVSCROLL));
            else
                r->bottom = std::max(r->top, r->bottom - GetSystemMetrics(SM_CYHSCROLL));
        }
        return;
    case WM_NCPAINT:
        // DefaultHandler paints the system scroll bar in the non-client area, then the base class
        // paints the dock's frame.
        if (ScrollBarShown())
            DefaultHandler(m);
        TTBDock::Dispatch(m);
        return;
    case DockScrollBarChanged:
        // SWP_FRAMECHANGED makes WM_NCCALCSIZE run again, which adds or removes the bar's space.
        // The layout then follows the new client size.
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        LayOutToolbars();
        return;
    case WM_VSCROLL:
    case WM_HSCROLL:
        // The dock's own bar; a child's scroll messages are the child's business.
        if (m.LParam == 0 && (m.Msg == WM_VSCROLL) == IsLeftRight()) {
            Scroll(LOWORD(m.WParam));
            m.Result = 0;
            return;
        }
        TTBDock::Dispatch(m);
        return;
    case WM_MOUSEWHEEL:
        // A turn over the panels, or one that the focused control among them leaves unused.
        if (ScrollBarShown()) {
            // Wheel turns scroll only while the bar is shown; without it they go to the base
            // class.
            WheelTurned(GET_WHEEL_DELTA_WPARAM(m.WParam));
            m.Result = 0;
            return;
        }
        TTBDock::Dispatch(m);
        return;
    case TBM_QUERYVIEWTYPE:
        m.Result = vtMultiDock;
        return;
    case TBM_NEWTHEME:
        // A new theme may bring a new dock colour; the repaint picks up the new background either
        // way.
        TakeThemeColor();
        Invalidate();
        return;
    case WM_ERASEBKGND:
        EraseBackground(m);
        return;
    case WM_MOVE:
    case WM_SIZE:
        // The base class handles the move or size first. The panels are repainted only when their
        // background depends on what lies behind the dock.
        TTBDock::Dispatch(m);
        // Transparent parts of the panels show what lies behind the dock, which has moved.
        if (UsesBackground())
            for (TSkinDockablePanel* panel : ShownPanels())
                if (panel->HandleAllocated())
                    RedrawWindow(panel->GetHandle(), nullptr, nullptr,
                                 RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return;
    default:
        TTBDock::Dispatch(m);
    }
}

void TSkinMultiDock::EraseBackground(TMessage& m)
{
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    const RECT client = GetClientRect();
    // The cases are tried in order: an empty designed dock, the parent's backdrop, the theme
    // background, an assigned background image, and finally a plain fill with the dock's colour.
    if (HasState(csDesigning) && ShownPanels().empty()) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
    } else if (FUseParentBackground) {
        PaintParentBackdrop(this, dc, client);
    } else if (UsesBackground()) {
        CurrentTheme()->DrawDockBackground(dc, client, client, static_cast<int>(GetPosition()) + 1);
    } else if (HasBackgroundImage()) {
        // The framework paints an assigned background object in its own coordinates.
        TTBDock::Dispatch(m);
        return;
    } else {
        TGdiObject<HBRUSH> brush(CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(GetColor()))));
        FillRect(dc, &client, brush.Get());
    }
    // A nonzero result tells the window that its background has been erased.
    m.Result = 1;
}

// ---------------------------------------------------------------------------------------------
// Dockable panel: construction and properties

TSkinDockablePanel::TSkinDockablePanel(TComponent* owner) : TTBCustomDockableWindow(owner)
{
    // Docked panels show a close button and do not undock on double-click; FullSize is on.
    SetClassDefaults({.CloseButtonWhenDocked = true, .DblClickUndock = false, .FullSize = true});
    // Starts at 128 by 128 at the current position.
    SetBounds(FLeft, FTop, 128, 128);
    SetParentColor(false);
    AddThemeListener(this);
    TakeThemeColor();
}

void TSkinDockablePanel::BeforeDestruction()
{
    RemoveThemeListener(this);
    TTBCustomDockableWindow::BeforeDestruction();
}

// Null while floating, or while docked in a dock that is not a TSkinMultiDock.
TSkinMultiDock* TSkinDockablePanel::MultiDock() const
{
    return GetDocked() ? dynamic_cast<TSkinMultiDock*>(GetCurrentDock()) : nullptr;
}

bool TSkinDockablePanel::DockedLeftRight() const
{
    return GetDocked() && IsVerticalDock(GetCurrentDock());
}

bool TSkinDockablePanel::DockedTopBottom() const
{
    return GetDocked() && !IsVerticalDock(GetCurrentDock());
}

uint32_t TSkinDockablePanel::ViewType() const
{
    // Flag bits are combined from the panel's state; the theme picks colours and borders by this
    // value.
    uint32_t type = vtDockPanel;
    if (GetFloating())
        type |= vtFloating;
    if (GetResizable())
        type |= vtResizable;
    return type;
}

void TSkinDockablePanel::SetOwnSize(int width, int height)
{
    // FSettingSize stays true while SetBounds runs, so AdjustNewSize does not write this size back
    // into the docked or floating fields.
    TFlagScope setting(FSettingSize);
    SetBounds(FLeft, FTop, width, height);
}

void TSkinDockablePanel::RecomputeFrame()
{
    // Only a docked panel draws its own frame; a floating panel's frame belongs to its form.
    if (GetDocked() && HandleAllocated())
        SetWindowPos(GetHandle(), nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TSkinDockablePanel::SetBorderSize(int value)
{
    if (value == FBorderSize)
        return;
    FBorderSize = value;
    // The border takes effect in AdjustClientRect, so the children are laid out again.
    Realign();
}

void TSkinDockablePanel::SetCaptionRotation(TDPCaptionRotation value)
{
    if (value == FCaptionRotation)
        return;
    FCaptionRotation = value;
    RecomputeFrame();
}

void TSkinDockablePanel::SetShowCaptionWhenDocked(bool value)
{
    if (value == FShowCaptionWhenDocked)
        return;
    FShowCaptionWhenDocked = value;
    RecomputeFrame();
}

void TSkinDockablePanel::SetDockedWidth(int value)
{
    // The client width is clamped to the minimum and, when one is set (greater than 0), to the
    // maximum. It is applied only in a left/right dock, where width is the panel's thickness.
    // Example: 50 with a minimum of 100 becomes 100, and with a 2-pixel border on each side the
    // outer width is 104.
    value = std::max(value, FMinClientWidth);
    if (FMaxClientWidth > 0)
        value = std::min(value, FMaxClientWidth);
    if (value == FDockedWidth)
        return;
    FDockedWidth = value;
    if (!DockedLeftRight())
        return;
    SetOwnSize(value + NCSize().cx, FHeight);
    GetCurrentDock()->LayOutToolbars();
}

void TSkinDockablePanel::SetDockedHeight(int value)
{
    // Same rules as SetDockedWidth, across a top/bottom dock.
    value = std::max(value, FMinClientHeight);
    if (FMaxClientHeight > 0)
        value = std::min(value, FMaxClientHeight);
    if (value == FDockedHeight)
        return;
    FDockedHeight = value;
    if (!DockedTopBottom())
        return;
    SetOwnSize(FWidth, value + NCSize().cy);
    GetCurrentDock()->LayOutToolbars();
}

void TSkinDockablePanel::SetFloatingWidth(int value)
{
    value = std::max(value, 0);
    // The minimum applies only while floating. A docked panel may keep 0, meaning not yet known,
    // which FillFloatingSize fills in later.
    if (!GetDocked())
        value = std::max(value, FMinClientWidth);
    if (value == FFloatingWidth)
        return;
    FFloatingWidth = value;
    if (!GetDocked())
        SetOwnSize(value, FHeight);
}

void TSkinDockablePanel::SetFloatingHeight(int value)
{
    value = std::max(value, 0);
    if (!GetDocked())
        value = std::max(value, FMinClientHeight);
    if (value == FFloatingHeight)
        return;
    FFloatingHeight = value;
    if (!GetDocked())
        SetOwnSize(FWidth, value);
}

void TSkinDockablePanel::SetMinClientWidth(int value)
{
    // A client minimum is never below 8 pixels.
    FMinClientWidth = std::max(value, 8);
}

void TSkinDockablePanel::SetMinClientHeight(int value)
{
    FMinClientHeight = std::max(value, 8);
}

void TSkinDockablePanel::SetSplitHeight(int value)
{
    value = std::max(value, 0);
    if (value == FSplitHeight)
        return;
    FSplitHeight = value;
    // The split height is a length only in a left/right multi-dock, so the layout is redone only
    // there.
    if (MultiDock() && DockedLeftRight())
        GetCurrentDock()->LayOutToolbars();
}

void TSkinDockablePanel::SetSplitWidth(int value)
{
    value = std::max(value, 0);
    if (value == FSplitWidth)
        return;
    FSplitWidth = value;
    if (MultiDock() && DockedTopBottom())
        GetCurrentDock()->LayOutToolbars();
}

void TSkinDockablePanel::SetSnapDistance(int value)
{
    // Negative values become 0. The value is passed on again by SetParent after each reparenting.
    FSnapDistance = std::max(value, 0);
    ShareSnapDistance(this, FSnapDistance);
}

TClass TSkinDockablePanel::QueryFloatingParentClass()
{
    return TSkinFloatingWindowParent::StaticClass();
}

void TSkinDockablePanel::SetParent(TWinControl* parent)
{
    // Floating sizes not yet known come from the dock the panel is about to leave.
    if (parent && Is<TTBFloatingWindowParent>(parent))
        FillFloatingSize();
    TTBCustomDockableWindow::SetParent(parent);
    // Passed on again once the panel has its new parent.
    ShareSnapDistance(this, FSnapDistance);
}

void TSkinDockablePanel::SetUseThemeColor(bool value)
{
    if (value == FUseThemeColor)
        return;
    FUseThemeColor = value;
    if (value)
        TakeThemeColor();
}

void TSkinDockablePanel::TakeThemeColor()
{
    TSkinTheme* theme = CurrentTheme();
    // A theme colour is taken only while FUseThemeColor is set.
    if (!FUseThemeColor || !theme)
        return;
    TFlagScope setting(FSettingColor);
    // FSettingColor tells the CM_COLORCHANGED handler that this change came from the theme and
    // must not turn FUseThemeColor off.
    SetColor(theme->QueryViewColor(ViewType()));
}

// ---------------------------------------------------------------------------------------------
// Dockable panel: sizes

int TSkinDockablePanel::CaptionHeight() const
{
    // The small caption height. It also sets the close button's size and the multi-dock's scroll
    // line.
    return GetSystemMetrics(SM_CYSMCAPTION);
}

bool TSkinDockablePanel::CaptionIsVertical()
{
    // A floating panel's caption belongs to its form, so it is never counted as vertical here.
    if (!GetDocked())
        return false;
    switch (FCaptionRotation) {
    case dpcrAlwaysVert:
        return true;
    case dpcrAuto:
        // With dpcrAuto, the caption is vertical in a top/bottom dock and horizontal in a
        // left/right one.
        return !IsVerticalDock(GetCurrentDock());
    default:
        return false;
    }
}

SIZE TSkinDockablePanel::GetDockedNCAreaSize(const TTBDock* dock)
{
    // The frame is computed for the given dock rather than the current one, so a layout can be
    // worked out before the panel docks there. Example: a 2-pixel border gives {4, 4}, and an
    // 18-pixel horizontal caption makes it {4, 22}.
    if (!dock)
        return SIZE{0, 0};
    SIZE nc{2 * DockedBorder, 2 * DockedBorder};
    if (!FShowCaptionWhenDocked)
        return nc;
    const bool vertical =
        FCaptionRotation == dpcrAlwaysVert || (FCaptionRotation == dpcrAuto && !IsVerticalDock(dock));
    (vertical ? nc.cx : nc.cy) += CaptionHeight();
    return nc;
}

SIZE TSkinDockablePanel::NCSize()
{
    return GetDocked() ? GetDockedNCAreaSize(GetCurrentDock()) : SIZE{0, 0};
}

POINT TSkinDockablePanel::ComputeArrangement(bool, TTBDockType dockType, bool, TTBDock* dock)
{
    // Gives the client size for a dock type. Across the dock it uses the docked width or height;
    // along the dock it uses the dock's client length less the frame, never negative. Other types
    // use the floating sizes, filling in any zeros first.
    const SIZE nc = GetDockedNCAreaSize(dock);
    switch (dockType) {
    case dtLeftRight:
        return POINT{FDockedWidth, dock ? std::max<LONG>(dock->GetClientHeight() - nc.cy, 0) : FDockedHeight};
    case dtTopBottom:
        return POINT{dock ? std::max<LONG>(dock->GetClientWidth() - nc.cx, 0) : FDockedWidth, FDockedHeight};
    default:
        break;
    }
    FillFloatingSize();
    return POINT{FFloatingWidth, FFloatingHeight};
}

void TSkinDockablePanel::FillFloatingSize()
{
    // Zero means the size is not yet known. From a top/bottom dock, the current outer width less
    // the frame is the client width; otherwise the docked width is used. Heights work the same
    // way.
    const SIZE current = NCSize();
    if (FFloatingWidth == 0)
        FFloatingWidth = DockedTopBottom() ? FWidth - current.cx : FDockedWidth;
    if (FFloatingHeight == 0)
        FFloatingHeight = DockedLeftRight() ? FHeight - current.cy : FDockedHeight;
}

void TSkinDockablePanel::QueryBaseSize(POINT& size)
{
    // The base size for the panel's current state and dock; ArrangeLayout uses it for the
    // thickness.
    size = ComputeArrangement(false, CurrentDockType(), GetFloating(), GetDocked() ? GetCurrentDock() : nullptr);
}

void TSkinDockablePanel::QueryMinMaxSize(int& minClientWidth, int& minClientHeight, int& maxClientWidth,
                                         int& maxClientHeight)
{
    // A maximum of 0 means no limit, which ConstrainedResize and SplitEntry both respect.
    minClientWidth = FMinClientWidth;
    minClientHeight = FMinClientHeight;
    maxClientWidth = FMaxClientWidth;
    maxClientHeight = FMaxClientHeight;
}

void TSkinDockablePanel::ConstrainedResize(int& width, int& height)
{
    TTBCustomDockableWindow::ConstrainedResize(width, height);
    // The client limits gain the frame size, so they bound the outer size. Example: a minimum
    // client width of 100 with nc.cx 4 keeps the width at 104 or more.
    const SIZE nc = NCSize();
    auto limit = [](int& value, int minimum, int maximum, int frame) {
        if (minimum > 0)
            value = std::max(value, minimum + frame);
        if (maximum > 0)
            value = std::min(value, maximum + frame);
    };
    limit(width, FMinClientWidth, FMaxClientWidth, nc.cx);
    limit(height, FMinClientHeight, FMaxClientHeight, nc.cy);
}

TSkinSplitEntry TSkinDockablePanel::SplitEntry(bool vertical, int available)
{
    // Builds an entry in outer pixels along a dock, using heights when vertical is true. A missing
    // maximum, or one below the minimum, becomes available (or Min if that is larger), so such a
    // panel may take the whole row. Example: minimum 50, frame 22, no maximum, available 400,
    // split 0: Min 72, Max 400, Size 72.
    const SIZE nc = NCSize();
    TSkinSplitEntry e;
    e.Min = vertical ? FMinClientHeight + nc.cy : FMinClientWidth + nc.cx;
    const int maxClient = vertical ? FMaxClientHeight : FMaxClientWidth;
    e.Max = maxClient > 0 ? maxClient + (vertical ? nc.cy : nc.cx) : 0;
    if (e.Max < e.Min)
        e.Max = std::max(available, e.Min);
    e.Size = std::clamp(vertical ? FSplitHeight : FSplitWidth, e.Min, e.Max);
    return e;
}

void TSkinDockablePanel::AdjustNewSize(int& newWidth, int& newHeight)
{
    // Sizes set through SetOwnSize are already in the fields.
    if (FSettingSize)
        return;
    const SIZE nc = NCSize();
    // Records the new outer size, less the frame, as the client size for the current state: the
    // thickness across a dock, or the full size while floating (NCSize is zero then).
    if (DockedLeftRight()) {
        FDockedWidth = newWidth - nc.cx;
    } else if (DockedTopBottom()) {
        FDockedHeight = newHeight - nc.cy;
    } else if (GetFloating()) {
        FFloatingWidth = newWidth;
        FFloatingHeight = newHeight;
    }
}

void TSkinDockablePanel::AdjustClientRect(RECT& rect)
{
    TTBCustomDockableWindow::AdjustClientRect(rect);
    // FBorderSize is taken off every side inside the base class's client rectangle.
    InflateRect(&rect, -FBorderSize, -FBorderSize);
}

bool TSkinDockablePanel::AcceptsDock(TTBDock* dock)
{
    if (!TTBCustomDockableWindow::AcceptsDock(dock))
        return false;
    // FSupportedDocks must contain the kind of dock: multi-dock or standard dock.
    const TDockKind kind = Is<TSkinMultiDock>(dock) ? dkMultiDock : dkStandardDock;
    return (FSupportedDocks & DockKindSet(kind)) != 0;
}

void TSkinDockablePanel::LoadPosition(const TTBPositionData& data)
{
    TTBCustomDockableWindow::LoadPosition(data);
    // Saved sizes obey the setters' limits like any other. One larger than the screens can show
    // comes from damaged data (or from screens no longer there) and would put the panel's edges
    // out of reach.
    const int screenWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    auto size = [&data](const char* name, int current, int largest) {
        return std::min(data.ReadInt(name, current), largest);
    };
    SetDockedWidth(size("DPDockedWidth", FDockedWidth, screenWidth));
    SetDockedHeight(size("DPDockedHeight", FDockedHeight, screenHeight));
    SetFloatingWidth(size("DPFloatingWidth", FFloatingWidth, screenWidth));
    SetFloatingHeight(size("DPFloatingHeight", FFloatingHeight, screenHeight));
    SetSplitWidth(size("DPSplitWidth", FSplitWidth, screenWidth));
    SetSplitHeight(size("DPSplitHeight", FSplitHeight, screenHeight));
}

void TSkinDockablePanel::StorePosition(const TTBPositionData& data)
{
    TTBCustomDockableWindow::StorePosition(data);
    // The keys match those read in LoadPosition; the values are client sizes, except for the split
    // sizes.
    data.WriteInt("DPDockedWidth", FDockedWidth);
    data.WriteInt("DPDockedHeight", FDockedHeight);
    data.WriteInt("DPFloatingWidth", FFloatingWidth);
    data.WriteInt("DPFloatingHeight", FFloatingHeight);
    data.WriteInt("DPSplitWidth", FSplitWidth);
    data.WriteInt("DPSplitHeight", FSplitHeight);
}

// ---------------------------------------------------------------------------------------------
// Dockable panel: frame

RECT TSkinDockablePanel::DockedCloseButtonBounds(bool)
{
    // A square with sides of caption height minus 1, in window coordinates, at the caption's far
    // end: the bottom of a vertical caption or the right of a horizontal one. The client size plus
    // one border reaches the inner edge of the frame on that side.
    const int side = CaptionHeight() - 1;
    if (CaptionIsVertical()) {
        const int bottom = GetClientHeight() + DockedBorder;
        return RECT{DockedBorder, bottom - side, DockedBorder + side, bottom};
    }
    const int right = GetClientWidth() + DockedBorder;
    return RECT{right - side, DockedBorder, right, DockedBorder + side};
}

void TSkinDockablePanel::FillPanelRecord(TSkinDockPanelInfo& info)
{
    // Reset first, so fields not filled below, such as the caption direction of a floating panel,
    // keep their default values.
    info = TSkinDockPanelInfo{};
    info.Window = HandleAllocated() ? GetHandle() : nullptr;
    info.ViewType = ViewType();
    TTBDock* dock = GetDocked() ? GetCurrentDock() : nullptr;
    if (dock) {
        info.CaptionHorizontal = !CaptionIsVertical();
        info.AllowDrag = dock->GetAllowDrag();
    }
    info.BorderStyle = static_cast<uint8_t>(GetBorderStyle());
    if (TSkinTheme* theme = CurrentTheme())
        info.BorderSize = theme->QueryViewBorder(info.ViewType);
    info.ClientWidth = GetClientWidth();
    info.ClientHeight = GetClientHeight();
    info.ShowCaption = FShowCaptionWhenDocked;
    if (FShowCaptionWhenDocked && GetCloseButtonWhenDocked())
        info.CloseButtonState = 1 | (CloseButtonPressed ? 4 : 0) | (CloseButtonHot ? 2 : 0);
    // clViewColor is passed instead of the current colour while the theme colour is in use.
    info.Color = FUseThemeColor ? clViewColor : GetColor();
    info.Caption = GetCaption();
}

void TSkinDockablePanel::DrawNCArea(bool useGivenDC, HDC dc, HRGN clipRegion)
{
    TSkinTheme* theme = CurrentTheme();
    // Only a docked panel paints its frame here.
    if (!GetDocked() || !HandleAllocated() || !theme)
        return;
    TFrameDC frame(GetHandle(), useGivenDC, dc, clipRegion);
    // The frame's DC replaces the given one and may be null, in which case nothing is drawn.
    dc = frame.Get();
    if (!dc)
        return;
    const RECT& window = frame.GetWindow();
    TSkinDockPanelInfo info;
    FillPanelRecord(info);
    theme->DrawPanelFrame(dc, window, info);
}

// A visual style brings other frame sizes: the floating form keeps the panel's size as its client
// area and its centre where it was.
void TSkinDockablePanel::RefitFloatingFrame()
{
    TTBFloatingWindowParent* form = GetFloatForm();
    if (!GetFloating() || !form || !form->HandleAllocated())
        return;
    const HWND wnd = form->GetHandle();
    // The frame change comes first, so the form's non-client size is worked out again before the
    // window rectangle is read.
    SetWindowPos(wnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    GetWindowRect(wnd, &r);
    const SIZE nc = FloatingNCSize();
    const int width = FWidth + nc.cx, height = FHeight + nc.cy;
    // The centre stays put: when the width grows from 200 to 210, the left edge moves 5 pixels
    // left.
    const POINT at{r.left - (width - RectWidth(r)) / 2, r.top - (height - RectHeight(r)) / 2};
    form->SetBounds(at.x, at.y, width, height);
    // The new position is also recorded as the float point.
    SetFloatPoint(at);
    RedrawWindow(wnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// ---------------------------------------------------------------------------------------------
// Dockable panel: hit testing and messages

LRESULT TSkinDockablePanel::HitTest(POINT p)
{
    // p is in screen coordinates. -1 means no code of its own, and the caller then lets the base
    // class answer.
    TTBDock* dock = GetCurrentDock();
    RECT w{};
    GetWindowRect(GetHandle(), &w);
    if (!PointInRect(w, p))
        return -1;
    if (GetResizable() || HasState(csDesigning)) {
        // Only the edge facing away from the dock's side grips, for example the bottom edge in a
        // top dock. This is tested before the splitters, so that edge wins.
        switch (dock->GetPosition()) {
        case dpTop:
            if (p.y >= w.bottom - EdgeGrip)
                return HTBOTTOM;
            break;
        case dpBottom:
            if (p.y < w.top + EdgeGrip)
                return HTTOP;
            break;
        case dpLeft:
            if (p.x >= w.right - EdgeGrip)
                return HTRIGHT;
            break;
        case dpRight:
            if (p.x < w.left + EdgeGrip)
                return HTLEFT;
            break;
        }
    }
    if (TSkinMultiDock* multi = MultiDock()) {
        const std::vector<TSkinDockablePanel*> panels = multi->ShownPanels();
        const auto at = std::find(panels.begin(), panels.end(), this);
        // Splitters exist only between neighbours, so the first panel has no leading splitter and
        // the last has no trailing one. A panel not found counts as last.
        const bool first = at == panels.begin(), last = at == panels.end() || at + 1 == panels.end();
        const bool vertical = multi->IsLeftRight();
        if (!first && (vertical ? p.y < w.top + EdgeGrip : p.x < w.left + EdgeGrip))
            return vertical ? htSplitTop : htSplitLeft;
        if (!last && (vertical ? p.y >= w.bottom - EdgeGrip : p.x >= w.right - EdgeGrip))
            return vertical ? htSplitBottom : htSplitRight;
    }
    RECT inner = w;
    InflateRect(&inner, -DockedBorder, -DockedBorder);
    // The caption lies inside the border, in a strip one caption height deep along the left or top
    // edge.
    if (!FShowCaptionWhenDocked || !PointInRect(inner, p))
        return -1;
    const bool vertical = CaptionIsVertical();
    RECT caption = inner;
    if (vertical)
        caption.right = caption.left + CaptionHeight();
    else
        caption.bottom = caption.top + CaptionHeight();
    if (!PointInRect(caption, p))
        return -1;
    RECT close = DockedCloseButtonBounds(false);
    // The button's bounds are in window coordinates and are moved to screen coordinates to match
    // p.
    OffsetRect(&close, w.left, w.top);
    if (GetCloseButtonWhenDocked() && PointInRect(close, p))
        return htPanelClose;
    return htPanelCaption;
}

bool TSkinDockablePanel::SetHitCursor(int hitCode)
{
    LPCSTR cursor = nullptr;
    switch (hitCode) {
    case htPanelCaption:
        // The caption shows an arrow only when the dock allows dragging. Otherwise false is
        // returned and the default cursor stays.
        if (GetCurrentDock()->GetAllowDrag())
            cursor = reinterpret_cast<LPCSTR>(IDC_ARROW);
        break;
    case htSplitLeft:
    case htSplitRight:
        cursor = reinterpret_cast<LPCSTR>(IDC_SIZEWE);
        break;
    case htSplitTop:
    case htSplitBottom:
        cursor = reinterpret_cast<LPCSTR>(IDC_SIZENS);
        break;
    default:
        break;
    }
    if (!cursor)
        return false;
    ::SetCursor(LoadCursorA(nullptr, cursor));
    return true;
}

void TSkinDockablePanel::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case TBM_QUERYVIEWTYPE:
        m.Result = ViewType();
        return;
    case TBM_NEWTHEME:
        // Only the final notification of a theme change reworks the frame, colour and floating
        // size.
        if (m.WParam == scThemeDone) {
            RecomputeFrame();
            TakeThemeColor();
            RefitFloatingFrame();
            Invalidate();
        }
        return;
    case CM_COLORCHANGED:
        TTBCustomDockableWindow::Dispatch(m);
        // A colour set from outside, not by TakeThemeColor, turns the theme colour off.
        if (!FSettingColor) {
            FUseThemeColor = false;
            if (HandleAllocated())
                RedrawWindow(GetHandle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
        }
        return;
    case CM_TEXTCHANGED:
        // The docked caption is the panel's own frame; a floating form redraws its own caption.
        TTBCustomDockableWindow::Dispatch(m);
        if (GetDocked() && HandleAllocated())
            RedrawWindow(GetHandle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
        return;
    case WM_NCCALCSIZE:
        // A floating panel keeps the default client calculation.
        if (!GetDocked())
            break;
        {
            auto* r = reinterpret_cast<RECT*>(m.LParam);
            // Takes off the border and then the caption strip on the caption's side. The clamps
            // below keep the rectangle from turning inside out.
            InflateRect(r, -DockedBorder, -DockedBorder);
            if (FShowCaptionWhenDocked)
                (CaptionIsVertical() ? r->left : r->top) += CaptionHeight();
            r->right = std::max<LONG>(r->right, r->left);
            r->bottom = std::max<LONG>(r->bottom, r->top);
            m.Result = 0;
        }
        return;
    case WM_NCHITTEST:
        if (GetDocked() && HandleAllocated()) {
            const LRESULT code = HitTest(POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
            // -1 falls through to the base class handling.
            if (code >= 0) {
                m.Result = code;
                return;
            }
        }
        break;
    case WM_SETCURSOR:
        // The low word of lParam is the hit-test code. The cast to short keeps negative codes such
        // as HTERROR negative.
        if (GetDocked() && SetHitCursor(static_cast<short>(LOWORD(m.LParam)))) {
            m.Result = 1;
            return;
        }
        break;
    case WM_NCLBUTTONDOWN: {
        const int code = static_cast<int>(m.WParam);
        // The edge codes from HitTest start ResizeEdge and splitter codes start DragSplitter;
        // neither press reaches the base class.
        if (GetDocked() && code >= HTLEFT && code <= HTBOTTOM) {
            ResizeEdge(code, POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
            return;
        }
        if (GetDocked() && code >= htSplitLeft && code <= htSplitBottom) {
            DragSplitter(code, POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
            return;
        }
        // A caption press is swallowed when the dock forbids dragging. Otherwise the cursor
        // changes to size-all and the base class handles the press.
        if (code == htPanelCaption) {
            if (GetDocked() && !GetCurrentDock()->GetAllowDrag())
                return;
            ::SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZEALL)));
        }
        break;
    }
    default:
        break;
    }
    TTBCustomDockableWindow::Dispatch(m);
}

// ---------------------------------------------------------------------------------------------
// Dockable panel: the resize loops

int TSkinDockablePanel::FireResizing(bool vertical, TSkinResizingStage stage, int size, bool& allow)
{
    // allow starts as true for every stage; the handler can veto through allow and may change
    // size, and the size is returned after the handler has run.
    allow = true;
    OnDockedResizing(this, vertical, allow, stage, size);
    return size;
}

bool TSkinDockablePanel::BeginDockedResizing(bool vertical)
{
    bool allow = true;
    const int size = FireResizing(vertical, rsBeginResizing, vertical ? FHeight : FWidth, allow);
    // A size changed by the handler at the start or end stage is applied at once.
    if (allow && size != (vertical ? FHeight : FWidth))
        SetBounds(FLeft, FTop, vertical ? FWidth : size, vertical ? size : FHeight);
    return allow;
}

bool TSkinDockablePanel::DockedResizing(bool vertical, RECT& rect)
{
    Assert(!IsRectEmpty(&rect), "Assertion failure (SkinDkPanels)");
    const SIZE nc = NCSize();
    const int frame = vertical ? nc.cy : nc.cx;
    const int minimum = vertical ? FMinClientHeight : FMinClientWidth;
    const int maximum = vertical ? FMaxClientHeight : FMaxClientWidth;
    // The client length is clamped to the minimum, and to the maximum only when that is above the
    // minimum. The far edge is then set from the size the handler returns, keeping top or left.
    int client = (vertical ? RectHeight(rect) : RectWidth(rect)) - frame;
    client = std::max(client, minimum);
    if (maximum > minimum)
        client = std::min(client, maximum);
    bool allow = true;
    const int size = FireResizing(vertical, rsResizing, client + frame, allow);
    if (vertical)
        rect.bottom = rect.top + size;
    else
        rect.right = rect.left + size;
    return allow;
}

bool TSkinDockablePanel::EndDockedResizing(bool vertical)
{
    bool allow = true;
    const int size = FireResizing(vertical, rsEndResizing, vertical ? FHeight : FWidth, allow);
    if (allow && size != (vertical ? FHeight : FWidth))
        SetBounds(FLeft, FTop, vertical ? FWidth : size, vertical ? size : FHeight);
    return allow;
}

void TSkinDockablePanel::ResizeEdge(int hitCode, POINT origin)
{
    if (!GetDocked() || !HandleAllocated())
        return;
    const bool vertical = hitCode == HTTOP || hitCode == HTBOTTOM;
    // A handler that vetoes the begin stage stops the resize before capture starts.
    if (!BeginDockedResizing(vertical))
        return;
    // Expires when the panel is destroyed, which can happen while the loop dispatches messages.
    std::weak_ptr<int> alive = LifeToken();
    HWND wnd = GetHandle();
    TTBDock* dock = GetCurrentDock();
    auto* multi = dynamic_cast<TSkinMultiDock*>(dock);
    RECT start{};
    GetWindowRect(wnd, &start);
    // The client size at the start, put back on Escape.
    const int startClient = vertical ? FDockedHeight : FDockedWidth;
    const SIZE nc = NCSize();
    const int frame = vertical ? nc.cy : nc.cx;

    auto apply = [&](int outer) {
        if (vertical)
            SetDockedHeight(outer - frame);
        else
            SetDockedWidth(outer - frame);
    };
    // The proposed window rectangle for the cursor at p, with the dragged edge where the cursor put it.
    auto propose = [&](POINT p, RECT& r) {
        r = start;
        switch (hitCode) {
        case HTLEFT:
            r.left = std::min<LONG>(start.left + (p.x - origin.x), r.right - 1);
            break;
        case HTRIGHT:
            r.right = std::max<LONG>(start.right + (p.x - origin.x), r.left + 1);
            break;
        case HTTOP:
            r.top = std::min<LONG>(start.top + (p.y - origin.y), r.bottom - 1);
            break;
        default:
            r.bottom = std::max<LONG>(start.bottom + (p.y - origin.y), r.top + 1);
            break;
        }
        // The panel keeps its place on the dock: the size is what counts.
        return DockedResizing(vertical, r);
    };
    auto edgeLine = [&](int outer) {
        // The line sits at outer pixels from the edge that stays fixed, two pixels wide, inside
        // the new size.
        RECT line = start;
        switch (hitCode) {
        case HTLEFT:
            line.left = start.right - outer;
            line.right = line.left + 2;
            break;
        case HTRIGHT:
            line.left = start.left + outer - 2;
            line.right = line.left + 2;
            break;
        case HTTOP:
            line.top = start.bottom - outer;
            line.bottom = line.top + 2;
            break;
        default:
            line.top = start.top + outer - 2;
            line.bottom = line.top + 2;
            break;
        }
        return line;
    };

    std::optional<RECT> shownLine;
    auto hideLine = [&] {
        if (shownLine)
            InvertLine(*shownLine);
        shownLine.reset();
    };
    // Starts at the current size, so a release without movement applies the same size again.
    int pending = vertical ? RectHeight(start) : RectWidth(start);
    bool cancelled = false;
    bool released = false;
    {
        TMouseCapture capture(wnd);
        // While set, ArrangeLayout takes the dock's thickness from this panel.
        if (multi)
            multi->ResizingPanel = this;
        // The dock may outlive the panel, which can go while the loop dispatches.
        const std::weak_ptr<int> dockAlive = multi ? multi->LifeToken() : std::weak_ptr<int>();
        // Cleared on any exit, but only while the dock still exists.
        TScopeExit stopResizing([&] {
            if (!dockAlive.expired())
                multi->ResizingPanel = nullptr;
        });
        // The callback returns false on Escape to end the loop and true for every other message.
        // Moves that DockedResizing vetoes are ignored.
        released = RunCaptureLoop(wnd, alive, [&](const MSG& msg) {
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
                cancelled = true;
                return false;
            }
            if (msg.message != WM_MOUSEMOVE)
                return true;
            RECT r{};
            if (!propose(MessageScreenPoint(msg), r))
                return true;
            pending = vertical ? RectHeight(r) : RectWidth(r);
            if (FSmoothDockedResize) {
                apply(pending);
            } else {
                hideLine();
                shownLine = edgeLine(pending);
                InvertLine(*shownLine);
            }
            return true;
        });
        // The last line is erased while capture is still held.
        hideLine();
    }
    if (alive.expired())
        return;
    // Escape restores the start size. A loop that ends without a release keeps whatever live
    // resizing applied and applies nothing in line mode.
    if (cancelled || !released) {
        if (cancelled)
            apply(startClient + frame);
    } else if (!FSmoothDockedResize) {
        apply(pending);
    }
    // A final layout and the end stage follow even after a cancel.
    if (multi)
        multi->LayOutToolbars();
    EndDockedResizing(vertical);
}

void TSkinDockablePanel::DragSplitter(int hitCode, POINT origin)
{
    TSkinMultiDock* multi = MultiDock();
    if (!multi || !HandleAllocated())
        return;
    std::vector<TSkinDockablePanel*> panels = multi->ShownPanels();
    const auto at = std::find(panels.begin(), panels.end(), this);
    if (at == panels.end())
        return;
    const bool vertical = multi->IsLeftRight();
    const bool trailing = hitCode == htSplitRight || hitCode == htSplitBottom;
    // Panel i's leading edge is boundary i and its trailing edge is i+1. Example: the trailing
    // edge of the third panel (index 2) is boundary 3.
    const int boundary = static_cast<int>(at - panels.begin()) + (trailing ? 1 : 0);
    const int available = multi->RowSpace();

    std::vector<TSkinSplitEntry> start;
    std::vector<int> savedSplits;
    for (TSkinDockablePanel* panel : panels) {
        TSkinSplitEntry e = panel->SplitEntry(vertical, available);
        // The drag starts from the lengths on screen rather than the stored split sizes.
        e.Size = vertical ? panel->GetHeight() : panel->GetWidth();
        start.push_back(e);
        // The stored split sizes are kept for Escape.
        savedSplits.push_back(vertical ? panel->FSplitHeight : panel->FSplitWidth);
    }
    std::vector<std::weak_ptr<int>> alivePanels;
    for (TSkinDockablePanel* panel : panels)
        alivePanels.push_back(panel->LifeToken());
    auto applySizes = [&](const std::vector<TSkinSplitEntry>& sizes, bool restore) {
        // The update scope spans all the setter calls, each of which calls LayOutToolbars on the
        // dock; panels destroyed meanwhile are skipped.
        TUpdateScope<TTBDock> held(multi);
        for (size_t i = 0; i < panels.size(); ++i) {
            if (alivePanels[i].expired())
                continue;
            const int size = restore ? savedSplits[i] : sizes[i].Size;
            if (vertical)
                panels[i]->SetSplitHeight(size);
            else
                panels[i]->SetSplitWidth(size);
        }
    };
    // The boundary's line on the screen for the lengths in hand.
    RECT dockRect{};
    GetWindowRect(multi->GetHandle(), &dockRect);
    const POINT dockOrigin = multi->ClientToScreen(POINT{0, 0});
    auto boundaryLine = [&](const std::vector<TSkinSplitEntry>& sizes) {
        // The offset is the sum of the lengths before the boundary, measured from the dock's
        // client origin; the line is two pixels thick, centred on it.
        int offset = 0;
        for (int i = 0; i < boundary; ++i)
            offset += sizes[static_cast<size_t>(i)].Size;
        if (vertical)
            return RECT{dockRect.left, dockOrigin.y + offset - 1, dockRect.right, dockOrigin.y + offset + 1};
        return RECT{dockOrigin.x + offset - 1, dockRect.top, dockOrigin.x + offset + 1, dockRect.bottom};
    };

    std::weak_ptr<int> alive = LifeToken();
    std::weak_ptr<int> dockAlive = multi->LifeToken();
    HWND wnd = GetHandle();
    std::vector<TSkinSplitEntry> sizes = start;
    std::optional<RECT> shownLine;
    auto hideLine = [&] {
        if (shownLine)
            InvertLine(*shownLine);
        shownLine.reset();
    };
    bool cancelled = false;
    bool released = false;
    {
        TMouseCapture capture(wnd);
        released = RunCaptureLoop(wnd, alive, [&](const MSG& msg) {
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
                cancelled = true;
                return false;
            }
            if (msg.message != WM_MOUSEMOVE || dockAlive.expired())
                return true;
            const POINT p = MessageScreenPoint(msg);
            // Each move starts again from start, so the sizes depend only on the total
            // displacement from origin.
            sizes = start;
            MoveSplitBoundary(sizes, boundary, vertical ? p.y - origin.y : p.x - origin.x);
            if (FSmoothDockedResize) {
                applySizes(sizes, false);
            } else {
                hideLine();
                shownLine = boundaryLine(sizes);
                InvertLine(*shownLine);
            }
            return true;
        });
        hideLine();
    }
    if (dockAlive.expired())
        return;
    // Escape puts back the saved split sizes. In line mode, a release applies the final sizes;
    // live mode has already applied them.
    if (cancelled)
        applySizes(sizes, true);
    else if (released && !FSmoothDockedResize)
        applySizes(sizes, false);
}
