/*
 * Implements a dockable toolbar whose contents are a tree of items shown through a view, plus a
 * chevron item that lists the items that do not fit. TTBCustomToolbar owns a root item, a chevron
 * item linked to that root's subitems, and a TTBToolbarView. Layout requests flow from the dock or
 * floating window through LayoutParamsFor and UpdateViewProperties into the view, which reports
 * its size back through AutoSize into FLayoutSize. Floating resizes run SizeStart, SizeMove,
 * SizeApply and SizeEnd over a list of wrap sizes computed once and held in FResizeData. Keyboard
 * input reaches the toolbar through a main-window hook shared by registered toolbars, a message
 * hook for menu bars, and the view's modal toolbar loop, while dropped child controls are wrapped
 * in control items.
 */
#include "toolbar/TBToolbar.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Filer.h"
#include "platform/ScopeGuards.h"
#include "platform/SysUtils.h"
#include "toolbar/TBCommon.h"
#include "toolbar/TBExtItems.h"
#include "toolbar/TBFloatingWindow.h"
#include "toolbar/TBFramework.h"
#include "toolbar/TBHintWindow.h"
#include "toolbar/TBHook.h"

SF_IMPLEMENT_COMPONENT(TTBChevronItem, TTBCustomItem)
SF_IMPLEMENT_ABSTRACT(TTBChevronItemViewer, TTBItemViewer)
SF_IMPLEMENT_ABSTRACT(TTBToolbarView, TTBView)
SF_IMPLEMENT_COMPONENT(TTBCustomToolbar, TTBCustomDockableWindow)

namespace {

// Hint text for the chevron; GetShortHintW of it becomes the caption, and ChevronHint is streamed
// only when it differs from this.
const wchar_t* const DefaultChevronHint = L"More Buttons|";
// Extent handed to the view for the chevron button; QueryMinShrinkSize also adds it to the
// smallest shrunk length.
constexpr int ChevronSize = 12;
// Starting tolerance for a floating resize: a drag that changes the window's extent by no more
// than this does not switch sizes. SizeStart narrows it when neighbouring sizes are closer.
constexpr int SnapDistance = 12;
// Compared with WParam of CM_WININICHANGE; on a match the menu font is refreshed and the toolbar
// is laid out again.
constexpr WPARAM SPI_SETNONCLIENTMETRICS_CODE = 42;

// Identifiers streamed for ShrinkMode and ChevronPriorityForNewItems. Each enum value indexes its
// table, so the table order must match the enum order.
const char* const ShrinkModeNames[] = {"tbsmNone", "tbsmWrap", "tbsmChevron"};
const char* const PriorityNames[] = {"tbcpHighest", "tbcpLowest"};

// Linear search returning the position of name in the table, or -1 when it is absent; the stream
// readers then ignore the identifier and keep the current value.
template <size_t N>
int IndexOfName(const char* const (&names)[N], const std::string& name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == names[i])
            return static_cast<int>(i);
    return -1;
}

// Toolbars that process shortcuts for their forms, in the order they asked.
std::vector<TTBCustomToolbar*>& ShortCutToolbars()
{
    // Function-local static, created on first use. UpdateShortCutRegistration and
    // BeforeDestruction add and remove toolbars, and the shared hook is installed when the list
    // goes from empty to one and removed when it empties again.
    static std::vector<TTBCustomToolbar*> list;
    return list;
}

// The one main-window hook the shortcut toolbars share; compared by identity when it goes.
const TWindowHook& ShortCutHook(void (*proc)(TMessage&, bool&))
{
    // Built from proc on the first call only; later calls return the same object whatever they
    // pass, so hooking and unhooking see one identity.
    static const TWindowHook hook(proc);
    return hook;
}

// The form of the class library that owns the active window.
TCustomForm* ActiveFormOfThread()
{
    // Null when the thread has no active window, or when that window belongs to no control the
    // library knows.
    HWND active = GetActiveWindow();
    TWinControl* control = active ? FindControl(active) : nullptr;
    return control ? GetParentForm(control) : nullptr;
}

bool IsSizingHorizontally(int edge)
{
    // Edges 0 and 1 size along x. SizeMove shows that 0 moves the left side (extent = right −
    // cursor.x) and 1 moves the right side. Every other normalized edge sizes along y.
    return edge == 0 || edge == 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Chevron

TTBChevronItem::TTBChevronItem(TComponent* owner) : TTBCustomItem(owner), FToolbar(dynamic_cast<TTBCustomToolbar*>(owner))
{
    // Made a submenu so it opens a popup of its linked items. FToolbar is null when the owner is
    // not a toolbar, and FindChevronParentView then returns null.
    SetItemStyle(static_cast<TTBItemTraits>(GetItemStyle() | isSubmenu | isKeyboardNoOpen));
    SetHint(DefaultChevronHint);
    // The caption is the short hint with ampersands doubled; SetChevronHint keeps it in step the
    // same way.
    SetCaption(DoubleAmpersands(GetShortHintW(DefaultChevronHint)));
}

TTBView* TTBChevronItem::FindChevronParentView()
{
    return FToolbar ? FToolbar->GetView() : nullptr;
}

TTBItemViewerClass TTBChevronItem::QueryViewerClass(TTBView*)
{
    return ViewerClassOf<TTBChevronItemViewer>();
}

void TTBChevronItemViewer::Paint(TCanvas* canvas, const RECT& r, bool isSelected, bool isPushed, bool)
{
    // A pushed chevron gets a sunken outer edge. A hovered one gets a raised inner edge, except at
    // design time. Otherwise no frame is drawn, and the glyph then comes from one of two fixed
    // tables.
    HDC dc = canvas->GetHandle();
    bool enabled = FItem->GetEnabled();
    RECT edge = r;
    if (enabled && isPushed)
        DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
    else if (enabled && isSelected && !FView->GetWindow()->HasState(csDesigning))
        DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
    static const uint8_t horizontal[8] = {0xCC, 0x66, 0x33, 0x66, 0xCC, 0, 0, 0};
    static const uint8_t vertical[8] = {0x88, 0xD8, 0x70, 0x20, 0x88, 0xD8, 0x70, 0x20};
    // Vertical toolbars place the glyph near the right side (right − 9, top + 2) in a 5×8 box.
    // Horizontal ones place it at left + 2, top + 4 in an 8×5 box.
    bool isVertical = FView->GetOrientation() == TTBViewAxis::vaVertical;
    int x = isVertical ? r.right - 9 : r.left + 2;
    int y = isVertical ? r.top + 2 : r.top + 4;
    int width = isVertical ? 5 : 8;
    int height = isVertical ? 8 : 5;
    // A pushed chevron shifts its glyph one pixel right and down, matching the sunken edge.
    if (isPushed) {
        ++x;
        ++y;
    }
    const uint8_t(&glyph)[8] = isVertical ? vertical : horizontal;
    if (enabled) {
        DrawMonochromeGlyph(dc, x, y, width, height, glyph, GetSysColor(COLOR_BTNTEXT));
        return;
    }
    // Disabled: the glyph is drawn twice, first in the highlight colour one pixel lower, then in
    // the shadow colour on top.
    DrawMonochromeGlyph(dc, x, y + 1, width, height, glyph, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawMonochromeGlyph(dc, x, y, width, height, glyph, GetSysColor(COLOR_BTNSHADOW));
}

// ---------------------------------------------------------------------------------------------
// The toolbar's view

TTBToolbarView::TTBToolbarView(TComponent* owner, TTBView* parentView, TTBCustomItem* parentItem, TWinControl* window,
                               bool isToolbar, bool customizing, bool usePriorityList)
    : TTBView(owner, parentView, parentItem, window, isToolbar, customizing, usePriorityList),
      FToolbar(dynamic_cast<TTBCustomToolbar*>(owner))
{
}

void TTBToolbarView::AutoSize(int width, int height)
{
    // The view calls this with its laid-out size. The size is always kept in FLayoutSize, which
    // QueryBaseSize returns. It is applied to the window only with AutoResize on and no
    // arrangement open, because FArranging is counted by UpdateViewProperties, ComputeArrangement
    // and QueryBaseSize while they drive the view.
    if (!FToolbar)
        return;
    FToolbar->FLayoutSize = POINT{width, height};
    // Inside an arrangement the caller applies the size itself.
    if (FToolbar->GetAutoResize() && FToolbar->FArranging == 0)
        FToolbar->ApplyArrangedSize(POINT{width, height});
}

void TTBToolbarView::RunLayoutUpdate(POINT& size)
{
    // Without an owning toolbar the base layout runs unchanged.
    if (!FToolbar) {
        TTBView::RunLayoutUpdate(size);
        return;
    }
    // The shrunk length the dock gave stays with the chevron gap laid out from it: forgotten
    // alone, the dock would take this shrunk layout for the natural one and never widen it again.
    size = POINT{0, 0};
    if (FToolbar->GetDocked()) {
        // A docked toolbar is as thick as its row. The row's thickness is what the other windows
        // in it need: the toolbar's own size comes from its last layout, maybe in the other
        // orientation, and would keep it as wide on a side dock as it was long on the top one.
        TTBDock* dock = FToolbar->GetCurrentDock();
        bool leftRight = dock->IsLeftRight();
        int across = 0;
        // Example: on a top dock, a row holding windows 22 and 26 thick gives size.y = 26; the
        // toolbar's own entry is skipped. With no other window in the row, across stays 0.
        for (int i = 0; i < dock->GetDockedCount(); ++i) {
            TTBCustomDockableWindow* other = dock->GetDockedWindows(i);
            if (other != FToolbar && other->PlacedRow == FToolbar->PlacedRow)
                across = std::max(across, other->DockedThickness);
        }
        if (leftRight)
            size.x = across;
        else
            size.y = across;
    }
    // A full-size toolbar is at least as long as its wrap length along its orientation.
    if (FToolbar->GetFullSize()) {
        if (GetOrientation() == TTBViewAxis::vaVertical)
            size.y = std::max<LONG>(size.y, GetWrapLength());
        else
            size.x = std::max<LONG>(size.x, GetWrapLength());
    }
    // LayoutUpdateDepth stays raised while the view lays out, so AlignControls called during it
    // does not start another Arrange.
    TCountScope updating(FToolbar->LayoutUpdateDepth);
    TTBView::RunLayoutUpdate(size);
}

TFont* TTBToolbarView::ResolveFont()
{
    // With SystemFont on, or with no toolbar, the view's default font is used; otherwise the
    // toolbar's own Font. For the same reason, CM_FONTCHANGED re-lays out only when SystemFont is
    // off.
    if (!FToolbar || FToolbar->GetSystemFont())
        return TTBView::ResolveFont();
    return FToolbar->GetFont();
}

TTBCustomItem* TTBToolbarView::FindChevronItem()
{
    return FToolbar ? FToolbar->GetChevronItem() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Construction

struct TTBCustomToolbar::TResizeData {
    // Normalized edge; SizeStart folds corners 3 and 4 into 2, and 6 and 7 into 5.
    int Edge = 0;
    std::vector<TTBFloatingSize> Sizes;  // outer sizes, largest first along the dragged axis
    // Screen rectangle of the floating window when sizing began; it stays empty when the form has
    // no handle.
    RECT Start{};
    // Distance from the floating window's outer left to the toolbar's client origin; SizeMove
    // subtracts it twice to turn an outer width into a wrap width.
    int BorderWidth = 0;
    // Wrap width that SizeApply will set; it starts as the current FFloatingWrapWidth.
    int WrapWidth = 0;
    // Set once any SizeMove has produced a rectangle different from the window's; until then the
    // snap always applies.
    bool Changed = false;
    // Direction of the last applied move; reversing direction brings the snap back.
    bool TowardsSmaller = false;
    // Slack around the current extent, narrowed by SizeStart so it never reaches a neighbouring
    // size.
    int Snap = SnapDistance;
};

TTBCustomToolbar::TTBCustomToolbar(TComponent* owner) : TTBCustomDockableWindow(owner)
{
    // Child controls may be dropped on it, it is an action client, and the mouse is not captured
    // on button down.
    FControlStyle = (FControlStyle | csAcceptsControls | csActionClient) & ~csCaptureMouse;
    FColor = clBtnFace;
    FBrush->SetColor(FColor);
    // Initial size, used until a layout sets another.
    FWidth = 23;
    FHeight = 22;
}

TTBCustomToolbar::~TTBCustomToolbar() = default;

void TTBCustomToolbar::AfterConstruction()
{
    TTBCustomDockableWindow::AfterConstruction();
    // Created here rather than in the constructor because the Query*Class methods are virtual, and
    // virtual dispatch reaches an override only once construction has finished.
    FItems = As<TTBRootItem>(CreateInstance(QueryRootItemClass(), this));
    FItems->SetParentComponentOfItems(this);
    FChevronItem = As<TTBChevronItem>(CreateInstance(QueryChevronItemClass(), this));
    // The chevron links to the root, so its popup draws on the toolbar's own items.
    FChevronItem->SetLinkSubitems(FItems);
    FChevronMoveItems = true;
    bool designing = HasState(csDesigning);
    // The last argument turns priority ordering off at design time; SetChevronMoveItems follows
    // the same rule.
    TTBView* view = QueryViewClass()->Create(this, nullptr, FItems, this, true, false, !designing);
    FView = As<TTBToolbarView>(view);
    FView->SetBackgroundColor(clBtnFace);
}

void TTBCustomToolbar::BeforeDestruction()
{
    Destroying();
    auto& list = ShortCutToolbars();
    // Same removal as UpdateShortCutRegistration: the shared main-window hook stays installed
    // while any registered toolbar remains.
    if (FShortCutsRegistered) {
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        FShortCutsRegistered = false;
        if (list.empty() && Application)
            Application->UnhookMainWindow(ShortCutHook(&TTBCustomToolbar::MainWindowHook));
    }
    if (FMessageHookRegistered) {
        RemoveWindowHook(this, &TTBCustomToolbar::GetMessageHook);
        FMessageHookRegistered = false;
    }
    // The window goes before the view: until it is gone, its messages (an accessibility client
    // asking for the toolbar's object, a cursor, a paint, a lost mode) reach handlers that need
    // the view, and the children it destroys send them on their way out.
    DestroyHandle();
    // Freed in reverse order of creation: view, chevron, root item. FreeAndNil leaves each member
    // null.
    FreeAndNil(FView);
    FreeAndNil(FChevronItem);
    FreeAndNil(FItems);
    TTBCustomDockableWindow::BeforeDestruction();
}

TClass TTBCustomToolbar::QueryChevronItemClass()
{
    return TTBChevronItem::StaticClass();
}

TClass TTBCustomToolbar::QueryRootItemClass()
{
    return TTBRootItem::StaticClass();
}

TTBViewClass TTBCustomToolbar::QueryViewClass()
{
    return ViewClassOf<TTBToolbarView>();
}

void TTBCustomToolbar::BeginUpdate()
{
    // Forwards to the view; each call must be paired with EndUpdate.
    FView->BeginUpdate();
}

void TTBCustomToolbar::EndUpdate()
{
    FView->EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// Layout

TTBCustomToolbar::TLayoutParams TTBCustomToolbar::LayoutParamsFor(TTBDockType dockType, TTBDock* dock)
{
    // Builds view settings for a dock type without touching the view, so ComputeArrangement can
    // try a layout for a dock the toolbar is not on. dtLeftRight means vertical; other docks keep
    // the default orientation.
    TLayoutParams p;
    bool vertical = dockType == dtLeftRight;
    if (dockType == dtFloating)
        p.Orientation = TTBViewAxis::vaFloating;
    else if (vertical)
        p.Orientation = TTBViewAxis::vaVertical;
    // Neither docked nor floating. A toolbar that resizes itself and is not stretched by both left
    // and right anchors keeps the defaults. Otherwise its current width bounds the layout as the
    // chevron gap or the wrap length. Example: FWidth 200 with tbsmWrap gives WrapOffset 200.
    if (dockType == dtNotDocked) {
        bool anchoredBoth = (FAnchors & (akLeft | akRight)) == (akLeft | akRight);
        if (GetAutoResize() && !anchoredBoth)
            return p;
        if (FShrinkMode == tbsmChevron)
            p.ChevronOffset = FWidth;
        else if (FShrinkMode == tbsmWrap)
            p.WrapOffset = FWidth;
        return p;
    }
    SIZE nc = GetDockedNCAreaSize(dock);
    int ncAlong = vertical ? nc.cy : nc.cx;
    // The chevron gap comes from ShrunkLength, less the non-client length, only on the dock the
    // toolbar is on now. Example: ShrunkLength 150 and ncAlong 9 give 141; a ShrunkLength below
    // ncAlong gives 0.
    if (FShrinkMode == tbsmChevron && dock && dock == GetCurrentDock())
        p.ChevronOffset = std::max(ShrunkLength - ncAlong, 0);
    if (!dock) {
        // The wrap width is the width the layout takes; the view wraps inside its right margin.
        RECT margins{};
        FView->QueryMargins(TTBViewAxis::vaFloating, margins);
        // Example: FFloatingWrapWidth 120 with right margin 4 gives 116. A width of 3 still gives
        // 1. A stored width of 0 gives 0, the value GetFloatingSizes uses for its single-row
        // trial.
        p.WrapOffset = FFloatingWrapWidth > 0 ? std::max<int>(FFloatingWrapWidth - margins.right, 1) : 0;
    }
    else if (FShrinkMode == tbsmWrap)
        p.WrapOffset = std::max(dock->RowSpace() - ncAlong, 0);
    return p;
}

void TTBCustomToolbar::UpdateViewProperties()
{
    TLayoutParams p = LayoutParamsFor(CurrentDockType(), GetCurrentDock());
    // FArranging is raised while the setters run, so any AutoSize they trigger records the size
    // without resizing the window.
    TCountScope arranging(FArranging);
    FView->SetOrientation(p.Orientation);
    FView->SetChevronExtent(ChevronSize);
    FView->SetChevronGap(p.ChevronOffset);
    FView->SetWrapLength(p.WrapOffset);
}

POINT TTBCustomToolbar::ComputeArrangement(bool canMoveControls, TTBDockType dockType, bool, TTBDock* dock)
{
    // With canMoveControls the live view is updated and laid out. Otherwise a trial layout is
    // computed for the given dock type, leaving the view's settings alone; FLines records how many
    // rows that trial wrapped into.
    if (canMoveControls) {
        UpdateViewProperties();
        TCountScope arranging(FArranging);
        POINT size{};
        FView->RefreshLayout(size);
        return size;
    }
    TLayoutParams p = LayoutParamsFor(dockType, dock);
    TTBLayoutResult result = FView->ComputeLayout(false, p.Orientation, p.WrapOffset, p.ChevronOffset, ChevronSize);
    // GetFloatingSizes reads FLines after each trial call.
    FLines = result.WrappedLines;
    return result.TotalSize;
}

void TTBCustomToolbar::QueryBaseSize(POINT& size)
{
    // The dock measures the natural size: a toolbar it has shrunk behind the chevron would
    // otherwise look as if it fitted, and be laid out at full size on the next arrangement.
    if (FShrinkMode == tbsmChevron && ShrunkLength > 0) {
        TLayoutParams p = LayoutParamsFor(CurrentDockType(), GetCurrentDock());
        // Chevron gap 0 asks for the unshrunk layout while keeping the orientation and wrap.
        size = FView->ComputeLayout(false, p.Orientation, p.WrapOffset, 0, ChevronSize).TotalSize;
        return;
    }
    // Otherwise the stored layout size is used, after one layout if the view's layout is stale;
    // the scope keeps that layout from resizing the window.
    if (!FView->GetLayoutValid()) {
        TCountScope arranging(FArranging);
        FView->EnsureLayout();
    }
    size = FLayoutSize;
}

void TTBCustomToolbar::QueryMinShrinkSize(int& minimumSize)
{
    // The smallest length a chevron toolbar shrinks to is its first shown non-separator item, plus
    // the non-client area, plus the chevron. Example: a first button 23 wide and nc.cx 9 give 23 +
    // 9 + 12 = 44. With no such item, minimumSize keeps the caller's value.
    TTBItemViewer* first = nullptr;
    if (FView->GetPriorityMode()) {
        for (TTBItemViewer* v : FView->GetPriorityOrder())
            if (v->GetShown() && !v->GetItem()->HasTrait(isSeparator)) {
                first = v;
                break;
            }
    } else {
        for (int i = 0; i < FView->GetViewerCount() && !first; ++i) {
            TTBItemViewer* v = FView->GetViewer(i);
            if (v->GetShown() && !v->GetItem()->HasTrait(isSeparator))
                first = v;
        }
    }
    if (!first)
        return;
    TTBDock* dock = GetCurrentDock();
    // Only a left or right dock measures along the height; with no dock, the width is used.
    bool leftRight = dock && dock->IsLeftRight();
    const RECT& r = first->GetBoundsRect();
    SIZE nc = GetDockedNCAreaSize(dock);
    minimumSize = leftRight ? (r.bottom - r.top) + nc.cy : (r.right - r.left) + nc.cx;
    minimumSize += ChevronSize;
}

void TTBCustomToolbar::AlignControls(TControl*, RECT&)
{
    // Skipped while RunLayoutUpdate is running, so alignment requested during a layout does not
    // start a nested Arrange.
    if (LayoutUpdateDepth == 0)
        Arrange();
}

bool TTBCustomToolbar::HitTestContents(POINT clientPoint)
{
    // A hit on the base's contents always counts. At design time nothing else does. Otherwise only
    // a hit on an item that does not pass clicks through counts.
    if (TTBCustomDockableWindow::HitTestContents(clientPoint))
        return true;
    if (HasState(csDesigning))
        return false;
    TTBItemViewer* viewer = FView->HitTestViewer(clientPoint);
    return viewer && !viewer->GetItem()->HasTrait(isPassClicks);
}

void TTBCustomToolbar::Paint()
{
    FView->PaintViewers(GetCanvas());
}

// ---------------------------------------------------------------------------------------------
// Floating sizes

void TTBCustomToolbar::GetFloatingSizes(std::vector<TTBFloatingSize>& list)
{
    // Collects the one-row layout first, then the narrowest layout for each further row count.
    // FFloatingWrapWidth is changed for the trials and restored when the guard leaves scope.
    list.clear();
    RECT margins{};
    FView->QueryMargins(TTBViewAxis::vaFloating, margins);
    // No trial width goes below the floating margins.
    const int minimumWidth = margins.left + margins.right;
    int saved = FFloatingWrapWidth;
    TScopeExit restore([this, saved] { FFloatingWrapWidth = saved; });
    FFloatingWrapWidth = 0;
    POINT oneRow = ComputeArrangement(false, dtFloating, true, nullptr);
    list.push_back(TTBFloatingSize{oneRow.x, oneRow.y, FLines});
    int lastLines = FLines;
    // Example: the one-row layout is 300 wide. At 299 the layout comes out 280, so the test jumps
    // to 280. At 280 it fits exactly and is kept. The walk continues from 279 until a layout comes
    // out wider than the width it was given, which means nothing narrower exists.
    for (int test = oneRow.x - 1; test >= minimumWidth;) {
        FFloatingWrapWidth = test;
        POINT size = ComputeArrangement(false, dtFloating, true, nullptr);
        if (size.x > test)
            break;
        if (size.x < test) {
            test = size.x;
            continue;
        }
        // The narrowest layout of each row count is the one kept.
        if (FLines == lastLines) {
            list.back() = TTBFloatingSize{size.x, size.y, FLines};
        } else {
            list.push_back(TTBFloatingSize{size.x, size.y, FLines});
            lastLines = FLines;
        }
        --test;
    }
}

void TTBCustomToolbar::SizeStart(int edge)
{
    // Corners size the toolbar by their top or bottom edge.
    if (edge == 3 || edge == 4)
        edge = 2;
    else if (edge == 6 || edge == 7)
        edge = 5;
    auto data = std::make_unique<TResizeData>();
    data->Edge = edge;
    TTBFloatingWindowParent* form = GetFloatForm();
    if (form && form->HandleAllocated())
        GetWindowRect(form->GetWindowHandle(), &data->Start);
    if (HandleAllocated()) {
        POINT origin = ClientToScreen(POINT{0, 0});
        data->BorderWidth = origin.x - data->Start.left;
    }
    data->WrapWidth = FFloatingWrapWidth;
    // The trial sizes are client sizes; adding the floating non-client size makes them comparable
    // with window rectangles.
    GetFloatingSizes(data->Sizes);
    SIZE nc = FloatingNCSize();
    for (TTBFloatingSize& s : data->Sizes) {
        s.Width += nc.cx;
        s.Height += nc.cy;
    }
    // A stable sort keeps equal extents in the order GetFloatingSizes produced them.
    bool horizontal = IsSizingHorizontally(edge);
    std::stable_sort(data->Sizes.begin(), data->Sizes.end(), [horizontal](const TTBFloatingSize& a, const TTBFloatingSize& b) {
        return horizontal ? a.Width > b.Width : a.Height > b.Height;
    });
    int current = horizontal ? data->Start.right - data->Start.left : data->Start.bottom - data->Start.top;
    auto extent = [horizontal](const TTBFloatingSize& s) { return horizontal ? s.Width : s.Height; };
    // Finds the size equal to the current extent and narrows the snap to one less than the gap to
    // each neighbour, never below 0. Example: extents 300, 200 and 190 with current 200 give
    // min(12, 99, 9) = 9. When no size matches, the snap stays at SnapDistance.
    for (size_t i = 0; i < data->Sizes.size(); ++i) {
        if (extent(data->Sizes[i]) != current)
            continue;
        // Near another size, the snap may not swallow it.
        if (i > 0)
            data->Snap = std::min(data->Snap, std::abs(extent(data->Sizes[i - 1]) - current) - 1);
        if (i + 1 < data->Sizes.size())
            data->Snap = std::min(data->Snap, std::abs(current - extent(data->Sizes[i + 1])) - 1);
        data->Snap = std::max(data->Snap, 0);
        break;
    }
    FResizeData = std::move(data);
}

void TTBCustomToolbar::SizeMove(RECT& rect, const RECT&)
{
    // Called while dragging; rect receives the window rectangle to use. Without a prior SizeStart,
    // or with no sizes, rect is left untouched.
    TResizeData* data = FResizeData.get();
    if (!data || data->Sizes.empty())
        return;
    TTBFloatingWindowParent* form = GetFloatForm();
    RECT current{};
    if (form && form->HandleAllocated())
        GetWindowRect(form->GetWindowHandle(), &current);
    POINT cursor{};
    GetCursorPos(&cursor);
    bool horizontal = IsSizingHorizontally(data->Edge);
    int currentExtent = horizontal ? current.right - current.left : current.bottom - current.top;
    int wanted = 0;
    // The wanted extent is the distance from the fixed opposite side to the cursor.
    switch (data->Edge) {
    case 0:
        wanted = current.right - cursor.x;
        break;
    case 1:
        wanted = cursor.x - current.left;
        break;
    case 2:
        wanted = current.bottom - cursor.y;
        break;
    default:
        wanted = cursor.y - current.top;
        break;
    }
    bool towardsSmaller = wanted < currentExtent;
    // Within the snap, a first move or a move reversing direction keeps the current extent.
    // Example: current 200, snap 9, cursor asking for 195 before any change: wanted becomes 200.
    if ((towardsSmaller != data->TowardsSmaller || !data->Changed) && std::abs(wanted - currentExtent) <= data->Snap)
        wanted = currentExtent;
    auto extent = [horizontal](const TTBFloatingSize& s) { return horizontal ? s.Width : s.Height; };
    const TTBFloatingSize* taken = nullptr;
    if (wanted < currentExtent) {
        // The largest size not above the wanted one (the smallest when none is).
        taken = &data->Sizes.back();
        for (auto it = data->Sizes.rbegin(); it != data->Sizes.rend(); ++it)
            if (extent(*it) <= wanted)
                taken = &*it;
    } else if (wanted > currentExtent) {
        // The smallest size above the wanted one (the largest when none is).
        taken = &data->Sizes.front();
        for (const TTBFloatingSize& s : data->Sizes)
            if (extent(s) > wanted)
                taken = &s;
    }
    // An unchanged extent takes no size, and the window keeps its own rectangle.
    if (!taken) {
        rect = current;
        return;
    }
    data->TowardsSmaller = towardsSmaller;
    RECT r = current;
    // The dragged side moves to fit the taken size. The other dimension changes from the top or
    // left, which stay fixed unless they are the dragged side.
    switch (data->Edge) {
    case 0:
        r.left = r.right - taken->Width;
        r.bottom = r.top + taken->Height;
        break;
    case 1:
        r.right = r.left + taken->Width;
        r.bottom = r.top + taken->Height;
        break;
    case 2:
        r.top = r.bottom - taken->Height;
        r.right = r.left + taken->Width;
        break;
    default:
        r.bottom = r.top + taken->Height;
        r.right = r.left + taken->Width;
        break;
    }
    // Taking the widest size with one row means no wrapping (0). Any other size wraps at its outer
    // width less the border on both sides. Example: width 180 with border 3 gives 174.
    bool oneRow = taken->Lines <= 1 && taken == &*std::max_element(data->Sizes.begin(), data->Sizes.end(),
                                                                   [](const TTBFloatingSize& a, const TTBFloatingSize& b) {
                                                                       return a.Width < b.Width;
                                                                   });
    data->WrapWidth = oneRow ? 0 : taken->Width - 2 * data->BorderWidth;
    data->Changed = data->Changed || !EqualRect(&r, &current);
    rect = r;
}

void TTBCustomToolbar::SizeApply()
{
    // Applies the last chosen wrap width; without a prior SizeStart this does nothing. SizeEnd
    // then discards the drag state.
    if (FResizeData)
        SetFloatingWrapWidth(FResizeData->WrapWidth);
}

void TTBCustomToolbar::SizeEnd()
{
    FResizeData.reset();
}

void TTBCustomToolbar::LoadPosition(const TTBPositionData& data)
{
    TTBCustomDockableWindow::LoadPosition(data);
    // Stored values outside 0..32767 are clamped, and a missing value reads as 0.
    SetFloatingWrapWidth(std::clamp(data.ReadInt("FloatRightX", 0), 0, 32767));
}

void TTBCustomToolbar::StorePosition(const TTBPositionData& data)
{
    TTBCustomDockableWindow::StorePosition(data);
    data.WriteInt("FloatRightX", FFloatingWrapWidth);
}

// ---------------------------------------------------------------------------------------------
// Properties

const std::wstring& TTBCustomToolbar::GetChevronHint() const
{
    return FChevronItem->GetHint();
}

void TTBCustomToolbar::SetChevronHint(const std::wstring& value)
{
    // An unchanged hint is ignored; otherwise the caption follows the new short hint, as in the
    // chevron's constructor.
    if (value == FChevronItem->GetHint())
        return;
    FChevronItem->SetHint(value);
    FChevronItem->SetCaption(DoubleAmpersands(GetShortHintW(value)));
}

void TTBCustomToolbar::SetChevronMoveItems(bool value)
{
    if (value == FChevronMoveItems)
        return;
    FChevronMoveItems = value;
    // Priority ordering is switched on only outside design time, as in AfterConstruction.
    FView->ChangePriorityMode(value && !HasState(csDesigning));
}

void TTBCustomToolbar::SetChevronPriorityForNewItems(TTBChevronPriorityForNewItems value)
{
    FChevronPriorityForNewItems = value;
    // tbcpHighest asks the view to put new viewers first.
    FView->SetNewViewersFirst(value == tbcpHighest);
}

void TTBCustomToolbar::SetFloatingWrapWidth(int value)
{
    if (value == FFloatingWrapWidth)
        return;
    FFloatingWrapWidth = value;
    // Only a floating toolbar is laid out again now; otherwise the value is kept for later.
    if (GetFloating()) {
        UpdateViewProperties();
        Arrange();
    }
}

void TTBCustomToolbar::SetShrinkMode(TTBShrinkMode value)
{
    if (value == FShrinkMode)
        return;
    FShrinkMode = value;
    // Docked: the dock lays out all its toolbars again. Floating: nothing is re-laid out here.
    if (GetDocked())
        GetCurrentDock()->LayOutToolbars();
    else if (!GetFloating())
        Arrange();
}

void TTBCustomToolbar::SetSystemFont(bool value)
{
    if (value == FSystemFont)
        return;
    FSystemFont = value;
    // Cached item sizes are dropped, because the font they were measured in has changed.
    FView->ForgetSizes();
    Arrange();
}

void TTBCustomToolbar::SetProcessShortCuts(bool value)
{
    if (value == FProcessShortCuts)
        return;
    FProcessShortCuts = value;
    // Registration depends on both this flag and MenuBar.
    UpdateShortCutRegistration();
}

void TTBCustomToolbar::SetMenuBar(bool value)
{
    if (value == FMenuBar)
        return;
    FMenuBar = value;
    // A menu bar gets csMenuEvents, which MainWindowHook looks for when relaying system commands,
    // and its view hides accelerators until Alt shows them.
    if (value) {
        FControlStyle |= csMenuEvents;
        FView->SetStyle(FView->GetStyle() | syMenuBar | syHiddenAccels);
    } else {
        FControlStyle &= ~csMenuEvents;
        FView->SetStyle(FView->GetStyle() & static_cast<TTBViewTraits>(~(syMenuBar | syHiddenAccels)));
    }
    // What a stream stored for these stays as it was stored.
    if (!HasState(csLoading)) {
        SetFullSize(value);
        SetShrinkMode(value ? tbsmWrap : tbsmChevron);
        SetCloseButton(!value);
        SetProcessShortCuts(value);
    }
    // The message hook exists only for a menu bar outside design time. FMessageHookRegistered
    // tracks it so BeforeDestruction removes it at most once.
    bool wantHook = value && !HasState(csDesigning);
    if (wantHook && !FMessageHookRegistered)
        AddWindowHook(this, &TTBCustomToolbar::GetMessageHook, HookKindSet(THookKind::hkGetMessage));
    else if (!wantHook && FMessageHookRegistered)
        RemoveWindowHook(this, &TTBCustomToolbar::GetMessageHook);
    FMessageHookRegistered = wantHook;
    UpdateShortCutRegistration();
}

void TTBCustomToolbar::GetMessageHook(THookKind, HWND, WPARAM removeFlag, LPARAM lParam)
{
    auto* msg = reinterpret_cast<MSG*>(lParam);
    // Acts only on WM_SYSCHAR messages being removed from the queue, with no mouse capture and a
    // shown main form.
    if (!msg || removeFlag != PM_REMOVE || msg->message != WM_SYSCHAR || GetCapture() || !Application)
        return;
    TCustomForm* mainForm = Application->GetMainForm();
    if (!mainForm || !mainForm->GetShowing())
        return;
    // Alt keys typed in a multiple-document child belong to the frame's menu bar.
    HWND client = mainForm->GetClientHandle();
    // The message is retargeted to the main form's window, not consumed.
    if (client && (msg->hwnd == client || (msg->wParam == '-' && IsChild(client, msg->hwnd))))
        msg->hwnd = mainForm->GetHandle();
}

void TTBCustomToolbar::DefineProperties(TFiler* filer)
{
    TTBCustomDockableWindow::DefineProperties(filer);
    // Each property is written only when it differs from its default. Reading goes through the
    // setters, so their side effects run on load.
    DefineWideStringProp(filer, "ChevronHint", GetChevronHint(), [this](const std::wstring& v) { SetChevronHint(v); },
                         GetChevronHint() != DefaultChevronHint);
    DefineBoolProp(filer, "ChevronMoveItems", FChevronMoveItems, true, [this](bool v) { SetChevronMoveItems(v); });
    filer->DefineProperty(
        "ChevronPriorityForNewItems",
        [this](TReader* r) {
            // An unknown identifier is skipped, leaving the current value.
            int index = IndexOfName(PriorityNames, r->ReadIdent());
            if (index >= 0)
                SetChevronPriorityForNewItems(static_cast<TTBChevronPriorityForNewItems>(index));
        },
        [this](TWriter* w) { w->WriteIdent(PriorityNames[FChevronPriorityForNewItems]); },
        FChevronPriorityForNewItems != tbcpHighest);
    DefineBoolProp(filer, "MenuBar", FMenuBar, false, [this](bool v) { SetMenuBar(v); });
    DefineBoolProp(filer, "ProcessShortCuts", FProcessShortCuts, false, [this](bool v) { SetProcessShortCuts(v); });
    filer->DefineProperty(
        "ShrinkMode",
        [this](TReader* r) {
            int index = IndexOfName(ShrinkModeNames, r->ReadIdent());
            if (index >= 0)
                SetShrinkMode(static_cast<TTBShrinkMode>(index));
        },
        [this](TWriter* w) { w->WriteIdent(ShrinkModeNames[FShrinkMode]); }, FShrinkMode != tbsmChevron);
    DefineBoolProp(filer, "SystemFont", FSystemFont, true, [this](bool v) { SetSystemFont(v); });
    DefineBoolProp(filer, "UpdateActions", FUpdateActions, true, [this](bool v) { SetUpdateActions(v); });
}

void TTBCustomToolbar::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root)
{
    // The root's items are enumerated before the base's own children.
    FItems->GetChildren(proc, root);
    TTBCustomDockableWindow::GetChildren(proc, root);
}

void TTBCustomToolbar::SetChildOrder(TComponent* child, int order)
{
    // Only items are reordered; other children keep their order.
    if (Is<TTBCustomItem>(child))
        FItems->SetChildOrder(child, order);
}

void TTBCustomToolbar::InitiateAction()
{
    TTBCustomDockableWindow::InitiateAction();
    // With UpdateActions off, only the base runs; otherwise every viewer's item updates its
    // action.
    if (!FUpdateActions)
        return;
    for (int i = 0; i < FView->GetViewerCount(); ++i)
        FView->GetViewer(i)->GetItem()->InitiateAction();
}

// ---------------------------------------------------------------------------------------------
// Child controls live in control items

TTBControlItem* TTBCustomToolbar::HostOf(TControl* control) const
{
    // Only direct children of the root are searched; the first control item hosting the control is
    // returned.
    for (int i = 0; i < FItems->Count(); ++i)
        if (auto* item = dynamic_cast<TTBControlItem*>(FItems->GetItem(i)))
            if (item->GetControl() == control)
                return item;
    return nullptr;
}

void TTBCustomToolbar::WrapChildControl(TControl* control)
{
    // A control that is already hosted is left alone, so repeated notifications add no duplicate
    // item.
    if (HostOf(control))
        return;
    // The item belongs to the toolbar's owner when there is one, else to the toolbar.
    TComponent* owner = GetOwner() ? GetOwner() : this;
    auto* item = New<TTBControlItem>(owner, control);
    if (HasState(csDesigning) && GetOwner()) {
        // At design time the item gets the first free name. Example: with TBControlItem1 and
        // TBControlItem2 taken, it becomes TBControlItem3.
        for (int n = 1;; ++n) {
            std::string name = "TBControlItem" + std::to_string(n);
            if (!GetOwner()->FindComponent(name)) {
                item->SetName(name);
                break;
            }
        }
    }
    FItems->Add(item);
}

void TTBCustomToolbar::UnwrapChildControl(TControl* control)
{
    // Each hosting item is told to keep its control and is then freed; the loop repeats while
    // HostOf still finds one.
    while (TTBControlItem* item = HostOf(control)) {
        item->SetKeepControl(true);
        item->Free();
    }
}

void TTBCustomToolbar::GetTabOrderList(std::vector<TWinControl*>& list) const
{
    TTBCustomDockableWindow::GetTabOrderList(list);
    // A control behind the chevron cannot be seen, so the Tab key must not land in it. What is
    // behind it is what the view shows there: the view may show another item's subitems
    // (LinkSubitems), and a control item of the toolbar's own then has no viewer at all.
    for (int i = 0; i < FView->GetViewerCount(); ++i) {
        TTBItemViewer* viewer = FView->GetViewer(i);
        auto* host = viewer->GetBehindChevron() ? dynamic_cast<TTBControlItem*>(viewer->GetItem()) : nullptr;
        auto* hidden = host ? dynamic_cast<TWinControl*>(host->GetControl()) : nullptr;
        if (!hidden)
            continue;
        // Removes the hidden control and every control inside it.
        std::erase_if(list, [hidden](TWinControl* c) { return c == hidden || hidden->ContainsControl(c); });
    }
}

void TTBCustomToolbar::Loaded()
{
    // Controls streamed in without a hosting item are wrapped here, because CM_CONTROLLISTCHANGE
    // ignores changes while loading.
    std::vector<TControl*> unwrapped;
    for (int i = 0; i < GetControlCount(); ++i)
        if (!HostOf(GetControl(i)))
            unwrapped.push_back(GetControl(i));
    for (TControl* control : unwrapped)
        WrapChildControl(control);
    TTBCustomDockableWindow::Loaded();
}

// ---------------------------------------------------------------------------------------------
// Keyboard

bool TTBCustomToolbar::IsShortCut(TMessage& message)
{
    // The OnShortCut handler is asked first; the items are consulted only when it leaves handled
    // false.
    bool handled = false;
    OnShortCut(message, handled);
    return handled || FItems->IsShortCut(message);
}

bool TTBCustomToolbar::OpenByKeyboard(wchar_t key, bool requirePrimaryAccel)
{
    // Accelerators stay shown for the call and are hidden on exit, unless the life token shows the
    // toolbar was freed.
    FView->ToggleAccelerators(true);
    // The menu loop may end with the toolbar freed by a message it dispatched.
    TScopeExit hideAccels([this, alive = LifeToken()] {
        if (!alive.expired())
            FView->ToggleAccelerators(false);
    });
    // Key 0 selects the first selectable item and enters the loop without executing it.
    if (key == 0) {
        TTBItemViewer* first = FView->InitialSelectable();
        if (!first)
            return false;
        FView->Select(first, false);
        FView->RunToolbarLoop(0);
        return true;
    }
    bool isOnly = false;
    // A match reported as the only one is executed at once. Any other match only selects and opens
    // the loop, and then only on a menu bar.
    TTBItemViewer* viewer = FView->MatchAccelerator(nullptr, key, isOnly, requirePrimaryAccel);
    if (!viewer || !viewer->GetItem()->GetEnabled())
        return false;
    if (isOnly) {
        FView->Select(viewer, false);
        FView->RunToolbarLoop(tblExecuteSelected);
        return true;
    }
    if (!FMenuBar)
        return false;
    FView->Select(viewer, false);
    FView->RunToolbarLoop(0);
    return true;
}

void TTBCustomToolbar::WMSysCommand(TMessage& m)
{
    // Only SC_KEYMENU, with its low four bits masked, on an enabled and shown menu bar is handled
    // here.
    if ((m.WParam & 0xFFF0) != SC_KEYMENU || !FMenuBar || !GetEnabled() || !GetShowing()) {
        TTBCustomDockableWindow::Dispatch(m);
        return;
    }
    wchar_t key = static_cast<wchar_t>(LOWORD(m.LParam));
    // Space, and any key while the mouse is captured, go to default handling.
    if (key == L' ' || GetCapture()) {
        TTBCustomDockableWindow::Dispatch(m);
        return;
    }
    // An unmatched '-' goes on to default handling, and any other unmatched key beeps. In both the
    // beep case and the matched case, Result is 1.
    if (!OpenByKeyboard(key, false)) {
        if (key == L'-') {
            TTBCustomDockableWindow::Dispatch(m);
            return;
        }
        MessageBeep(0);
    }
    m.Result = 1;
}

void TTBCustomToolbar::UpdateShortCutRegistration()
{
    // Registered while shortcuts or the menu bar are on, outside design and destruction. The first
    // registration hooks the main window, and the last removal unhooks it.
    bool wanted = (FProcessShortCuts || FMenuBar) && !HasState(csDesigning) && !HasState(csDestroying);
    if (wanted == FShortCutsRegistered)
        return;
    auto& list = ShortCutToolbars();
    const TWindowHook& hook = ShortCutHook(&TTBCustomToolbar::MainWindowHook);
    if (wanted) {
        list.push_back(this);
        if (list.size() == 1 && Application)
            Application->HookMainWindow(hook);
    } else {
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (list.empty() && Application)
            Application->UnhookMainWindow(hook);
    }
    FShortCutsRegistered = wanted;
}

void TTBCustomToolbar::MainWindowHook(TMessage& message, bool& handled)
{
    if (message.Msg == CM_APPKEYDOWN) {
        // Forms are tried in this order: the active MDI child when it is the screen's active form,
        // then the active form, then the main form if it is a different form.
        TCustomForm* active = ActiveFormOfThread();
        std::vector<TCustomForm*> forms;
        if (active && active->GetFormStyle() == fsMDIForm)
            if (TCustomForm* child = active->GetActiveMDIChild())
                if (Screen && child == Screen->GetActiveForm())
                    forms.push_back(child);
        if (active)
            forms.push_back(active);
        if (Application && Application->GetMainForm() && Application->GetMainForm() != active)
            forms.push_back(Application->GetMainForm());
        // The key is passed to toolbars as WM_KEYDOWN.
        TMessage key{WM_KEYDOWN, message.WParam, message.LParam, 0};
        for (TCustomForm* form : forms) {
            // A copy of the list is iterated and membership is rechecked each time, since a
            // shortcut handler may change the registered list.
            std::vector<TTBCustomToolbar*> toolbars = ShortCutToolbars();
            for (TTBCustomToolbar* toolbar : toolbars) {
                auto& list = ShortCutToolbars();
                // Only toolbars owned by the form, whose window exists and is enabled, are asked;
                // the first one that handles the key ends the search.
                if (std::find(list.begin(), list.end(), toolbar) == list.end() || toolbar->GetOwnerForm() != form)
                    continue;
                if (!form->HandleAllocated() || !IsWindowEnabled(form->GetWindowHandle()))
                    continue;
                if (toolbar->IsShortCut(key)) {
                    message.Result = 1;
                    handled = true;
                    return;
                }
            }
        }
        return;
    }
    if (message.Msg != CM_APPSYSCOMMAND)
        return;
    // The original system command arrives in LParam. It is offered to visible, enabled docks and
    // toolbars with csMenuEvents, searched depth-first through the active form, and the first
    // nonzero result handles it.
    TCustomForm* active = ActiveFormOfThread();
    if (!active || !active->GetEnabled() || !active->GetVisible())
        return;
    auto* sysCommand = reinterpret_cast<TMessage*>(message.LParam);
    if (!sysCommand)
        return;
    std::function<bool(TWinControl*)> search = [&](TWinControl* parent) {
        for (int i = 0; i < parent->GetControlCount(); ++i) {
            TControl* control = parent->GetControl(i);
            if (!control->GetVisible() || !control->GetEnabled())
                continue;
            if ((control->GetControlStyle() & csMenuEvents) && (Is<TTBDock>(control) || Is<TTBCustomToolbar>(control)) &&
                control->Perform(WM_SYSCOMMAND, sysCommand->WParam, sysCommand->LParam) != 0)
                return true;
            if (auto* windowed = dynamic_cast<TWinControl*>(control))
                if (search(windowed))
                    return true;
        }
        return false;
    };
    if (search(active)) {
        message.Result = 1;
        handled = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse and hints

void TTBCustomToolbar::MouseMove(TShiftState shift, int x, int y)
{
    // Outside design time, the hovered item is synced from the cursor and the hint becomes its
    // hint, or empty for menu-only hints. The item then gets the move in its own coordinates.
    if (!HasState(csDesigning)) {
        POINT screen = ClientToScreen(POINT{x, y});
        FView->SyncSelection(&screen, true);
        if (TTBItemViewer* selected = FView->GetSelected()) {
            TTBCustomItem* item = selected->GetItem();
            bool menuOnly = (item->GetEffectiveOptions() & tboLongHintInMenuOnly) != 0;
            SetHint(menuOnly ? std::string() : WideToAnsi(item->GetHint()));
            const RECT& r = selected->GetBoundsRect();
            selected->MouseMove(x - r.left, y - r.top);
        } else {
            SetHint(std::string());
        }
    }
    TTBCustomDockableWindow::MouseMove(shift, x, y);
}

void TTBCustomToolbar::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // The parent and a life token are captured first, because the base handler may free or
    // re-parent the toolbar; in either case no loop starts.
    TWinControl* parent = GetParent();
    std::weak_ptr<int> alive = LifeToken();
    TTBCustomDockableWindow::MouseDown(button, shift, x, y);
    if (alive.expired() || GetParent() != parent || button != TMouseButton::mbLeft || HasState(csDesigning))
        return;
    POINT screen = ClientToScreen(POINT{x, y});
    FView->SyncSelection(&screen, true);
    TTBItemViewer* selected = FView->GetSelected();
    if (!selected || selected->GetItem()->HasTrait(isPassClicks))
        return;
    // FMouseDownLoop stays set during the loop so WM_MOUSELEAVE does not clear the selection; it
    // is reset only if the toolbar still exists.
    FMouseDownLoop = true;
    TScopeExit loopEnded([this, alive] {
        if (!alive.expired())
            FMouseDownLoop = false;
    });
    FView->RunToolbarLoop(tblMouseDown);
}

void TTBCustomToolbar::ClearSelectionUnlessFocused()
{
    // The selection is kept while the toolbar has focus or while the view is modal.
    if (!Focused() && FView->GetSelected() && !FView->InState(stModal))
        FView->Select(nullptr, false);
}

void TTBCustomToolbar::WMSetCursor(TMessage& m)
{
    // Handled only for the toolbar's own client area outside design time. The hovered item may
    // supply a cursor for its local coordinates; otherwise default handling sets it.
    if (reinterpret_cast<HWND>(m.WParam) == FHandle && LOWORD(m.LParam) == HTCLIENT && !HasState(csDesigning)) {
        POINT p{};
        GetCursorPos(&p);
        POINT client = ScreenToClient(p);
        if (TTBItemViewer* viewer = FView->HitTestViewer(client)) {
            HCURSOR cursor = nullptr;
            const RECT& r = viewer->GetBoundsRect();
            viewer->GetCursor(POINT{client.x - r.left, client.y - r.top}, cursor);
            if (cursor) {
                ::SetCursor(cursor);
                m.Result = 1;
                return;
            }
        }
    }
    TTBCustomDockableWindow::Dispatch(m);
}

void TTBCustomToolbar::CMHintShow(TMessage& m)
{
    auto* info = reinterpret_cast<THintInfo*>(m.LParam);
    if (!info)
        return;
    // Cleared first, so no hint shows where there is no item or where the item's bounds are empty.
    info->HintStr.clear();
    TTBItemViewer* viewer = FView->HitTestViewer(info->CursorPos);
    if (!viewer || IsRectEmpty(&viewer->GetBoundsRect()))
        return;
    info->CursorRect = viewer->GetBoundsRect();
    // The text is UTF-8, so only the framework's own tip window can show it.
    info->HintStr = WideToAnsi(viewer->ComposeHint(), CP_UTF8);
    info->HintWindowClass = TTBHintWindow::StaticClass();
}

void TTBCustomToolbar::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case WM_SYSCOMMAND:
        WMSysCommand(m);
        return;
    case CM_DIALOGKEY:
        // Pressing Alt on a menu bar shows its accelerators before default handling.
        if (FMenuBar && m.WParam == VK_MENU)
            FView->ToggleAccelerators(true);
        break;
    case CM_DIALOGCHAR:
        // On a toolbar that is not a menu bar, plain character keys open it, but only through
        // primary accelerators.
        if (!FMenuBar && GetEnabled() && GetShowing() && m.WParam != 0 &&
            OpenByKeyboard(KeyCharToWideChar(static_cast<WORD>(m.WParam)), true)) {
            m.Result = 1;
            return;
        }
        break;
    case WM_SETCURSOR:
        WMSetCursor(m);
        return;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        // An edit item may supply its colours; otherwise default handling runs.
        if (RelayEditItemColor(m))
            return;
        break;
    case CM_MOUSELEAVE:
        ClearSelectionUnlessFocused();
        break;
    case WM_MOUSELEAVE:
        // Ignored while MouseDown's loop is running.
        if (!FMouseDownLoop)
            ClearSelectionUnlessFocused();
        break;
    case WM_NCMOUSEMOVE:
        SetHint(std::string());
        ClearSelectionUnlessFocused();
        break;
    case WM_CONTEXTMENU:
        ClearSelectionUnlessFocused();
        break;
    case CM_HINTSHOW:
        CMHintShow(m);
        return;
    case CM_COLORCHANGED:
        FView->SetBackgroundColor(FColor);
        break;
    case CM_SHOWHINTCHANGED:
        FView->SetStyle(GetShowHint() ? FView->GetStyle() | syAlwaysShowHints
                                      : FView->GetStyle() & static_cast<TTBViewTraits>(~syAlwaysShowHints));
        break;
    case CM_FONTCHANGED:
        TTBCustomDockableWindow::Dispatch(m);
        // With SystemFont on, the toolbar's own font does not affect layout, so nothing is re-laid
        // out.
        if (!FSystemFont) {
            FView->ForgetSizes();
            Arrange();
        }
        return;
    case CM_WININICHANGE:
        TTBCustomDockableWindow::Dispatch(m);
        // Handled after the base, then the menu font is refreshed before sizes are measured again.
        if (m.WParam == SPI_SETNONCLIENTMETRICS_CODE) {
            TBRefreshMenuFont();
            FView->ForgetSizes();
            Arrange();
        }
        return;
    case WM_CANCELMODE:
        // A lost mode aborts tracking only while the view is modal.
        if (FView->InState(stModal))
            FView->AbortTracking();
        break;
    case WM_GETOBJECT:
        if (FView->HandleWMGetObject(m))
            return;
        break;
    case CM_CONTROLLISTCHANGE:
        TTBCustomDockableWindow::Dispatch(m);
        // Skipped while streaming and during teardown; Loaded wraps streamed controls. A nonzero
        // LParam wraps the control, and zero unwraps it.
        if (HasState(csLoading) || HasState(csDestroying))
            return;
        if (auto* control = reinterpret_cast<TControl*>(m.WParam)) {
            if (m.LParam)
                WrapChildControl(control);
            else
                UnwrapChildControl(control);
        }
        return;
    default:
        break;
    }
    TTBCustomDockableWindow::Dispatch(m);
}
