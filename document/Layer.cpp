/*
 * Implements layer surfaces and the elements drawn on them: a window control paints into an
 * off-screen buffer and copies the update rectangle to the screen, and a scrolling variant shifts
 * a mapping origin and keeps its scroll bars matched to it. Elements keep bounds in logical units
 * inside a composition, align to the element they are attached to or to the composition's
 * reference rectangle, invalidate the composition when they change, and read and write themselves
 * as tagged chunks. Rectangles, frames, ellipses and wrapped text draw into the buffer through the
 * canvas's map mode, and print through a map mode given by the caller.
 */
#include "document/Layer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "document/LayerImage.h"
#include "graphics/SfTypes.h"
#include "platform/ScopeGuards.h"

SF_IMPLEMENT_CLASS(TLayerBuffer, TBitmap32)
SF_IMPLEMENT_CLASS(TLayerCanvas, TObject)
SF_IMPLEMENT_COMPONENT(TCustomLayer, TWinControl)
SF_IMPLEMENT_COMPONENT(TScrollingLayer, TCustomLayer)
SF_IMPLEMENT_ABSTRACT(TLayerElement, TObject)
SF_IMPLEMENT_ABSTRACT(TLayerRect, TLayerElement)
SF_IMPLEMENT_ABSTRACT(TLayerFrame, TLayerElement)
SF_IMPLEMENT_ABSTRACT(TLayerGDIElement, TLayerElement)
SF_IMPLEMENT_ABSTRACT(TLayerEllipse, TLayerGDIElement)
SF_IMPLEMENT_ABSTRACT(TLayerText, TLayerGDIElement)

namespace {

// Saturates a 64-bit value to the int range, so INT_MAX + 5 becomes INT_MAX instead of wrapping.
int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// Right and bottom are summed in 64 bits before clamping, so left INT_MAX - 10 with width 100
// gives right INT_MAX rather than a negative edge.
RECT BoundsOf(int64_t left, int64_t top, int64_t width, int64_t height)
{
    return RECT{ClampToInt(left), ClampToInt(top), ClampToInt(left + width), ClampToInt(top + height)};
}

// True only when all four edges lie within plus or minus LayerCoordinateLimit, inclusive.
bool InRange(const RECT& r)
{
    auto ok = [](LONG v) { return v >= -LayerCoordinateLimit && v <= LayerCoordinateLimit; };
    return ok(r.left) && ok(r.top) && ok(r.right) && ok(r.bottom);
}

// Used on each stored bounds chunk before it is applied, and again on the final bounds once an
// element has loaded.
void CheckReadBounds(const RECT& r)
{
    if (!InRange(r))
        throw EReadError("Corrupt element bounds: coordinates beyond " + std::to_string(LayerCoordinateLimit));
}

}  // namespace

// TLayerCanvas

TLayerCanvas::TLayerCanvas()
    : FSecondBuffer(New<TLayerBuffer>()), FMainBuffer(New<TLayerBuffer>()), FMapMode(New<THiMetric>())
{
    FMapMode->SetScreen();
}

TLayerCanvas::~TLayerCanvas() = default;

// Returns false without calling ::BeginPaint when a paint is already in progress or the window has
// nothing to update; only a true result may be followed by EndPaint.
bool TLayerCanvas::BeginPaint(HWND wnd)
{
    if (FPainting)
        return false;
    // Passing TRUE asks Windows to erase first, which sends WM_ERASEBKGND; TCustomLayer answers
    // that with 1 and leaves the window untouched. FUpdateRect, in client coordinates, is what the
    // background fill and the final copy use.
    if (!::GetUpdateRect(wnd, &FUpdateRect, TRUE))
        return false;
    FPaintDC = ::BeginPaint(wnd, &FPaintStruct);
    FPainting = true;
    return true;
}

// Copies only the update rectangle, from the same position in the main buffer, so buffer pixels
// and client pixels share coordinates. It uses FPaintDC, which is set only by a successful
// BeginPaint.
void TLayerCanvas::EndPaint(HWND wnd)
{
    BitBlt(FPaintDC, FUpdateRect.left, FUpdateRect.top, FUpdateRect.right - FUpdateRect.left,
           FUpdateRect.bottom - FUpdateRect.top, FMainBuffer->GetHandle(), FUpdateRect.left, FUpdateRect.top, SRCCOPY);
    ::EndPaint(wnd, &FPaintStruct);
    FPaintDC = nullptr;
    FPainting = false;
}

// Only the main buffer follows the client size here; the second buffer is not resized.
void TLayerCanvas::Resize(int width, int height)
{
    FMainBuffer->SetSize(width, height);
}

// TCustomLayer

TCustomLayer::TCustomLayer(TComponent* owner) : TWinControl(owner), FCanvas(New<TLayerCanvas>())
{
    SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csOpaque | csDoubleClicks);
}

TCustomLayer::~TCustomLayer() = default;

void TCustomLayer::ResizeBuffer()
{
    // Runs before the base class handles the resize, so whatever that step triggers already finds
    // a buffer of the new client size.
    FCanvas->Resize(GetClientWidth(), GetClientHeight());
}

void TCustomLayer::PaintBackground()
{
    // Fills only the current update rectangle, with the background colour at FBackgroundAlpha.
    FCanvas->GetMainBuffer()->FillRectS(FCanvas->GetUpdateRect(),
                                        SetColorAlpha(Color32(FBackgroundColor), FBackgroundAlpha));
}

// Draws nothing at this level; WMPaint calls it between the background and the windowless
// children.
void TCustomLayer::PaintContent()
{
}

void TCustomLayer::Resize()
{
    ResizeBuffer();
    TWinControl::Resize();
}

void TCustomLayer::Dispatch(TMessage& message)
{
    switch (message.Msg) {
    // Reporting the background as erased keeps Windows from clearing the window; the buffer copy
    // covers the whole update rectangle instead.
    case WM_ERASEBKGND:
        message.Result = 1;
        return;
    case WM_PAINT:
        WMPaint(message);
        return;
    default:
        TWinControl::Dispatch(message);
    }
}

// Paints background, then content, then windowless children, all into the main buffer, and leaves
// when BeginPaint refuses.
void TCustomLayer::WMPaint(TMessage&)
{
    HWND wnd = GetHandle();
    if (!FCanvas->BeginPaint(wnd))
        return;
    // EndPaint is tied to this scope, so the copy to the screen and the reset of the painting flag
    // happen even if a paint step throws.
    TScopeExit painted([&] { FCanvas->EndPaint(wnd); });
    PaintBackground();
    PaintContent();
    // Windowless children paint into the buffer too.
    TMessage inner{WM_PAINT, reinterpret_cast<WPARAM>(FCanvas->GetMainBuffer()->GetHandle()), 0, 0};
    PaintHandler(inner);
}

// TScrollingLayer

TScrollingLayer::TScrollingLayer(TComponent* owner) : TCustomLayer(owner)
{
}

RECT TScrollingLayer::GetContentRect()
{
    return GetMapMode()->LPtoDPRect(RECT{0, 0, 0, 0});
}

// cx and cy are how far the content exceeds the control. With width 500 and cx 300 the range is 0
// to 799 with a page of 500, so positions run 0 to 300; the position is the negated origin.
// Without a window handle nothing is set.
void TScrollingLayer::UpdateScrollRange(int cx, int cy)
{
    if (!HandleAllocated())
        return;
    POINT origin = GetMapMode()->GetOrigin();
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    // SIF_DISABLENOSCROLL keeps a bar visible but disabled when the range fits in one page.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = GetWidth() + cx - 1;
    info.nPage = static_cast<UINT>(std::max(0, GetWidth()));
    info.nPos = -origin.x;
    SetScrollInfo(GetHandle(), SB_HORZ, &info, TRUE);
    info.nMax = GetHeight() + cy - 1;
    info.nPage = static_cast<UINT>(std::max(0, GetHeight()));
    info.nPos = -origin.y;
    SetScrollInfo(GetHandle(), SB_VERT, &info, TRUE);
}

namespace {

// How far to move the content along one axis: centred when it is smaller than the control,
// else without a gap at either end.
int ScrollShift(int excess, int origin)
{
    // Content smaller than the control: excess -100 with origin 20 gives 30, moving the origin to
    // 50 and leaving 50 units on each side.
    if (excess < 0)
        return (-excess) / 2 - origin;
    // The far end is not past the edge; a positive origin (a gap before the content) is pulled
    // back to 0, so excess 300 with origin 40 gives -40, and origin -100 gives 0.
    if (origin >= -excess)
        return origin < 1 ? 0 : -origin;
    // The content has scrolled past its far end: excess 300 with origin -350 gives 50, moving the
    // origin to -300.
    return -origin - excess;
}

}  // namespace

void TScrollingLayer::UpdateScrollPos()
{
    // Showing or hiding a scroll bar can change the client size and come back here through Resize;
    // the flag makes that nested call return at once.
    if (FUpdatingScrollPos)
        return;
    TFlagScope updating(FUpdatingScrollPos);
    RECT content = GetContentRect();
    // Positive dx or dy is how far the content exceeds the control's width or height.
    int dx = (content.right - content.left) - GetWidth();
    int dy = (content.bottom - content.top) - GetHeight();
    // A bar on one axis takes room from the other: when only the width overflows, the horizontal
    // bar's height is added to dy, and if that makes the height overflow too, the vertical bar's
    // width is added to dx; the other branch does the same the other way round.
    if (dy < 1) {
        if (dx > 0) {
            dy += GetSystemMetrics(SM_CYHSCROLL);
            if (dy > 0)
                dx += GetSystemMetrics(SM_CXVSCROLL);
        }
    } else {
        dx += GetSystemMetrics(SM_CXVSCROLL);
        if (dx > 0)
            dy += GetSystemMetrics(SM_CYHSCROLL);
    }
    POINT origin = GetMapMode()->GetOrigin();
    int sx = ScrollShift(dx, origin.x);
    int sy = ScrollShift(dy, origin.y);
    if (sx != 0 || sy != 0)
        ScrollContent(sx, sy);
    // The range is set after the shift so the thumb position reflects the new origin.
    UpdateScrollRange(dx, dy);
}

// A positive dx moves the content right. The origin changes even without a window handle;
// ScrollWindow then moves the pixels already on screen by the same amount.
void TScrollingLayer::ScrollContent(int dx, int dy)
{
    POINT origin = GetMapMode()->GetOrigin();
    GetMapMode()->SetOrigin(POINT{origin.x + dx, origin.y + dy});
    if (HandleAllocated())
        ScrollWindow(GetHandle(), dx, dy, nullptr, nullptr);
}

void TScrollingLayer::CreateParams(TCreateParams& params)
{
    TCustomLayer::CreateParams(params);
    // Both bars are always requested; UpdateScrollRange disables, rather than hides, a bar whose
    // content fits.
    params.Style |= WS_HSCROLL | WS_VSCROLL;
}

void TScrollingLayer::Resize()
{
    TCustomLayer::Resize();
    // The base Resize has already resized the buffer when the origin and bars are recomputed here.
    UpdateScrollPos();
}

void TScrollingLayer::Dispatch(TMessage& message)
{
    switch (message.Msg) {
    case WM_HSCROLL:
        WMScroll(message, SB_HORZ);
        return;
    case WM_VSCROLL:
        WMScroll(message, SB_VERT);
        return;
    default:
        TCustomLayer::Dispatch(message);
    }
}

void TScrollingLayer::WMScroll(TMessage& message, int bar)
{
    // FScrolling is set for the length of this handler.
    TFlagScope scrolling(FScrolling);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(GetHandle(), bar, &info);
    int page = static_cast<int>(info.nPage);
    int code = LOWORD(message.WParam);
    int step = 0;
    // Codes not listed, such as SB_THUMBPOSITION or SB_ENDSCROLL, leave step at 0 and move
    // nothing. A page step is three quarters of the page, rounded by MulDiv.
    switch (code) {
    case SB_LINEUP:
        step = -FLineStep;
        break;
    case SB_LINEDOWN:
        step = FLineStep;
        break;
    case SB_PAGEUP:
        step = -MulDiv(page, 3, 4);
        break;
    case SB_PAGEDOWN:
        step = MulDiv(page, 3, 4);
        break;
    case SB_THUMBTRACK:
        // The 32-bit tracking position: the message's own 16 bits overflow on long pages.
        step = info.nTrackPos - info.nPos;
        break;
    }
    // The last position is nMax - page + 1, e.g. nMax 799 with page 500 gives 300; std::max keeps
    // the upper bound from falling below nMin when the page is larger than the range.
    int position = std::clamp(info.nPos + step, info.nMin, std::max(info.nMin, info.nMax - page + 1));
    // Only the distance actually moved scrolls the content, so it never runs past either end.
    step = position - info.nPos;
    if (step != 0) {
        SCROLLINFO moved{};
        moved.cbSize = sizeof(moved);
        moved.fMask = SIF_POS;
        moved.nPos = position;
        // The bar is redrawn for every code except thumb tracking, where Windows is already
        // drawing the thumb.
        SetScrollInfo(GetHandle(), bar, &moved, code != SB_THUMBTRACK);
        if (bar == SB_HORZ)
            ScrollContent(-step, 0);
        else
            ScrollContent(0, -step);
    }
}

// TLayerElement

TLayerElement::TLayerElement(TLayerComposition* owner) : FPendingOwner(owner)
{
}

// Joining the composition waits until construction is complete, so the virtual Changed called by
// SetOwner reaches a derived class's override, which it could not from inside a constructor.
void TLayerElement::AfterConstruction()
{
    TObject::AfterConstruction();
    SetOwner(FPendingOwner);
}

void TLayerElement::BeforeDestruction()
{
    // Leaves the composition while the object is still whole, which also deletes its captions
    // there.
    SetOwner(nullptr);
    TObject::BeforeDestruction();
}

void TLayerElement::SetHeight(int value)
{
    // Single-edge and size setters all go through SetBounds, so alignment is applied again each
    // time.
    SetBounds(FLeft, FTop, FWidth, value);
}

void TLayerElement::SetWidth(int value)
{
    SetBounds(FLeft, FTop, value, FHeight);
}

RECT TLayerElement::GetBounds() const
{
    return BoundsOf(FLeft, FTop, FWidth, FHeight);
}

// The rectangle goes through alignment like any other placement; the mode lpmPlain is what the
// composition's AdjustRect receives.
void TLayerElement::SetBoundsRect(const RECT& r)
{
    SetRect(r, POINT{0, 0}, lpmPlain);
}

void TLayerElement::Draw(TLayerCanvas*, const RECT&, const RECT&, const RECT&)
{
}

void TLayerElement::Changed()
{
    // Invalidates the current bounds, which reaches the composition only while the element is
    // visible and owned, then notifies it.
    InvalidateRect(GetBounds());
    NotifyOwner();
}

// An attached element's bounds take precedence over the composition's reference rectangle; with
// neither, alignment does nothing.
bool TLayerElement::GetAlignReference(RECT& r) const
{
    if (FAttachedTo) {
        r = FAttachedTo->GetBounds();
        return true;
    }
    if (FOwner) {
        r = FOwner->GetReferenceRect();
        return true;
    }
    return false;
}

// Works in 64 bits and fits the size before centring, so centring uses the fitted size. laBelow
// and laAbove come after vertical centring and override it; with both set, laAbove wins. Example:
// reference 0..1000 wide and a 300-wide rectangle centred horizontally gives left 350.
void TLayerElement::ApplyAlignFlags(RECT& r, const RECT& ref) const
{
    int64_t left = r.left;
    int64_t top = r.top;
    int64_t width = int64_t{r.right} - r.left;
    int64_t height = int64_t{r.bottom} - r.top;
    int64_t refWidth = int64_t{ref.right} - ref.left;
    int64_t refHeight = int64_t{ref.bottom} - ref.top;
    if (FAlign & laFitWidth)
        width = refWidth;
    if (FAlign & laFitHeight)
        height = refHeight;
    // Division truncates toward zero, so an odd negative slack moves by one unit less.
    if (FAlign & laCenterHorz)
        left = ref.left + (refWidth - width) / 2;
    if (FAlign & laCenterVert)
        top = ref.top + (refHeight - height) / 2;
    if (FAlign & laBelow)
        top = ref.bottom;
    if (FAlign & laAbove)
        top = ref.top - height;
    r = BoundsOf(left, top, width, height);
}

bool TLayerElement::CalcAlignedRect(RECT& r, int mode)
{
    RECT ref;
    if (!GetAlignReference(ref))
        return false;
    // The composition's adjustment comes first, so the alignment flags have the last word.
    if (FOwner)
        FOwner->AdjustRect(this, r, mode);
    ApplyAlignFlags(r, ref);
    return true;
}

void TLayerElement::InvalidateRect(const RECT& r)
{
    // Hidden or ownerless elements invalidate nothing, which is why SetVisible invalidates on both
    // sides of the change.
    if (FOwner && FVisible)
        FOwner->InvalidateRect(r);
}

void TLayerElement::NotifyOwner()
{
    if (FOwner)
        FOwner->ElementChanged(this);
}

// Skips the element when its device rectangle misses the update rectangle; Draw receives the
// update rectangle, the whole device rectangle and their overlap.
void TLayerElement::Paint(TLayerCanvas* canvas, const RECT& updateRect)
{
    RECT deviceRect = canvas->GetMapMode()->LPtoDPRect(GetBounds());
    RECT visibleRect;
    if (!SfTypes::IntersectRect(visibleRect, deviceRect, updateRect))
        return;
    Draw(canvas, updateRect, deviceRect, visibleRect);
}

void TLayerElement::SetBounds(int left, int top, int width, int height)
{
    SetRect(BoundsOf(left, top, width, height), POINT{0, 0}, lpmPlain);
}

// The point argument is unused; when there is no alignment reference, the rectangle is placed as
// given.
void TLayerElement::SetRect(const RECT& r, const POINT&, int mode)
{
    RECT aligned = r;
    CalcAlignedRect(aligned, mode);
    PlaceAt(aligned);
}

void TLayerElement::PlaceAt(const RECT& r)
{
    RECT old = GetBounds();
    // Placing at the current bounds does nothing, so it neither repaints nor notifies.
    if (SfTypes::EqualRect(r, old))
        return;
    FLeft = r.left;
    FTop = r.top;
    FWidth = ClampToInt(int64_t{r.right} - r.left);
    FHeight = ClampToInt(int64_t{r.bottom} - r.top);
    // The composition is told after the new fields are stored, so it sees the new bounds.
    if (FOwner)
        FOwner->ReplaceCaptions(this);
    RECT area;
    // Old and new areas are both repainted, covering where the element was and where it now is.
    SfTypes::UnionRect(area, old, GetBounds());
    InvalidateRect(area);
    NotifyOwner();
}

std::string TLayerElement::ReadPayload(const TChunkHeader& header, TXDataStream& stream)
{
    std::string payload;
    // The whole chunk, header.Size bytes, is read as the string.
    stream.ReadString(header.Size, payload);
    return payload;
}

// Returns true when the chunk was consumed; false lets LoadFromStream offer it to ReadChild.
bool TLayerElement::ReadProperty(const TChunkHeader& header, TXDataStream& stream)
{
    if (IsChunk(header, "NAME")) {
        FName = ReadPayload(header, stream);
        return true;
    }
    if (IsChunk(header, "BNDR")) {
        RECT r;
        stream.ReadRect(r);
        // Out-of-range stored bounds throw before they are applied.
        CheckReadBounds(r);
        SetBoundsRect(r);
        return true;
    }
    if (IsChunk(header, "ALPH")) {
        // A stored word above 255 is read as 255, e.g. 300 becomes 255.
        SetAlpha(std::min<int>(stream.ReadWord(), 255));
        return true;
    }
    if (IsChunk(header, "COLR")) {
        SetColor(stream.ReadInteger());
        return true;
    }
    if (IsChunk(header, "ENBL")) {
        SetEnabled(stream.ReadBoolean());
        return true;
    }
    if (IsChunk(header, "VSBL")) {
        SetVisible(stream.ReadBoolean());
        return true;
    }
    if (IsChunk(header, "ALGN")) {
        // Only the first two bytes count; a shorter payload has zero high bits.
        std::string payload = ReadPayload(header, stream);
        payload.resize(std::max<size_t>(payload.size(), 2), '\0');
        // Low byte first, matching WriteProperties: a one-byte payload {5} gives flags 5 and bytes
        // {1, 2} give 0x0201.
        SetAlign(static_cast<TLayerAlignFlags>(static_cast<uint8_t>(payload[0]) | (static_cast<uint8_t>(payload[1]) << 8)));
        return true;
    }
    return false;
}

bool TLayerElement::ReadChild(const TChunkHeader& header, TXDataStream& stream)
{
    // A caption lives in its element's composition; an element outside one skips it.
    if (!IsGroupBegin(header, "TEXT") || !FOwner)
        return false;
    // An element is written with one caption, its topmost: a caption read after another takes its
    // place, so that what opens is what is saved and opens again.
    TLayerElement* earlier = GetCaption();
    TLayerText* caption = New<TLayerText>(FOwner);
    // Attached before its properties load, so its alignment has a reference while it reads.
    caption->SetAttachedTo(this);
    caption->LoadFromStream(stream);
    // The earlier caption is freed only after the new one has loaded; if loading throws, the
    // earlier one is still there.
    if (earlier)
        earlier->Free();
    return true;
}

void TLayerElement::WriteProperties(TXDataStream& stream)
{
    stream.WriteString("NAME", FName);
    stream.WriteRect("BNDR", GetBounds());
    // Alpha is written as a word and read back clamped to 255.
    stream.WriteWord("ALPH", FAlpha);
    stream.WriteInteger("COLR", FColor);
    uint8_t align[2] = {static_cast<uint8_t>(FAlign), static_cast<uint8_t>(FAlign >> 8)};
    stream.WriteData("ALGN", align, sizeof(align));
    stream.WriteBoolean("ENBL", FEnabled);
    stream.WriteBoolean("VSBL", FVisible);
}

void TLayerElement::WriteChildren(TXDataStream& stream)
{
    TLayerElement* caption = GetCaption();
    // Only a text caption is written, inside a TEXT group that ReadChild recognises.
    if (!Is<TLayerText>(caption))
        return;
    stream.BeginGroup("TEXT");
    caption->SaveToStream(stream);
    stream.EndGroup("TEXT");
}

void TLayerElement::LoadFromStream(TXDataStream& stream)
{
    stream.ReadGroupBody([this, &stream](const TChunkHeader& header) {
        // Each chunk is offered first as a property, then as a child.
        return ReadProperty(header, stream) || ReadChild(header, stream);
    });
    // What the element made of its stored bounds (a picture's kept ratio, an alignment) is what it
    // writes: bounds that would not read again do not read now either.
    CheckReadBounds(GetBounds());
}

void TLayerElement::SaveToStream(TXDataStream& stream)
{
    WriteProperties(stream);
    WriteChildren(stream);
}

void TLayerElement::Print(HDC, const TMapMode&)
{
}

// True only when the bounds and r have a non-empty intersection.
bool TLayerElement::IntersectsRect(const RECT& r) const
{
    RECT dummy;
    return SfTypes::IntersectRect(dummy, GetBounds(), r);
}

bool TLayerElement::HitTest(const POINT& p) const
{
    return SfTypes::PtInRect(GetBounds(), p);
}

void TLayerElement::SetLeft(int value)
{
    SetBounds(value, FTop, FWidth, FHeight);
}

void TLayerElement::SetTop(int value)
{
    SetBounds(FLeft, value, FWidth, FHeight);
}

void TLayerElement::SetAlpha(int value)
{
    // Repaints only on an actual change; the value is stored without clamping here, while read
    // values are clamped by ReadProperty.
    if (value == FAlpha)
        return;
    FAlpha = static_cast<uint16_t>(value);
    Changed();
}

void TLayerElement::SetColor(TColor value)
{
    // Unlike SetAlpha, this repaints even when the colour is the same.
    FColor = value;
    Changed();
}

void TLayerElement::SetVisible(bool value)
{
    if (value == FVisible)
        return;
    // Invalidating before and after repaints the area whichever way the element goes.
    InvalidateRect(GetBounds());
    FVisible = value;
    InvalidateRect(GetBounds());
    NotifyOwner();
}

void TLayerElement::SetAlign(TLayerAlignFlags value)
{
    FAlign = value;
    // Re-placing at the current bounds applies the new flags at once.
    SetBounds(FLeft, FTop, FWidth, FHeight);
}

void TLayerElement::SetAttachedTo(TLayerElement* element)
{
    // A null element detaches. The walk follows the chain from the new target upwards: if B's
    // caption is A and B tries to attach to A, the walk meets B itself and throws.
    if (element) {
        if (!FOwner || element->FOwner != FOwner)
            throw EInvalidOperation("An element can only be attached to an element of its own composition");
        for (TLayerElement* e = element; e; e = e->FAttachedTo)
            if (e == this)
                throw EInvalidOperation("An element cannot be attached to itself or to one of its own captions");
    }
    FAttachedTo = element;
    // Re-placing applies alignment against the new reference.
    SetBounds(FLeft, FTop, FWidth, FHeight);
}

void TLayerElement::SetOwner(TLayerComposition* owner)
{
    if (owner == FOwner)
        return;
    // The old composition is still set while Changed runs, so the area it leaves is invalidated
    // there.
    if (FOwner) {
        FOwner->DeleteCaptions(this);
        FOwner->RemoveElement(this);
        Changed();
        // The element it was attached to stays behind in the old composition.
        FAttachedTo = nullptr;
    }
    FOwner = owner;
    if (FOwner) {
        // Inserted before Changed so the invalidation reaches the new composition.
        FOwner->InsertElement(this);
        Changed();
    }
}

int TLayerElement::GetZIndex() const
{
    // -1 when the element has no composition.
    return FOwner ? FOwner->IndexOf(this) : -1;
}

void TLayerElement::SetZIndex(int index)
{
    // A caption cannot be moved on its own; it follows the element it is attached to.
    if (!FOwner || FAttachedTo)
        return;
    int current = FOwner->IndexOf(this);
    if (current < 0)
        return;
    // The change is measured on the full list and then applied to the list without captions.
    // Example: [A, capA, B, C] with A moved to 3 gives delta 3; without captions [A, B, C], the
    // target clamps to 2, giving [B, C, A], and capA goes back above A: [B, C, A, capA].
    int64_t delta = int64_t{index} - current;

    std::vector<TLayerElement*> captions;
    // Every attached element is taken out, not only this element's captions, so each caption ends
    // up directly above its element.
    for (int i = 0; i < FOwner->Count(); ++i)
        if (FOwner->GetItem(i)->FAttachedTo)
            captions.push_back(FOwner->GetItem(i));
    for (TLayerElement* caption : captions)
        FOwner->GetList().Remove(caption);

    int shortened = FOwner->IndexOf(this);
    int target = ClampToInt(std::clamp<int64_t>(shortened + delta, 0, FOwner->Count() - 1));
    FOwner->MoveElement(shortened, target);

    // Each caption goes directly above its element; a caption of a caption waits until that one
    // is back in the list.
    while (!captions.empty()) {
        bool placed = false;
        for (size_t i = 0; i < captions.size(); ++i) {
            int at = FOwner->IndexOf(captions[i]->FAttachedTo);
            if (at < 0)
                continue;
            FOwner->InsertElementAt(at + 1, captions[i]);
            captions.erase(captions.begin() + static_cast<ptrdiff_t>(i));
            placed = true;
            break;
        }
        // When no remaining caption's element is in the list, the first one goes to the top so the
        // loop always shrinks.
        if (!placed) {
            FOwner->InsertElementAt(FOwner->Count(), captions.front());
            captions.erase(captions.begin());
        }
    }

    // The element and its caption are repainted together.
    RECT area = GetBounds();
    if (TLayerElement* caption = GetCaption())
        SfTypes::UnionRect(area, area, caption->GetBounds());
    InvalidateRect(area);
    NotifyOwner();
}

TLayerElement* TLayerElement::GetCaption() const
{
    // Null when the element has no composition.
    return FOwner ? FOwner->FindCaption(this) : nullptr;
}

// TLayerRect

void TLayerRect::Draw(TLayerCanvas* canvas, const RECT&, const RECT&, const RECT& visibleRect)
{
    // Fills only the visible part, with the element colour at its alpha.
    canvas->GetMainBuffer()->FillRectS(visibleRect, SetColorAlpha(Color32(GetColor()), GetAlpha()));
}

// Prints opaque: the brush carries the colour without alpha. A failed brush throws before anything
// is drawn, and the brush is deleted after the fill.
void TLayerRect::Print(HDC dc, const TMapMode& mapMode)
{
    RECT r = mapMode.LPtoDPRect(GetBounds());
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(GetColor())));
    if (!brush)
        RaiseLastOSError("CreateSolidBrush");
    ::FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// TLayerFrame

void TLayerFrame::Draw(TLayerCanvas* canvas, const RECT&, const RECT& d, const RECT& visibleRect)
{
    // FInnerRect is in logical units and is mapped like the bounds. The four bands are the strips
    // above, left of, right of and below it within the outer device rectangle; each is filled only
    // where it meets the visible part.
    RECT inner = canvas->GetMapMode()->LPtoDPRect(FInnerRect);
    TColor32 color = SetColorAlpha(Color32(GetColor()), GetAlpha());
    const RECT bands[4] = {
        {d.left, d.top, d.right, inner.top},
        {d.left, inner.top, inner.left, inner.bottom},
        {inner.right, inner.top, d.right, inner.bottom},
        {d.left, inner.bottom, d.right, d.bottom},
    };
    for (const RECT& band : bands) {
        RECT clipped;
        if (SfTypes::IntersectRect(clipped, band, visibleRect))
            canvas->GetMainBuffer()->FillRectS(clipped, color);
    }
}

bool TLayerFrame::HitTest(const POINT& p) const
{
    // A hit needs the point inside the bounds but outside the inner rectangle, so the hole does
    // not count.
    return TLayerElement::HitTest(p) && !SfTypes::PtInRect(FInnerRect, p);
}

void TLayerFrame::SetInnerRect(const RECT& r)
{
    FInnerRect = r;
    Changed();
}

// TLayerGDIElement

TLayerGDIElement::TLayerGDIElement(TLayerComposition* owner)
    : TLayerElement(owner), FBrush(New<TBrush>()), FPen(New<TPen>())
{
    // Pen and brush start with the element colour and are kept in step by Changed.
    FBrush->SetColor(GetColor());
    FPen->SetColor(GetColor());
}

void TLayerGDIElement::Draw(TLayerCanvas* canvas, const RECT&, const RECT& deviceRect, const RECT&)
{
    HDC dc = canvas->GetMainBuffer()->GetHandle();
    // Pen and brush are selected into the main buffer's device context for the duration of
    // DrawShape.
    TSelectGuard pen(dc, FPen->GetHandle());
    TSelectGuard brush(dc, FBrush->GetHandle());
    DrawShape(dc, deviceRect, *canvas->GetMapMode());
}

void TLayerGDIElement::Changed()
{
    // The GDI colours are updated before the base invalidation, so the repaint uses the new
    // colour.
    FBrush->SetColor(GetColor());
    FPen->SetColor(GetColor());
    TLayerElement::Changed();
}

void TLayerGDIElement::DrawShape(HDC, const RECT&, const TMapMode&)
{
}

// TLayerEllipse

namespace {

// Past this many device pixels across, an ellipse is filled row by row where the device context
// can show it: GDI walks the whole outline, which for an element far larger than the page takes
// minutes at the higher zooms.
constexpr int64_t LargeEllipseExtent = 1 << 15;

// The ellipse in the device rectangle with the selected pen and brush; a huge one is filled with
// the brush (its outline is of the same colour) within the clip box only.
void DrawEllipse(HDC dc, const RECT& r)
{
    // When both sides are at most 1 << 15 device pixels, GDI draws the ellipse with pen and brush.
    if (int64_t{r.right} - r.left <= LargeEllipseExtent && int64_t{r.bottom} - r.top <= LargeEllipseExtent) {
        ::Ellipse(dc, r.left, r.top, r.right, r.bottom);
        return;
    }
    RECT visible{};
    // Nothing is drawn when the clip box cannot be read or does not meet the ellipse's rectangle.
    if (GetClipBox(dc, &visible) == ERROR || !SfTypes::IntersectRect(visible, visible, r))
        return;
    const double cx = (static_cast<double>(r.left) + r.right) / 2;
    const double cy = (static_cast<double>(r.top) + r.bottom) / 2;
    const double rx = (static_cast<double>(r.right) - r.left) / 2;
    const double ry = (static_cast<double>(r.bottom) - r.top) / 2;
    for (int y = visible.top; y < visible.bottom; ++y) {
        // Each row is sampled at its pixel centre, y + 0.5, normalised to -1..1 across the
        // vertical radius; rows outside that range miss the ellipse.
        const double dy = (y + 0.5 - cy) / ry;
        if (dy <= -1 || dy >= 1)
            continue;
        // Half the chord at that row. The pixels filled are those whose centres lie between cx -
        // half and cx + half, cut to the clip box; PATCOPY paints them with the selected brush.
        const double half = rx * std::sqrt(1 - dy * dy);
        const int left = static_cast<int>(std::max<double>(visible.left, std::ceil(cx - half - 0.5)));
        const int right = static_cast<int>(std::min<double>(visible.right, std::floor(cx + half - 0.5) + 1));
        if (left < right)
            PatBlt(dc, left, y, right - left, 1, PATCOPY);
    }
}

}  // namespace

void TLayerEllipse::DrawShape(HDC dc, const RECT& r, const TMapMode&)
{
    DrawEllipse(dc, r);
}

void TLayerEllipse::Print(HDC dc, const TMapMode& mapMode)
{
    RECT r = mapMode.LPtoDPRect(GetBounds());
    // The element's own pen and brush are selected into the printer's device context, so the
    // drawing matches the screen.
    TSelectGuard pen(dc, GetPen()->GetHandle());
    TSelectGuard brush(dc, GetBrush()->GetHandle());
    DrawEllipse(dc, r);
}

// TLayerText

namespace {

// Splits at CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    lines.push_back(std::move(line));
    return lines;
}

int Extent(HDC dc, const char* text, size_t length)
{
    // An empty run measures 0 without calling GDI.
    if (length == 0)
        return 0;
    SIZE size{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(length), &size);
    return size.cx;
}

TGdiObjectHandle MakeFont(const TFont& font, int height)
{
    LOGFONTA lf = font.GetLogFont();
    // A positive lfHeight is taken by GDI as the cell height.
    lf.lfHeight = height;
    HFONT handle = CreateFontIndirectA(&lf);
    if (!handle)
        RaiseLastOSError("CreateFontIndirect");
    return TGdiObjectHandle(handle);
}

// Font sizes beyond what Windows draws are clamped when read.
constexpr int MaxFontPoints = 1638;

}  // namespace

TLayerText::TLayerText(TLayerComposition* owner) : TLayerGDIElement(owner), FFont(New<TFont>())
{
    // Any font change drops the layout and the device font.
    FFont->OnChange = TNotifyEvent(this, &TLayerText::InvalidateLayout);
}

void TLayerText::AfterConstruction()
{
    TLayerGDIElement::AfterConstruction();
    // Runs after the base has joined the composition, so the default 2000 by 2000 bounds are
    // aligned like any other placement.
    SetBoundsRect(RECT{0, 0, 2000, 2000});
}

TLayerText::~TLayerText() = default;

void TLayerText::InvalidateLayout(TObject*)
{
    FLayoutValid = false;
    // The device font is dropped too, so DrawLines creates it again from the new font.
    FDeviceFont.Reset();
}

int TLayerText::LogicalFontHeight() const
{
    // At least 1 logical unit and at most the size of MaxFontPoints.
    return std::clamp(PointsToHiMetric(static_cast<float>(FFont->GetSize())), 1, PointsToHiMetric(MaxFontPoints));
}

void TLayerText::MakeLayout()
{
    // The layout is reused until it is invalidated or the width changes.
    if (FLayoutValid && FLayoutWidth == GetWidth())
        return;
    FLines.clear();
    FLogicalHeight = LogicalFontHeight();
    FLayoutWidth = GetWidth();

    // Measured with a font one device unit high per logical unit: extents are logical units
    // whatever device the text is drawn on later.
    TMemoryDC reference;
    TGdiObjectHandle font = MakeFont(*FFont, FLogicalHeight);
    TSelectGuard select(reference.Get(), font.Get());
    HDC dc = reference.Get();
    int spaceWidth = Extent(dc, " ", 1);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // Line advance in logical units: cell height plus external leading.
    FLineHeight = tm.tmHeight + tm.tmExternalLeading;

    std::vector<std::string> lines = SplitLines(FText);
    for (size_t i = 0; i < lines.size(); ++i) {
        // A copy, because lines[i] is reassigned and the insertion below can reallocate the
        // vector.
        const std::string line = lines[i];
        int64_t x = 0;
        size_t used = 0;
        size_t trailing = 0;
        while (used < line.size()) {
            size_t wordEnd = line.find(' ', used);
            if (wordEnd == std::string::npos)
                wordEnd = line.size();
            if (wordEnd > used) {
                // Words are measured one at a time, and spaces as their count times one space
                // width. Example: width 1000, "aaa bbb" with words of 600 and a space of 50: after
                // "aaa" and its space x is 650; "bbb" brings it to 1250, so the line becomes "aaa"
                // and "bbb" is inserted as the next line, which is wrapped in turn.
                x += Extent(dc, line.data() + used, wordEnd - used);
                // A word that starts the line is never moved, so one word wider than the element
                // stays on its own line.
                if (used > 0 && x > FLayoutWidth) {
                    // The word that did not fit starts the next line; the spaces before it go.
                    lines[i] = line.substr(0, used - trailing);
                    lines.insert(lines.begin() + static_cast<ptrdiff_t>(i) + 1, line.substr(used));
                    break;
                }
            }
            size_t spacesEnd = line.find_first_not_of(' ', wordEnd);
            if (spacesEnd == std::string::npos)
                spacesEnd = line.size();
            trailing = spacesEnd - wordEnd;
            x += static_cast<int64_t>(trailing) * spaceWidth;
            used = spacesEnd;
        }
    }

    for (std::string& text : lines) {
        TLayoutLine line;
        line.Text = std::move(text);
        // Each line is measured whole; the extents hold the cumulative width after each character,
        // in logical units.
        line.Width = Extent(dc, line.Text.data(), line.Text.size());
        if (!line.Text.empty()) {
            line.Extents.resize(line.Text.size());
            SIZE size{};
            GetTextExtentExPointA(dc, line.Text.data(), static_cast<int>(line.Text.size()), 0, nullptr,
                                  line.Extents.data(), &size);
        }
        FLines.push_back(std::move(line));
    }
    FLayoutValid = true;
}

void TLayerText::DrawLines(HDC dc, const TMapMode& mapMode, const RECT& clip)
{
    // A zero window extent would divide by zero in the ratio below, so nothing is drawn.
    if (mapMode.GetWindowExt().x == 0 || mapMode.GetWindowExt().y == 0)
        return;
    MakeLayout();
    int deviceHeight = mapMode.LPtoDPY(FLogicalHeight, 1.5);
    // The device font is rebuilt only when the device height changes.
    if (!FDeviceFont || deviceHeight != FDeviceFontHeight) {
        FDeviceFont = MakeFont(*FFont, deviceHeight);
        FDeviceFontHeight = deviceHeight;
    }
    TSelectGuard select(dc, FDeviceFont.Get());
    TTextStateGuard state(dc, static_cast<COLORREF>(ColorToRGB(FFont->GetColor())));

    RECT b = GetBounds();
    double ratio = static_cast<double>(mapMode.GetViewportExt().x) / mapMode.GetWindowExt().x;
    std::vector<int> dx;
    int64_t y = b.top;
    for (const TLayoutLine& line : FLines) {
        int64_t x0 = b.left;
        // The low two bits select DT_LEFT (0), DT_CENTER (1) or DT_RIGHT (2); 3 falls back to
        // left.
        switch (FFormat & 3) {
        case 1:
            x0 = (int64_t{b.left} + b.right - line.Width) / 2;
            break;
        case 2:
            x0 = int64_t{b.right} - line.Width;
            break;
        }
        POINT d = mapMode.LPtoDP(POINT{ClampToInt(x0), ClampToInt(y)});
        // The next line's top advances before the clip tests, so skipped lines still take their
        // height.
        y += FLineHeight;
        // Lines are in top-to-bottom order, so the first line starting below the clip ends the
        // loop; lines wholly above it are skipped.
        if (d.y >= clip.bottom)
            break;
        if (line.Text.empty() || d.y + deviceHeight <= clip.top)
            continue;
        // Every character lands where it would land drawn on its own: at the line's start plus
        // its logical offset scaled to the device.
        size_t n = line.Text.size();
        dx.resize(n);
        int previous = 0;
        for (size_t k = 1; k <= n; ++k) {
            // The per-character advances are differences of scaled cumulative offsets, so rounding
            // does not add up along the line. Example: ratio 0.5 and extents 30, 61, 90 give
            // offsets 15, 30, 45 and advances 15, 15, 15.
            int offset = static_cast<int>(std::trunc(line.Extents[k - 1] * ratio + 0.1));
            dx[k - 1] = offset - previous;
            previous = offset;
        }
        ExtTextOutA(dc, d.x, d.y, ETO_CLIPPED, &clip, line.Text.data(), static_cast<UINT>(n), dx.data());
    }
}

void TLayerText::Draw(TLayerCanvas* canvas, const RECT&, const RECT&, const RECT& visibleRect)
{
    // Drawn straight into the main buffer and clipped to the visible part; the pen and brush
    // selection of the GDI base is not used.
    if (FText.empty())
        return;
    DrawLines(canvas->GetMainBuffer()->GetHandle(), *canvas->GetMapMode(), visibleRect);
}

void TLayerText::DrawShape(HDC dc, const RECT& deviceRect, const TMapMode& mapMode)
{
    // Clipped to the element's device rectangle.
    if (!FText.empty())
        DrawLines(dc, mapMode, deviceRect);
}

void TLayerText::Print(HDC dc, const TMapMode& mapMode)
{
    // Clipped to the bounds mapped through the printer's map mode.
    if (!FText.empty())
        DrawLines(dc, mapMode, mapMode.LPtoDPRect(GetBounds()));
}

void TLayerText::SetText(const std::string& value)
{
    FText = value;
    InvalidateLayout();
    Remeasure();
}

void TLayerText::SetFormat(uint16_t value)
{
    FFormat = value;
    InvalidateLayout();
    Remeasure();
}

void TLayerText::SetFont(TFont* font)
{
    FFont->Assign(font);
    InvalidateLayout();
    Remeasure();
}

// With auto size the bounds take the text's measured extent; otherwise the current bounds are
// placed again so alignment still applies. Changed then repaints even when the bounds did not
// move.
void TLayerText::Remeasure()
{
    if (FAutoSize) {
        SIZE size = TextExtent();
        SetBounds(GetLeft(), GetTop(), size.cx, size.cy);
    } else {
        SetBounds(GetLeft(), GetTop(), GetWidth(), GetHeight());
    }
    Changed();
}

// Measures all of FText as one run in logical units, using the same font height as the layout.
SIZE TLayerText::TextExtent()
{
    // Measured like the layout, so that an auto-sized text never wraps when it is drawn.
    TMemoryDC reference;
    TGdiObjectHandle font = MakeFont(*FFont, LogicalFontHeight());
    TSelectGuard select(reference.Get(), font.Get());
    SIZE size{};
    GetTextExtentPoint32A(reference.Get(), FText.data(), static_cast<int>(FText.size()), &size);
    return size;
}

void TLayerText::DrawTextSimple(HDC dc, const RECT& r, const TMapMode& mapMode)
{
    if (FText.empty() || mapMode.GetWindowExt().y == 0)
        return;
    double ratio = static_cast<double>(mapMode.GetViewportExt().y) / mapMode.GetWindowExt().y;
    // The point size is scaled to the device and truncated after adding 1.55, so a scaled 35.3
    // gives 36 and 35.5 gives 37.
    int height = static_cast<int>(std::trunc(PointsToHiMetric(static_cast<float>(FFont->GetSize())) * ratio + 1.55));
    TGdiObjectHandle font = MakeFont(*FFont, height);
    TSelectGuard select(dc, font.Get());
    TTextStateGuard state(dc, static_cast<COLORREF>(ColorToRGB(FFont->GetColor())));
    RECT bounds = r;
    // FFormat is passed to DrawTextA unchanged as its format flags.
    DrawTextA(dc, FText.data(), static_cast<int>(FText.size()), &bounds, FFormat);
}

std::vector<std::string> TLayerText::GetLines()
{
    // Builds the layout first if needed, so the lines match what is drawn.
    MakeLayout();
    std::vector<std::string> lines;
    for (const TLayoutLine& line : FLines)
        lines.push_back(line.Text);
    return lines;
}

// Gives the logical start of each character relative to the element's left edge: the line's
// alignment offset, then that plus the width of the characters before it. An empty line gives
// none; an out-of-range line throws std::out_of_range from at.
std::vector<int> TLayerText::GetCharOffsets(int line)
{
    MakeLayout();
    const TLayoutLine& l = FLines.at(static_cast<size_t>(line));
    std::vector<int> offsets;
    if (l.Text.empty())
        return offsets;
    int x0 = 0;
    if ((FFormat & 3) == 1)
        x0 = (GetWidth() - l.Width) / 2;
    else if ((FFormat & 3) == 2)
        x0 = GetWidth() - l.Width;
    offsets.push_back(x0);
    for (size_t k = 0; k + 1 < l.Text.size(); ++k)
        offsets.push_back(x0 + l.Extents[k]);
    return offsets;
}

bool TLayerText::ReadProperty(const TChunkHeader& header, TXDataStream& stream)
{
    if (IsChunk(header, "ASIZ")) {
        // Stored directly, without remeasuring; the format and text chunks remeasure when they are
        // set.
        FAutoSize = stream.ReadBoolean();
        return true;
    }
    if (IsChunk(header, "FRMT")) {
        SetFormat(stream.ReadWord());
        return true;
    }
    if (IsChunk(header, "TEXT")) {
        SetText(ReadPayload(header, stream));
        return true;
    }
    // Chunks not specific to text fall through to the element properties.
    return TLayerGDIElement::ReadProperty(header, stream);
}

bool TLayerText::ReadChild(const TChunkHeader& header, TXDataStream& stream)
{
    if (IsGroupBegin(header, "FONT")) {
        ReadFont(stream);
        return true;
    }
    // A TEXT group here is this text's own caption, handled by the element.
    return TLayerGDIElement::ReadChild(header, stream);
}

void TLayerText::WriteProperties(TXDataStream& stream)
{
    stream.WriteBoolean("ASIZ", FAutoSize);
    stream.WriteWord("FRMT", FFormat);
    stream.WriteString("TEXT", FText);
    TLayerGDIElement::WriteProperties(stream);
}

void TLayerText::WriteChildren(TXDataStream& stream)
{
    WriteFont(stream);
    TLayerGDIElement::WriteChildren(stream);
}

void TLayerText::ReadFont(TXDataStream& stream)
{
    stream.ReadGroupBody([this, &stream](const TChunkHeader& header) {
        if (IsChunk(header, "NAME")) {
            FFont->SetName(ReadPayload(header, stream));
            return true;
        }
        if (IsChunk(header, "SIZE")) {
            // Stored sizes outside 1 to MaxFontPoints are clamped, e.g. 5000 becomes 1638.
            FFont->SetSize(std::clamp(stream.ReadInteger(), 1, MaxFontPoints));
            return true;
        }
        if (IsChunk(header, "STYL")) {
            std::string payload = ReadPayload(header, stream);
            // Only the first byte carries style bits; an empty payload means no style.
            FFont->SetStyle(TFontStyles::FromBits(payload.empty() ? 0 : static_cast<uint8_t>(payload[0])));
            return true;
        }
        if (IsChunk(header, "CHRS")) {
            FFont->SetCharset(static_cast<TFontCharset>(stream.ReadWord()));
            return true;
        }
        if (IsChunk(header, "COLR")) {
            FFont->SetColor(stream.ReadInteger());
            return true;
        }
        return false;
    });
}

void TLayerText::WriteFont(TXDataStream& stream)
{
    // Mirrors ReadFont chunk for chunk, with the style as a single byte.
    stream.BeginGroup("FONT");
    stream.WriteString("NAME", FFont->GetName());
    stream.WriteInteger("SIZE", FFont->GetSize());
    uint8_t style = FFont->GetStyle().Bits();
    stream.WriteData("STYL", &style, 1);
    stream.WriteWord("CHRS", FFont->GetCharset());
    stream.WriteInteger("COLR", FFont->GetColor());
    stream.EndGroup("FONT");
}

// Element groups

std::string LayerElementTag(const TLayerElement* element)
{
    // Elements matching none of these, frames among them, get an empty tag.
    if (Is<TLayerImage>(element))
        return "IMAG";
    if (Is<TLayerText>(element))
        return "TEXT";
    if (Is<TLayerRect>(element))
        return "RECT";
    if (Is<TLayerEllipse>(element))
        return "ELPS";
    return {};
}

// Each new element is created in owner; a header that opens no known group gives null.
TLayerElement* NewLayerElement(const TChunkHeader& header, TLayerComposition* owner)
{
    if (IsGroupBegin(header, "IMAG"))
        return New<TLayerImage>(owner);
    if (IsGroupBegin(header, "TEXT"))
        return New<TLayerText>(owner);
    if (IsGroupBegin(header, "RECT"))
        return New<TLayerRect>(owner);
    if (IsGroupBegin(header, "ELPS"))
        return New<TLayerEllipse>(owner);
    return nullptr;
}

void WriteLayerElement(TXDataStream& stream, TLayerElement* element)
{
    std::string tag = LayerElementTag(element);
    // An element without a tag writes nothing, not even an empty group.
    if (tag.empty())
        return;
    stream.BeginGroup(tag);
    element->SaveToStream(stream);
    stream.EndGroup(tag);
}
