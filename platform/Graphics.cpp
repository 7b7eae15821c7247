/*
 * Wraps GDI fonts, pens and brushes, a drawing canvas, and bitmap, metafile and icon pictures.
 * Fonts, pens and brushes create their handles only when first asked for one and keep them. A
 * change that alters the handle drops it and tells the owning canvas through OnChange; the canvas
 * then deselects that object and selects it again only before the next drawing call that needs it.
 * Bitmaps keep their pixels in a top-down DIB section and read and write BMP bytes after checking
 * every header field against the bytes present. Metafile bytes are checked before GDI sees them.
 * TPicture owns one graphic and maps file extensions and clipboard formats to graphic classes
 * through a shared registry.
 */
#include "platform/Graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/ImagingCodec.h"
#include "platform/MetafileCheck.h"
#include "platform/ScopeGuards.h"
#include "platform/Streams.h"

SF_IMPLEMENT_ABSTRACT(TGraphicsObject, TPersistent)
SF_IMPLEMENT_CLASS(TFont, TGraphicsObject)
SF_IMPLEMENT_CLASS(TPen, TGraphicsObject)
SF_IMPLEMENT_CLASS(TBrush, TGraphicsObject)
SF_IMPLEMENT_CLASS(TCanvas, TPersistent)
SF_IMPLEMENT_ABSTRACT(TGraphic, TPersistent)
SF_IMPLEMENT_CLASS(TBitmap, TGraphic)
SF_IMPLEMENT_ABSTRACT(TBitmapCanvas, TCanvas)

TColor ColorToRGB(TColor color)
{
    // A negative colour names a system colour whose index is its low byte; any other value is
    // already RGB and is returned unchanged.
    if (color < 0)
        return static_cast<TColor>(GetSysColor(color & 0xFF));
    return color;
}

int ScreenPixelsPerInch()
{
    // Measured once, on the first call; later calls return the stored value. With no screen DC, or
    // a zero answer, the value is 96.
    static const int ppi = [] {
        TWindowDC dc;
        int value = dc ? GetDeviceCaps(dc.Get(), LOGPIXELSY) : 0;
        return value > 0 ? value : 96;
    }();
    return ppi;
}

// ---------------------------------------------------------------------------------------------

void TGraphicsObject::Lock()
{
    // FOwnerLock is null for an object no canvas owns; locking then does nothing.
    if (FOwnerLock)
        EnterCriticalSection(FOwnerLock);
}

void TGraphicsObject::Unlock()
{
    if (FOwnerLock)
        LeaveCriticalSection(FOwnerLock);
}

// The new handle becomes the cached one under the lock. A call with no handle empties the cache,
// so the next GetHandle creates one from the current fields. The old handle lives in old until
// this method returns, after OnChange has run, so a canvas can select a stock object in its place
// before it is released.
void TGraphicsObject::Changed(HGDIOBJ newHandle)
{
    TGdiObjectHandle old;
    {
        TGraphicsObjectLock lock(this);
        old = std::move(FHandle);
        FHandle.Reset(newHandle);
    }
    OnChange(this);
}

// ---------------------------------------------------------------------------------------------

TFont::TFont() : FPixelsPerInch(ScreenPixelsPerInch())
{
    // The default is 8 points as a negative pixel height, which asks for the character height. At
    // 96 ppi, MulDiv(8, 96, 72) rounds 10.67 to 11, so FHeight is -11.
    FHeight = -MulDiv(8, FPixelsPerInch, 72);
}

void TFont::Assign(TPersistent* source)
{
    auto* font = dynamic_cast<TFont*>(source);
    if (!font) {
        TGraphicsObject::Assign(source);
        return;
    }
    if (font == this)
        return;
    // A source measured at another resolution keeps its point size rather than its pixel height. A
    // source at 96 ppi with height -11 has size 8; at 120 ppi that becomes -MulDiv(8, 120, 72) =
    // -13.
    const int height =
        font->FPixelsPerInch != FPixelsPerInch ? -MulDiv(font->GetSize(), FPixelsPerInch, 72) : font->FHeight;
    // The colour is not part of the HFONT: a font that takes nothing else new keeps its handle, so
    // painting code that hands every item the same font does not create a font for each.
    const bool sameHandle = FName == font->FName && FHeight == height && FStyle == font->FStyle &&
                            FCharset == font->FCharset && FPitch == font->FPitch && FOrientation == font->FOrientation;
    FName = font->FName;
    FHeight = height;
    FStyle = font->FStyle;
    FColor = font->FColor;
    FCharset = font->FCharset;
    FPitch = font->FPitch;
    FOrientation = font->FOrientation;
    // A font with the same handle fields only notifies, so a canvas keeps it selected and only
    // resets the text colour. Otherwise Changed drops the cached handle.
    if (sameHandle)
        OnChange(this);
    else
        Changed();
}

// Builds the LOGFONT from the fields. Escapement and orientation both take FOrientation in tenths
// of a degree, and the weight is only bold or normal.
LOGFONTA TFont::GetLogFont() const
{
    LOGFONTA lf{};
    lf.lfHeight = FHeight;
    lf.lfEscapement = FOrientation;
    lf.lfOrientation = FOrientation;
    lf.lfWeight = FStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = FStyle.Contains(fsItalic);
    lf.lfUnderline = FStyle.Contains(fsUnderline);
    lf.lfStrikeOut = FStyle.Contains(fsStrikeOut);
    lf.lfCharSet = FCharset;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    switch (FPitch) {
    case TFontPitch::fpVariable: lf.lfPitchAndFamily = VARIABLE_PITCH; break;
    case TFontPitch::fpFixed: lf.lfPitchAndFamily = FIXED_PITCH; break;
    default: lf.lfPitchAndFamily = DEFAULT_PITCH; break;
    }
    // Copies at most LF_FACESIZE - 1 characters and always ends the face name with a null.
    lstrcpynA(lf.lfFaceName, FName.c_str(), LF_FACESIZE);
    return lf;
}

// The owner lock keeps a concurrent Changed from swapping the cache while a handle is being
// created and stored. A creation failure raises the last OS error and leaves the cache empty.
HFONT TFont::GetHandle()
{
    TGraphicsObjectLock lock(this);
    if (!CachedHandle()) {
        LOGFONTA lf = GetLogFont();
        HFONT font = CreateFontIndirectA(&lf);
        if (!font)
            RaiseLastOSError("CreateFontIndirect");
        CacheHandle(font);
    }
    return static_cast<HFONT>(CachedHandle());
}

// Adopts an existing HFONT. Its LOGFONT is read back into the fields, and the handle becomes the
// cached one. A null handle, or one GetObject cannot read, throws and leaves the font as it was. A
// weight of FW_BOLD or more counts as bold. Only the low two bits of lfPitchAndFamily hold the
// pitch. FPixelsPerInch is left unchanged.
void TFont::SetHandle(HFONT handle)
{
    if (handle == CachedHandle())
        return;
    LOGFONTA lf{};
    if (!handle || GetObjectA(handle, sizeof(lf), &lf) == 0)
        throw EInvalidGraphic("Invalid font handle");
    FName = lf.lfFaceName;
    FHeight = lf.lfHeight;
    FStyle = TFontStyles::FromBits((lf.lfWeight >= FW_BOLD ? fsBold : 0) | (lf.lfItalic ? fsItalic : 0) |
                                   (lf.lfUnderline ? fsUnderline : 0) | (lf.lfStrikeOut ? fsStrikeOut : 0));
    FCharset = lf.lfCharSet;
    switch (lf.lfPitchAndFamily & 3) {
    case VARIABLE_PITCH: FPitch = TFontPitch::fpVariable; break;
    case FIXED_PITCH: FPitch = TFontPitch::fpFixed; break;
    default: FPitch = TFontPitch::fpDefault; break;
    }
    FOrientation = lf.lfEscapement;
    Changed(handle);
}

void TFont::SetName(const std::string& name)
{
    // An empty name is ignored, so the face always keeps a name.
    if (name.empty() || name == FName)
        return;
    FName = name;
    Changed();
}

void TFont::SetHeight(int height)
{
    if (height == FHeight)
        return;
    FHeight = height;
    Changed();
}

// Converts the pixel height back to points. A height of -11 at 96 ppi gives -MulDiv(-11, 72, 96) =
// 8. A positive height, meaning a cell height, gives a negative size.
int TFont::GetSize() const
{
    return -MulDiv(FHeight, 72, FPixelsPerInch);
}

void TFont::SetSize(int points)
{
    // Goes through SetHeight, so a size that rounds to the current height changes nothing and
    // sends no notification.
    SetHeight(-MulDiv(points, FPixelsPerInch, 72));
}

void TFont::SetStyle(TFontStyles style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}

void TFont::SetColor(TColor color)
{
    if (color == FColor)
        return;
    // The colour is not part of the HFONT: the handle stays.
    FColor = color;
    OnChange(this);
}

void TFont::SetCharset(TFontCharset charset)
{
    if (charset == FCharset)
        return;
    FCharset = charset;
    Changed();
}

void TFont::SetPitch(TFontPitch pitch)
{
    if (pitch == FPitch)
        return;
    FPitch = pitch;
    Changed();
}

void TFont::SetOrientation(int tenths)
{
    if (tenths == FOrientation)
        return;
    FOrientation = tenths;
    Changed();
}

// ---------------------------------------------------------------------------------------------

void TPen::Assign(TPersistent* source)
{
    // Every field is copied and the handle is always dropped, even when nothing differs.
    auto* pen = dynamic_cast<TPen*>(source);
    if (!pen) {
        TGraphicsObject::Assign(source);
        return;
    }
    if (pen == this)
        return;
    FColor = pen->FColor;
    FWidth = pen->FWidth;
    FStyle = pen->FStyle;
    FMode = pen->FMode;
    Changed();
}

HPEN TPen::GetHandle()
{
    // TPenStyle's value indexes this table, so its order must follow that enum.
    static const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
    TGraphicsObjectLock lock(this);
    if (!CachedHandle()) {
        // ColorToRGB resolves a system colour first, because CreatePen needs plain RGB.
        HPEN pen = CreatePen(styles[static_cast<int>(FStyle)], FWidth, static_cast<COLORREF>(ColorToRGB(FColor)));
        if (!pen)
            RaiseLastOSError("CreatePen");
        CacheHandle(pen);
    }
    return static_cast<HPEN>(CachedHandle());
}

void TPen::SetColor(TColor color)
{
    if (color == FColor)
        return;
    FColor = color;
    Changed();
}

void TPen::SetWidth(int width)
{
    // A negative width is ignored.
    if (width < 0 || width == FWidth)
        return;
    FWidth = width;
    Changed();
}

void TPen::SetStyle(TPenStyle style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}

void TPen::SetMode(TPenMode mode)
{
    if (mode == FMode)
        return;
    FMode = mode;
    // The mode is a context setting, not part of the HPEN.
    OnChange(this);
}

int TPen::GetRop2() const
{
    // TPenMode's value indexes this table, so its order must follow that enum. SelectPen hands the
    // chosen entry to SetROP2.
    static const int rops[] = {R2_BLACK, R2_WHITE, R2_NOP, R2_NOT, R2_COPYPEN, R2_NOTCOPYPEN, R2_MERGEPENNOT, R2_MASKPENNOT,
                               R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN, R2_NOTMERGEPEN, R2_MASKPEN, R2_NOTMASKPEN,
                               R2_XORPEN, R2_NOTXORPEN};
    return rops[static_cast<int>(FMode)];
}

// ---------------------------------------------------------------------------------------------

void TBrush::Assign(TPersistent* source)
{
    auto* brush = dynamic_cast<TBrush*>(source);
    if (!brush) {
        TGraphicsObject::Assign(source);
        return;
    }
    if (brush == this)
        return;
    FColor = brush->FColor;
    FStyle = brush->FStyle;
    FBitmap = brush->FBitmap;
    Changed();
}

HBRUSH TBrush::GetHandle()
{
    // TBrushStyle's value indexes this table for the hatched styles, so its order must follow that
    // enum.
    static const int hatches[] = {0, 0, HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS};
    TGraphicsObjectLock lock(this);
    if (!CachedHandle()) {
        HBRUSH brush = nullptr;
        COLORREF color = static_cast<COLORREF>(ColorToRGB(FColor));
        // A non-empty bitmap takes precedence over the style and colour, and asking for its handle
        // may create it. A clear brush uses the stock null brush. Every other style becomes a
        // hatch in the brush colour.
        if (FBitmap && !FBitmap->GetEmpty())
            brush = CreatePatternBrush(FBitmap->GetHandle());
        else if (FStyle == TBrushStyle::bsSolid)
            brush = CreateSolidBrush(color);
        else if (FStyle == TBrushStyle::bsClear)
            brush = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        else
            brush = CreateHatchBrush(hatches[static_cast<int>(FStyle)], color);
        if (!brush)
            RaiseLastOSError("CreateBrush");
        CacheHandle(brush);
    }
    return static_cast<HBRUSH>(CachedHandle());
}

void TBrush::SetColor(TColor color)
{
    if (color == FColor)
        return;
    FColor = color;
    // A colour given to a clear brush would never show, so the brush becomes solid.
    if (FStyle == TBrushStyle::bsClear)
        FStyle = TBrushStyle::bsSolid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}

void TBrush::SetBitmap(TBitmap* bitmap)
{
    if (bitmap == FBitmap)
        return;
    FBitmap = bitmap;
    Changed();
}

// ---------------------------------------------------------------------------------------------

TCanvas::TCanvas()
    : FFont(new TFont()), FPen(new TPen()), FBrush(new TBrush())
{
    // One critical section serves the canvas and, as owner lock, its font, pen and brush. Their
    // handle creation and swapping therefore serialise with Lock and Unlock on the canvas.
    InitializeCriticalSection(&FLock);
    FFont->SetOwnerLock(&FLock);
    FPen->SetOwnerLock(&FLock);
    FBrush->SetOwnerLock(&FLock);
    // Each object reports changes to the canvas, which then drops that object's valid bit.
    FFont->OnChange = TNotifyEvent(this, &TCanvas::FontChanged);
    FPen->OnChange = TNotifyEvent(this, &TCanvas::PenChanged);
    FBrush->OnChange = TNotifyEvent(this, &TCanvas::BrushChanged);
}

TCanvas::~TCanvas()
{
    // The DC must give back the handles of the font, pen and brush before those objects are
    // destroyed. The lock is deleted last because the objects use it up to the end.
    SetHandle(nullptr);
    FFont.reset();
    FPen.reset();
    FBrush.reset();
    DeleteCriticalSection(&FLock);
}

HDC TCanvas::GetHandle()
{
    // Code that takes the DC to draw on it directly finds the font, pen and brush already
    // selected.
    RequiredState(csAllValid);
    return FHandle;
}

// Leaving a DC first puts stock objects back into it. A new DC has only its handle bit set, so
// each object is selected on first need. A null DC leaves every state bit clear.
void TCanvas::SetHandle(HDC dc)
{
    if (dc == FHandle)
        return;
    if (FHandle)
        DeselectHandles();
    FHandle = dc;
    FState = dc ? unsigned{csHandleValid} : 0u;
}

void TCanvas::Lock()
{
    EnterCriticalSection(&FLock);
    // The critical section lets one thread enter again; FLockCount counts every hold, nested ones
    // included.
    ++FLockCount;
}

bool TCanvas::TryLock()
{
    if (!TryEnterCriticalSection(&FLock))
        return false;
    ++FLockCount;
    return true;
}

void TCanvas::Unlock()
{
    --FLockCount;
    LeaveCriticalSection(&FLock);
}

// Only the bits asked for and not yet set are acted on. The DC comes first because the selections
// need it. If CreateHandle still leaves no DC, the call throws before any object is selected. With
// FState holding handle and pen, a request for handle, pen and brush selects only the brush.
void TCanvas::RequiredState(unsigned state)
{
    unsigned need = state & ~FState;
    if (!need)
        return;
    if (need & csHandleValid) {
        CreateHandle();
        if (!FHandle)
            throw EInvalidOperation("Canvas does not allow drawing");
    }
    if (need & csFontValid)
        SelectFont();
    if (need & csPenValid)
        SelectPen();
    if (need & csBrushValid)
        SelectBrush();
}

// The selected HFONT is remembered so FontChanged can tell whether a change kept it. The text
// colour is set here because the colour is not part of the HFONT.
void TCanvas::SelectFont()
{
    FSelectedFont = FFont->GetHandle();
    SelectObject(FHandle, FSelectedFont);
    SetTextColor(FHandle, static_cast<COLORREF>(ColorToRGB(FFont->GetColor())));
    FState |= csFontValid;
}

void TCanvas::SelectPen()
{
    SelectObject(FHandle, FPen->GetHandle());
    // The pen mode is a DC setting, so it is applied every time the pen is selected.
    SetROP2(FHandle, FPen->GetRop2());
    FState |= csPenValid;
}

void TCanvas::SelectBrush()
{
    // The brush origin is reset before selecting. The brush colour also becomes the background
    // colour. The background mode is transparent only for a clear brush.
    UnrealizeObject(FBrush->GetHandle());
    SelectObject(FHandle, FBrush->GetHandle());
    SetBkColor(FHandle, static_cast<COLORREF>(ColorToRGB(FBrush->GetColor())));
    SetBkMode(FHandle, FBrush->GetStyle() == TBrushStyle::bsClear ? TRANSPARENT : OPAQUE);
    FState |= csBrushValid;
}

// Each of this canvas's objects that is still selected is replaced by a stock one, so the DC no
// longer holds its handle. The handle bit stays set.
void TCanvas::DeselectHandles()
{
    if (FState & csFontValid)
        SelectObject(FHandle, GetStockObject(SYSTEM_FONT));
    if (FState & csPenValid)
        SelectObject(FHandle, GetStockObject(BLACK_PEN));
    if (FState & csBrushValid)
        SelectObject(FHandle, GetStockObject(HOLLOW_BRUSH));
    FState &= ~(csFontValid | csPenValid | csBrushValid);
}

void TCanvas::FontChanged(TObject*)
{
    // A change that keeps the font's handle (a new colour, or the same font assigned again) leaves it
    // selected: only the text colour is set again.
    if ((FState & csFontValid) && FFont->HandleAllocated() && FFont->GetHandle() == FSelectedFont) {
        SetTextColor(FHandle, static_cast<COLORREF>(ColorToRGB(FFont->GetColor())));
        return;
    }
    // Putting the stock font back frees the old HFONT from the DC before Changed releases it. The
    // next call that needs text selects the new font.
    if (FState & csFontValid) {
        FState &= ~csFontValid;
        SelectObject(FHandle, GetStockObject(SYSTEM_FONT));
    }
}

void TCanvas::PenChanged(TObject*)
{
    // Called for a mode change too. SelectPen then applies the new mode on the next drawing call
    // that needs the pen.
    if (FState & csPenValid) {
        FState &= ~csPenValid;
        SelectObject(FHandle, GetStockObject(BLACK_PEN));
    }
}

void TCanvas::BrushChanged(TObject*)
{
    if (FState & csBrushValid) {
        FState &= ~csBrushValid;
        SelectObject(FHandle, GetStockObject(HOLLOW_BRUSH));
    }
}

// Every drawing method calls Changing before it draws and Changed after. A bitmap's canvas reports
// Changed so the bitmap marks itself modified.
void TCanvas::Changing()
{
    OnChanging(this);
}

void TCanvas::Changed()
{
    OnChange(this);
}

void TCanvas::SetPenPos(POINT p)
{
    MoveTo(p.x, p.y);
}

void TCanvas::MoveTo(int x, int y)
{
    // Moving the position draws nothing, so it needs only the DC and sends no notifications.
    RequiredState(csHandleValid);
    MoveToEx(FHandle, x, y, nullptr);
    FPenPos = {x, y};
}

void TCanvas::LineTo(int x, int y)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::LineTo(FHandle, x, y);
    FPenPos = {x, y};
    Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::Rectangle(FHandle, x1, y1, x2, y2);
    Changed();
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::RoundRect(FHandle, x1, y1, x2, y2, cornerWidth, cornerHeight);
    Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::Ellipse(FHandle, x1, y1, x2, y2);
    Changed();
}

void TCanvas::Polygon(const std::vector<POINT>& points)
{
    // An empty point list draws nothing and sends no notifications.
    if (points.empty())
        return;
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::Polygon(FHandle, points.data(), static_cast<int>(points.size()));
    Changed();
}

void TCanvas::Polyline(const std::vector<POINT>& points)
{
    if (points.empty())
        return;
    Changing();
    RequiredState(csHandleValid | csPenValid | csBrushValid);
    ::Polyline(FHandle, points.data(), static_cast<int>(points.size()));
    Changed();
}

void TCanvas::FillRect(const RECT& r)
{
    Changing();
    RequiredState(csHandleValid | csBrushValid);
    ::FillRect(FHandle, &r, FBrush->GetHandle());
    Changed();
}

void TCanvas::FrameRect(const RECT& r)
{
    Changing();
    RequiredState(csHandleValid | csBrushValid);
    ::FrameRect(FHandle, &r, FBrush->GetHandle());
    Changed();
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    Changing();
    RequiredState(csHandleValid | csFontValid | csBrushValid);
    // FTextFlags is passed as the ExtTextOut options.
    ExtTextOutA(FHandle, x, y, static_cast<UINT>(FTextFlags), nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
    SIZE size{};
    GetTextExtentPoint32A(FHandle, text.data(), static_cast<int>(text.size()), &size);
    // The current position and FPenPos move to the end of the text in the selected font. Text 40
    // pixels wide drawn at x = 10 leaves the pen at x = 50, y unchanged.
    MoveToEx(FHandle, x + size.cx, y, nullptr);
    FPenPos = {x + size.cx, y};
    Changed();
}

void TCanvas::TextRect(const RECT& r, int x, int y, const std::string& text)
{
    Changing();
    RequiredState(csHandleValid | csFontValid | csBrushValid);
    // Text is clipped to r. Unless the brush is clear, r is also filled with the background colour
    // that SelectBrush set from the brush.
    UINT options = ETO_CLIPPED | static_cast<UINT>(FTextFlags);
    if (FBrush->GetStyle() != TBrushStyle::bsClear)
        options |= ETO_OPAQUE;
    ExtTextOutA(FHandle, x, y, options, &r, text.data(), static_cast<UINT>(text.size()), nullptr);
    Changed();
}

SIZE TCanvas::TextExtent(const std::string& text)
{
    // Measures with the selected font and sends no notifications.
    RequiredState(csHandleValid | csFontValid);
    SIZE size{};
    GetTextExtentPoint32A(FHandle, text.data(), static_cast<int>(text.size()), &size);
    return size;
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    // A null or empty graphic draws nothing.
    if (!graphic || graphic->GetEmpty())
        return;
    // The graphic is drawn at its natural size by way of StretchDraw.
    RECT r{x, y, x + graphic->GetWidth(), y + graphic->GetHeight()};
    StretchDraw(r, graphic);
}

void TCanvas::StretchDraw(const RECT& r, TGraphic* graphic)
{
    if (!graphic || graphic->GetEmpty())
        return;
    Changing();
    RequiredState(csHandleValid);
    // The graphic reaches the DC through the canvas's GetHandle, which also selects the font, pen
    // and brush.
    graphic->Draw(this, r);
    Changed();
}

TColor TCanvas::GetPixel(int x, int y)
{
    RequiredState(csHandleValid);
    return static_cast<TColor>(::GetPixel(FHandle, x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color)
{
    Changing();
    RequiredState(csHandleValid);
    ::SetPixel(FHandle, x, y, static_cast<COLORREF>(ColorToRGB(color)));
    Changed();
}

void TCanvas::CopyRect(const RECT& dest, TCanvas* source, const RECT& sourceRect)
{
    if (!source)
        return;
    Changing();
    RequiredState(csHandleValid | csFontValid | csBrushValid);
    // GetHandle on the source creates and prepares its DC as well. The rectangles may differ in
    // size, in which case StretchBlt scales, and FCopyMode gives the raster operation.
    HDC src = source->GetHandle();
    StretchBlt(FHandle, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, src, sourceRect.left,
               sourceRect.top, sourceRect.right - sourceRect.left, sourceRect.bottom - sourceRect.top, FCopyMode);
    Changed();
}

RECT TCanvas::GetClipRect()
{
    // The box comes back in the DC's logical coordinates.
    RequiredState(csHandleValid);
    RECT r{};
    GetClipBox(FHandle, &r);
    return r;
}

// ---------------------------------------------------------------------------------------------

void TGraphic::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    Changed();
}

// Setting the flag goes through Changed, so listeners hear of it. Clearing it sends no
// notification.
void TGraphic::SetModified(bool value)
{
    if (value)
        Changed();
    else
        FModified = false;
}

void TGraphic::Changed()
{
    // Every change marks the graphic modified before listeners hear of it.
    FModified = true;
    OnChange(this);
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    // Other processes may read the file while it loads but may not write to it. The stream is
    // closed when the method returns.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TGraphic::SaveToFile(const std::string& fileName)
{
    TFileStream stream(fileName, fmCreate);
    SaveToStream(&stream);
}

// ---------------------------------------------------------------------------------------------
// Bitmaps.

namespace {

// Reads and writes little-endian values byte by byte, whatever the host's byte order.
uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Only the low 16 bits of v are written.
void WriteU16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteU32(uint8_t* p, uint32_t v)
{
    WriteU16(p, v);
    WriteU16(p + 2, v >> 16);
}

// The largest width or height accepted, both when a DIB header is parsed and when pixels are
// allocated.
constexpr int MaxBitmapSide = 65535;
constexpr uint16_t BitmapFileType = 0x4D42;   // "BM"
constexpr size_t FileHeaderSize = 14;

// pf15bit and pf16bit both store 16 bits per pixel. pf32bit, and any other format, falls through
// to 32.
int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    default: return 32;
    }
}

// Rows are padded to a multiple of 4 bytes. Width 10 at 24 bits is 240 bits, and (240 + 31) / 32 *
// 4 gives 32 bytes for 30 bytes of pixels. Width 10 at 1 bit gives 4 bytes.
size_t RowSize(int width, int bpp)
{
    return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
}

RGBQUAD Quad(uint8_t r, uint8_t g, uint8_t b)
{
    // RGBQUAD stores blue, then green, then red, then a zero reserved byte.
    return RGBQUAD{b, g, r, 0};
}

// The 16 colours of the classic VGA palette, in their usual order.
std::vector<RGBQUAD> VgaColors()
{
    return {Quad(0, 0, 0), Quad(128, 0, 0), Quad(0, 128, 0), Quad(128, 128, 0), Quad(0, 0, 128), Quad(128, 0, 128),
            Quad(0, 128, 128), Quad(192, 192, 192), Quad(128, 128, 128), Quad(255, 0, 0), Quad(0, 255, 0),
            Quad(255, 255, 0), Quad(0, 0, 255), Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
}

// Formats above 8 bits get no table. The 8-bit table has 16 VGA colours, then a 6 x 6 x 6 cube in
// steps of 51 from 0 to 255, then 24 greys from 8 to 238 in steps of 10, for 256 entries in all.
std::vector<RGBQUAD> DefaultColorTable(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return {Quad(0, 0, 0), Quad(255, 255, 255)};
    case TPixelFormat::pf4bit: return VgaColors();
    case TPixelFormat::pf8bit: {
        std::vector<RGBQUAD> colors = VgaColors();
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    colors.push_back(Quad(static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51)));
        for (int i = 0; i < 24; ++i) {
            auto v = static_cast<uint8_t>(8 + i * 10);
            colors.push_back(Quad(v, v, v));
        }
        return colors;
    }
    default: return {};
    }
}

constexpr DWORD Masks565[3] = {0xF800, 0x07E0, 0x001F};
constexpr DWORD Masks555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr DWORD Masks888[3] = {0xFF0000, 0x00FF00, 0x0000FF};

bool SameMasks(const DWORD* a, const DWORD* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

} // namespace

// What a DIB header describes: checked against the bytes that are really there.
struct TBitmap::TDibLayout {
    // After ParseDibHeader, Width and Height are at least 1 and at most MaxBitmapSide. A negative
    // height in the header sets TopDown.
    int Width = 0;
    int Height = 0;
    bool TopDown = false;
    int BitCount = 0;
    DWORD Compression = BI_RGB;
    // Filled only for BI_BITFIELDS headers; otherwise all zero.
    DWORD Masks[3] = {};
    // Holds colours only for 8 bits per pixel or fewer. A table given for deeper images is skipped
    // over, not kept.
    std::vector<RGBQUAD> Colors;
    size_t HeaderBytes = 0;   // info header, masks and colour table
    size_t RowBytes = 0;
    // RowBytes times Height. It is not checked against the bytes here; LoadDib and LoadFromStream
    // do that.
    size_t BitsSize = 0;
};

// Each read is preceded by a check that it lies within avail, so a short or lying header throws
// EInvalidGraphic rather than reading past the buffer. A 12-byte core header has 16-bit fields, no
// compression and 3-byte colour entries. Any other header must be sized from BITMAPINFOHEADER to
// BITMAPV5HEADER.
TBitmap::TDibLayout TBitmap::ParseDibHeader(const uint8_t* p, size_t avail)
{
    TDibLayout dib;
    if (avail < 4)
        throw EInvalidGraphic("Bitmap header is truncated");
    uint32_t headerSize = ReadU32(p);
    bool core = headerSize == sizeof(BITMAPCOREHEADER);
    if (!core && (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > sizeof(BITMAPV5HEADER)))
        throw EInvalidGraphic("Bitmap header is not valid");
    if (avail < headerSize)
        throw EInvalidGraphic("Bitmap header is truncated");
    // Sixty-four-bit values let a height of INT32_MIN be negated without overflow; the range check
    // then rejects it.
    int64_t width, height;
    unsigned planes;
    uint32_t colorsUsed = 0;
    if (core) {
        width = ReadU16(p + 4);
        height = ReadU16(p + 6);
        planes = ReadU16(p + 8);
        dib.BitCount = ReadU16(p + 10);
    } else {
        width = static_cast<int32_t>(ReadU32(p + 4));
        height = static_cast<int32_t>(ReadU32(p + 8));
        planes = ReadU16(p + 12);
        dib.BitCount = ReadU16(p + 14);
        dib.Compression = ReadU32(p + 16);
        colorsUsed = ReadU32(p + 32);
    }
    // Core headers store an unsigned height, so they are never top-down.
    dib.TopDown = height < 0;
    height = height < 0 ? -height : height;
    if (planes != 1 || width < 1 || height < 1 || width > MaxBitmapSide || height > MaxBitmapSide)
        throw EInvalidGraphic("Bitmap dimensions are not valid");
    dib.Width = static_cast<int>(width);
    dib.Height = static_cast<int>(height);
    int bpp = dib.BitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        throw EInvalidGraphic("Unsupported bitmap colour depth");
    size_t used = headerSize;
    // The masks sit right after the 40-byte info header. A 40-byte header is followed by them, so
    // 12 more bytes are consumed and used becomes 52. In a header of 52 bytes or more they lie
    // inside it, so a 108-byte header reads them from offsets 40 to 51 and used stays 108.
    if (dib.Compression == BI_BITFIELDS) {
        if (bpp != 16 && bpp != 32)
            throw EInvalidGraphic("Bitmap bit fields need 16 or 32 bits per pixel");
        const uint8_t* masks = p + sizeof(BITMAPINFOHEADER);
        if (headerSize < sizeof(BITMAPINFOHEADER) + 12) {
            if (avail < used + 12)
                throw EInvalidGraphic("Bitmap header is truncated");
            used += 12;
        }
        for (int i = 0; i < 3; ++i)
            dib.Masks[i] = ReadU32(masks + 4 * i);
    } else if (dib.Compression != BI_RGB) {
        throw EInvalidGraphic("Unsupported bitmap compression");
    }
    // For 8 bits or fewer, zero means a full table. An 8-bit image with zero colours used gets 256
    // entries, and a 4-bit image claiming 20 is rejected. Deeper images may carry up to 256
    // entries, which are stepped over.
    size_t colorCount = colorsUsed;
    if (bpp <= 8) {
        size_t maxColors = size_t{1} << bpp;
        if (colorCount == 0)
            colorCount = maxColors;
        if (colorCount > maxColors)
            throw EInvalidGraphic("Bitmap colour table is not valid");
    } else if (colorCount > 256) {
        throw EInvalidGraphic("Bitmap colour table is not valid");
    }
    size_t entrySize = core ? 3 : 4;
    // used never exceeds avail at this point, so the subtraction cannot wrap. The table is at most
    // 256 entries of 4 bytes, so the product cannot overflow.
    if (avail - used < colorCount * entrySize)
        throw EInvalidGraphic("Bitmap colour table is truncated");
    if (bpp <= 8) {
        for (size_t i = 0; i < colorCount; ++i) {
            const uint8_t* e = p + used + i * entrySize;
            // Core and info entries both begin blue, green, red; the fourth byte is always stored
            // as zero.
            dib.Colors.push_back(RGBQUAD{e[0], e[1], e[2], 0});
        }
    }
    used += colorCount * entrySize;
    dib.HeaderBytes = used;
    dib.RowBytes = RowSize(dib.Width, bpp);
    dib.BitsSize = dib.RowBytes * static_cast<size_t>(dib.Height);
    return dib;
}

TBitmap::TBitmap() = default;

TBitmap::~TBitmap()
{
    // The canvas goes first, so its memory DC gives back the DIB section before DeleteObject
    // deletes it.
    FCanvas.reset();
    FreeImage();
}

// Drops the canvas's memory DC, if any, so the DIB section is not selected into a DC while it is
// replaced or deleted.
void TBitmap::FreeContext()
{
    if (FCanvas)
        FCanvas->FreeContext();
}

// The size, format, colour table and masks stay as they were. Callers that empty the bitmap reset
// the size themselves.
void TBitmap::FreeImage()
{
    FreeContext();
    if (FHandle)
        DeleteObject(FHandle);
    FHandle = nullptr;
    FBits = nullptr;
    FRowSize = 0;
}

int TBitmap::GetBitsPerPixel() const
{
    return BitsPerPixel(FPixelFormat);
}

// Builds a BITMAPINFO: the header, then three masks for pf16bit only, then the colour table.
// bottomUp gives a positive height, as files and packed DIBs use. Otherwise the height is
// negative, which makes the section top-down. pf15bit is written as plain BI_RGB.
std::vector<uint8_t> TBitmap::InfoBytes(bool bottomUp) const
{
    bool fields = FPixelFormat == TPixelFormat::pf16bit;
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + (fields ? 12 : 0) + FColorTable.size() * sizeof(RGBQUAD));
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = FWidth;
    h.biHeight = bottomUp ? FHeight : -FHeight;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(GetBitsPerPixel());
    h.biCompression = fields ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = static_cast<DWORD>(FRowSize * FHeight);
    h.biClrUsed = static_cast<DWORD>(FColorTable.size());
    std::memcpy(info.data(), &h, sizeof(h));
    size_t at = sizeof(h);
    if (fields) {
        std::memcpy(info.data() + at, FMasks, 12);
        at += 12;
    }
    if (!FColorTable.empty())
        std::memcpy(info.data() + at, FColorTable.data(), FColorTable.size() * sizeof(RGBQUAD));
    return info;
}

// Any previous image is freed first. Without masks given, pf16bit gets the 565 masks and every
// other format the 555 ones, which only pf16bit writes out. A zero side leaves no handle but keeps
// the format and table. Sides above the limit, or a failed CreateDIBSection, reset the size to
// zero and throw, so the bitmap is left empty rather than half-built.
void TBitmap::Allocate(int width, int height, TPixelFormat format, const std::vector<RGBQUAD>& colors, const DWORD* masks)
{
    FreeImage();
    FPixelFormat = format;
    FColorTable = colors;
    std::memcpy(FMasks, masks ? masks : (format == TPixelFormat::pf16bit ? Masks565 : Masks555), sizeof(FMasks));
    FWidth = std::max(width, 0);
    FHeight = std::max(height, 0);
    if (FWidth == 0 || FHeight == 0)
        return;
    if (FWidth > MaxBitmapSide || FHeight > MaxBitmapSide) {
        FWidth = FHeight = 0;
        throw EInvalidGraphic("Bitmap dimensions are not valid");
    }
    FRowSize = static_cast<int>(RowSize(FWidth, GetBitsPerPixel()));
    std::vector<uint8_t> info = InfoBytes(false);
    void* bits = nullptr;
    // With DIB_RGB_COLORS no DC is needed. The negative height from InfoBytes(false) makes row 0
    // the top row in FBits.
    HBITMAP handle = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!handle || !bits) {
        int w = FWidth, h = FHeight;
        FWidth = FHeight = FRowSize = 0;
        if (handle)
            DeleteObject(handle);
        throw EOutOfResources("Out of system resources: cannot create a bitmap of " + std::to_string(w) + " x " +
                              std::to_string(h) + " pixels");
    }
    FHandle = handle;
    FBits = bits;
}

// Selects both bitmaps into temporary DCs, and BitBlt converts between their formats. GdiFlush
// makes the copy finish before anyone reads FBits directly.
void TBitmap::CopyPixelsFrom(HBITMAP source, int width, int height)
{
    TBitmapDC src(nullptr, source);
    TBitmapDC dst(nullptr, FHandle);
    BitBlt(dst.Get(), 0, 0, width, height, src.Get(), 0, 0, SRCCOPY);
    GdiFlush();
}

void TBitmap::SetSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight)
        return;
    FreeContext();
    {
        // old takes the previous handle and deletes it at the end of this block, after the copy.
        // Because FHandle is nulled first, Allocate's FreeImage does not delete it early.
        TGdiObject<> old(FHandle);
        int oldWidth = FWidth, oldHeight = FHeight;
        FHandle = nullptr;
        FBits = nullptr;
        // An empty colour table is replaced by the default one for the format.
        Allocate(width, height, FPixelFormat, FColorTable.empty() ? DefaultColorTable(FPixelFormat) : FColorTable, FMasks);
        if (FHandle) {
            TBitmapDC dst(nullptr, FHandle);
            // The new area is white. The overlap is copied to the top left, so going from 100 x 50
            // to 80 x 60 copies 80 x 50 and leaves the bottom 10 rows white.
            PatBlt(dst.Get(), 0, 0, width, height, WHITENESS);
            if (old) {
                TBitmapDC src(nullptr, old.Get());
                BitBlt(dst.Get(), 0, 0, std::min(width, oldWidth), std::min(height, oldHeight), src.Get(), 0, 0, SRCCOPY);
            }
            GdiFlush();
        }
    }
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == FPixelFormat)
        return;
    // With no pixels, only the format, default table and masks change.
    if (!FHandle) {
        FPixelFormat = format;
        FColorTable = DefaultColorTable(format);
        std::memcpy(FMasks, format == TPixelFormat::pf16bit ? Masks565 : Masks555, sizeof(FMasks));
        Changed();
        return;
    }
    FreeContext();
    {
        TGdiObject<> old(FHandle);
        FHandle = nullptr;
        FBits = nullptr;
        // Pixels are reallocated at the same size with the new format's default table, and BitBlt
        // converts them from the old handle, which old deletes afterwards.
        Allocate(FWidth, FHeight, format, DefaultColorTable(format), nullptr);
        CopyPixelsFrom(static_cast<HBITMAP>(old.Get()), FWidth, FHeight);
    }
    Changed();
}

TCanvas* TBitmap::GetCanvas()
{
    // The canvas is made on first use. Its OnChange marks the bitmap changed, so drawing through
    // it sets Modified.
    if (!FCanvas) {
        FCanvas.reset(new TBitmapCanvas(this));
        FCanvas->OnChange = TNotifyEvent(this, &TBitmap::CanvasChanged);
    }
    return FCanvas.get();
}

void TBitmap::CanvasChanged(TObject*)
{
    Changed();
}

// Takes over the given handle: its pixels are copied into a new DIB section of a matching format,
// and the handle is then deleted. A null handle empties the bitmap.
void TBitmap::SetHandle(HBITMAP handle)
{
    if (handle == FHandle)
        return;
    if (!handle) {
        FreeImage();
        FWidth = FHeight = 0;
        Changed();
        return;
    }
    DIBSECTION ds{};
    // GetObject fills a whole DIBSECTION only for a DIB section; for a device-dependent bitmap it
    // fills just the BITMAP part.
    int got = GetObjectA(handle, sizeof(ds), &ds);
    if (got < static_cast<int>(sizeof(BITMAP)))
        throw EInvalidGraphic("Invalid bitmap handle");
    bool isDib = got == static_cast<int>(sizeof(DIBSECTION)) && ds.dsBm.bmBits;
    int bpp = ds.dsBm.bmBitsPixel * ds.dsBm.bmPlanes;
    TPixelFormat format = TPixelFormat::pf32bit;
    std::vector<RGBQUAD> colors;
    const DWORD* masks = nullptr;
    switch (bpp) {
    case 1: format = TPixelFormat::pf1bit; break;
    case 4: format = TPixelFormat::pf4bit; break;
    case 8: format = TPixelFormat::pf8bit; break;
    // Only a BI_BITFIELDS section with the 565 masks becomes pf16bit. Every other 16-bit bitmap is
    // treated as pf15bit. Depths other than those listed become pf32bit.
    case 16:
        format = isDib && ds.dsBmih.biCompression == BI_BITFIELDS && SameMasks(ds.dsBitfields, Masks565)
                     ? TPixelFormat::pf16bit
                     : TPixelFormat::pf15bit;
        break;
    case 24: format = TPixelFormat::pf24bit; break;
    default: break;
    }
    if (bpp <= 8) {
        colors = DefaultColorTable(format);
        // A DIB section gives its own colour table when it has one; otherwise the default table
        // for the format stays.
        if (isDib) {
            TBitmapDC src(nullptr, handle);
            RGBQUAD table[256];
            UINT n = GetDIBColorTable(src.Get(), 0, 256, table);
            if (n)
                colors.assign(table, table + n);
        }
    }
    Allocate(ds.dsBm.bmWidth, ds.dsBm.bmHeight, format, colors, masks);
    if (FHandle)
        CopyPixelsFrom(handle, FWidth, FHeight);
    DeleteObject(handle);
    Changed();
}

// Hands the handle to the caller and forgets it without deleting it, leaving the bitmap empty.
HBITMAP TBitmap::ReleaseHandle()
{
    FreeContext();
    HBITMAP handle = GetHandle();
    FHandle = nullptr;
    FBits = nullptr;
    FWidth = FHeight = FRowSize = 0;
    return handle;
}

void* TBitmap::GetScanLine(int y)
{
    if (!FBits || y < 0 || y >= FHeight)
        throw EInvalidGraphicOperation("Scan line index out of range");
    // The flush lets pending GDI drawing on the section finish before the caller touches the row.
    // Rows are top-down, so with a row size of 32, y = 3 starts 96 bytes in.
    GdiFlush();
    return static_cast<uint8_t*>(FBits) + static_cast<size_t>(y) * FRowSize;
}

void TBitmap::Draw(TCanvas* canvas, const RECT& r)
{
    HDC dc = canvas->GetHandle();
    int w = r.right - r.left, h = r.bottom - r.top;
    // Transparent drawing takes its key colour from the bottom-left pixel, and TransparentBlt
    // leaves every pixel of that colour undrawn.
    if (GetTransparent()) {
        HDC src = GetCanvas()->GetHandle();
        COLORREF key = ::GetPixel(src, 0, FHeight - 1);
        TransparentBlt(dc, r.left, r.top, w, h, src, 0, 0, FWidth, FHeight, key);
        return;
    }
    GdiFlush();
    std::vector<uint8_t> info = InfoBytes(false);
    bool stretch = w != FWidth || h != FHeight;
    // COLORONCOLOR is set only when the picture is stretched and has more than one bit per pixel.
    // The old mode is put back afterwards.
    int oldMode = stretch && GetBitsPerPixel() > 1 ? SetStretchBltMode(dc, COLORONCOLOR) : 0;
    // Draws from FBits through a top-down header, using the canvas's copy mode.
    StretchDIBits(dc, r.left, r.top, w, h, 0, 0, FWidth, FHeight, FBits, reinterpret_cast<BITMAPINFO*>(info.data()),
                  DIB_RGB_COLORS, canvas->GetCopyMode());
    if (oldMode)
        SetStretchBltMode(dc, oldMode);
}

void TBitmap::Assign(TPersistent* source)
{
    // Assigning null empties the bitmap.
    if (!source) {
        FreeImage();
        FWidth = FHeight = 0;
        Changed();
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        if (bitmap == this)
            return;
        // A bitmap source gives its size, format, table and masks. Both images then have the same
        // row size, so one memcpy copies every pixel.
        Allocate(bitmap->FWidth, bitmap->FHeight, bitmap->FPixelFormat, bitmap->FColorTable, bitmap->FMasks);
        if (FHandle) {
            GdiFlush();
            std::memcpy(FBits, bitmap->FBits, static_cast<size_t>(FRowSize) * FHeight);
        }
        SetTransparent(bitmap->GetTransparent());
        Changed();
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        FreeImage();
        // Any other graphic keeps this bitmap's format and table, takes the graphic's size, and is
        // drawn onto a white background through the canvas.
        Allocate(graphic->GetWidth(), graphic->GetHeight(), FPixelFormat,
                 FColorTable.empty() ? DefaultColorTable(FPixelFormat) : FColorTable, FMasks);
        if (FHandle) {
            TCanvas* canvas = GetCanvas();
            canvas->GetBrush()->SetColor(clWhite);
            canvas->GetBrush()->SetStyle(TBrushStyle::bsSolid);
            canvas->FillRect(RECT{0, 0, FWidth, FHeight});
            canvas->Draw(0, 0, graphic);
        }
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

// The bits must fill every row the header promises. Plain 16-bit data and the 555 masks become
// pf15bit, and the 565 masks become pf16bit. Any other 16-bit masks, and 32-bit bit fields other
// than 888, are unpacked into pf32bit pixels.
void TBitmap::LoadDib(const TDibLayout& dib, const uint8_t* bits, size_t bitsSize)
{
    if (bitsSize < dib.BitsSize)
        throw EInvalidGraphic("Bitmap data is truncated");
    TPixelFormat format = TPixelFormat::pf32bit;
    const DWORD* masks = nullptr;
    bool convert = false;
    switch (dib.BitCount) {
    case 1: format = TPixelFormat::pf1bit; break;
    case 4: format = TPixelFormat::pf4bit; break;
    case 8: format = TPixelFormat::pf8bit; break;
    case 24: format = TPixelFormat::pf24bit; break;
    case 16:
        if (dib.Compression == BI_RGB || SameMasks(dib.Masks, Masks555)) {
            format = TPixelFormat::pf15bit;
        } else if (SameMasks(dib.Masks, Masks565)) {
            format = TPixelFormat::pf16bit;
        } else {
            convert = true;
        }
        break;
    default:
        convert = dib.Compression == BI_BITFIELDS && !SameMasks(dib.Masks, Masks888);
        break;
    }
    Allocate(dib.Width, dib.Height, format, dib.Colors, masks);
    auto* dest = static_cast<uint8_t*>(FBits);
    const ImagingCodec::TMaskChannel red(dib.Masks[0]), green(dib.Masks[1]), blue(dib.Masks[2]);
    for (int y = 0; y < dib.Height; ++y) {
        // Bottom-up rows are read in reverse order, so for a height of 4, destination row 0 comes
        // from source row 3.
        const uint8_t* src = bits + dib.RowBytes * static_cast<size_t>(dib.TopDown ? y : dib.Height - 1 - y);
        uint8_t* row = dest + static_cast<size_t>(y) * FRowSize;
        if (!convert) {
            // Without conversion the source and the section share width and depth, so RowBytes
            // equals FRowSize.
            std::memcpy(row, src, dib.RowBytes);
            continue;
        }
        for (int x = 0; x < dib.Width; ++x) {
            // Each channel's mask picks its bits out of the pixel. The output is blue, green, red
            // and a zero byte.
            DWORD pixel = dib.BitCount == 16 ? ReadU16(src + 2 * x) : ReadU32(src + 4 * x);
            uint8_t* out = row + 4 * x;
            out[0] = blue.Get(pixel);
            out[1] = green.Get(pixel);
            out[2] = red.Get(pixel);
            out[3] = 0;
        }
    }
    Changed();
}

void TBitmap::LoadFromPackedDIB(const void* data, size_t size)
{
    auto* bytes = static_cast<const uint8_t*>(data);
    TDibLayout dib = ParseDibHeader(bytes, size);
    // In a packed DIB the pixels follow the header and colour table directly, and everything after
    // the header counts as pixel bytes.
    LoadDib(dib, bytes + dib.HeaderBytes, size - dib.HeaderBytes);
}

void TBitmap::LoadFromStream(TStream* stream)
{
    // Every length is checked against the bytes left in the stream before it is read.
    int64_t available = stream->GetSize() - stream->GetPosition();
    if (available < static_cast<int64_t>(FileHeaderSize))
        throw EInvalidGraphic("Bitmap file is truncated");
    uint8_t header[FileHeaderSize];
    stream->ReadBuffer(header, sizeof(header));
    if (ReadU16(header) != BitmapFileType)
        throw EInvalidGraphic("Bitmap image is not valid");
    // The file header's size field is not used; only the type and the pixel offset matter.
    uint32_t offset = ReadU32(header + 10);
    available -= FileHeaderSize;
    // The offset must leave room for at least the 4-byte header size. Being at least 18, it cannot
    // make the subtraction wrap.
    if (offset < FileHeaderSize + 4 || static_cast<int64_t>(offset - FileHeaderSize) > available)
        throw EInvalidGraphic("Bitmap data offset is not valid");
    // Everything between the file header and the pixels goes to ParseDibHeader, so an offset of 54
    // hands over 40 bytes.
    std::vector<uint8_t> info(offset - FileHeaderSize);
    stream->ReadBuffer(info.data(), static_cast<int32_t>(info.size()));
    TDibLayout dib = ParseDibHeader(info.data(), info.size());
    available -= info.size();
    if (static_cast<int64_t>(dib.BitsSize) > available)
        throw EInvalidGraphic("Bitmap data is truncated");
    std::vector<uint8_t> bits(dib.BitsSize);
    stream->ReadBuffer(bits.data(), static_cast<int32_t>(bits.size()));
    LoadDib(dib, bits.data(), bits.size());
}

void TBitmap::SaveToStream(TStream* stream)
{
    // An empty bitmap writes nothing.
    if (!FHandle)
        return;
    GdiFlush();
    std::vector<uint8_t> info = InfoBytes(true);
    size_t bitsSize = static_cast<size_t>(FRowSize) * FHeight;
    uint8_t header[FileHeaderSize] = {};
    WriteU16(header, BitmapFileType);
    // Fills the file size and pixel offset fields; the reserved bytes stay zero.
    WriteU32(header + 2, static_cast<uint32_t>(FileHeaderSize + info.size() + bitsSize));
    WriteU32(header + 10, static_cast<uint32_t>(FileHeaderSize + info.size()));
    stream->WriteBuffer(header, sizeof(header));
    stream->WriteBuffer(info.data(), static_cast<int32_t>(info.size()));
    auto* bits = static_cast<const uint8_t*>(FBits);
    // Rows are written last to first to match the bottom-up header.
    for (int y = FHeight - 1; y >= 0; --y)
        stream->WriteBuffer(bits + static_cast<size_t>(y) * FRowSize, FRowSize);
}

// The block holds the bottom-up header, masks, table and rows. It is not freed here.
HGLOBAL TBitmap::CreatePackedDIB() const
{
    if (!FHandle)
        throw EInvalidGraphicOperation("Cannot copy an empty bitmap");
    GdiFlush();
    std::vector<uint8_t> info = InfoBytes(true);
    size_t bitsSize = static_cast<size_t>(FRowSize) * FHeight;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, info.size() + bitsSize);
    if (!block)
        throw EOutOfMemory("Out of memory");
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    std::memcpy(p, info.data(), info.size());
    auto* bits = static_cast<const uint8_t*>(FBits);
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(p + info.size() + static_cast<size_t>(y) * FRowSize, bits + static_cast<size_t>(FHeight - 1 - y) * FRowSize,
                    FRowSize);
    GlobalUnlock(block);
    return block;
}

void TBitmap::LoadFromClipboardFormat(UINT format, HANDLE data, HPALETTE)
{
    if (!data)
        throw EInvalidGraphic("The clipboard holds no picture data");
    // The locked block's size bounds every read in LoadFromPackedDIB.
    if (format == CF_DIB) {
        TGlobalLock<const void> dib(data);
        if (!dib.Get())
            throw EInvalidGraphic("The clipboard picture cannot be read");
        LoadFromPackedDIB(dib.Get(), dib.Size());
        return;
    }
    if (format != CF_BITMAP)
        throw EInvalidGraphic("Unsupported clipboard format");
    // The clipboard keeps its bitmap: copy it.
    HBITMAP copy = static_cast<HBITMAP>(CopyImage(data, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!copy)
        RaiseLastOSError("CopyImage");
    SetHandle(copy);
}

void TBitmap::SaveToClipboardFormat(UINT& format, HANDLE& data, HPALETTE& palette)
{
    if (!FHandle)
        throw EInvalidGraphicOperation("Cannot copy an empty bitmap");
    // The clipboard gets a screen-compatible bitmap that is not freed here. The palette is left
    // null.
    HBITMAP ddb = CreateCompatibleBitmap(TWindowDC().Get(), FWidth, FHeight);
    if (!ddb)
        RaiseLastOSError("CreateCompatibleBitmap");
    {
        TBitmapDC src(nullptr, FHandle);
        TBitmapDC dst(nullptr, ddb);
        BitBlt(dst.Get(), 0, 0, FWidth, FHeight, src.Get(), 0, 0, SRCCOPY);
    }
    format = CF_BITMAP;
    data = ddb;
    palette = nullptr;
}

// ---------------------------------------------------------------------------------------------

TBitmapCanvas::~TBitmapCanvas()
{
    FreeContext();
}

void TBitmapCanvas::CreateHandle()
{
    // At most one memory DC exists at a time.
    if (FMemoryDC)
        return;
    FMemoryDC = CreateCompatibleDC(nullptr);
    if (!FMemoryDC)
        RaiseLastOSError("CreateCompatibleDC");
    // Selects the bitmap's section, if any, and keeps what the DC held so FreeContext can put it
    // back.
    if (FBitmap->FHandle)
        FOldBitmap = SelectObject(FMemoryDC, FBitmap->FHandle);
    SetHandle(FMemoryDC);
}

void TBitmapCanvas::FreeContext()
{
    // SetHandle(nullptr) first puts back stock font, pen and brush. Restoring the DC's original
    // bitmap then frees the section before the DC is deleted.
    if (!FMemoryDC)
        return;
    SetHandle(nullptr);
    if (FOldBitmap)
        SelectObject(FMemoryDC, FOldBitmap);
    DeleteDC(FMemoryDC);
    FMemoryDC = nullptr;
    FOldBitmap = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Metafiles.

SF_IMPLEMENT_CLASS(TMetafile, TGraphic)
SF_IMPLEMENT_CLASS(TIcon, TGraphic)
SF_IMPLEMENT_CLASS(TPicture, TPersistent)

namespace {

// The first four bytes of a placeable Windows metafile must equal this key.
constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
// Sizes of the placeable header and of the Windows metafile header that follows it.
constexpr size_t PlaceableHeaderSize = 22;
constexpr size_t MetaHeaderSize = 18;
// There are 2540 hundredths of a millimetre in an inch, the unit of FMMWidth and FMMHeight.
constexpr int HundredthMMPerInch = 2540;

// XOR of the header's first ten 16-bit words, which must equal the word at offset 20.
uint16_t PlaceableChecksum(const uint8_t* header)
{
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= ReadU16(header + 2 * i);
    return sum;
}

int16_t ReadS16(const uint8_t* p)
{
    return static_cast<int16_t>(ReadU16(p));
}

int64_t Remaining(TStream* stream)
{
    return stream->GetSize() - stream->GetPosition();
}

} // namespace

TMetafile::~TMetafile()
{
    Clear();
}

void TMetafile::Clear()
{
    if (FHandle)
        DeleteEnhMetaFile(FHandle);
    FHandle = nullptr;
    FMMWidth = FMMHeight = 0;
}

// Converts the frame to screen pixels: 2540 hundredths of a millimetre at 96 ppi is 96 pixels.
int TMetafile::GetWidth() const
{
    return MulDiv(FMMWidth, ScreenPixelsPerInch(), HundredthMMPerInch);
}

int TMetafile::GetHeight() const
{
    return MulDiv(FMMHeight, ScreenPixelsPerInch(), HundredthMMPerInch);
}

// Only the recorded size changes; the records stay as they are.
void TMetafile::SetWidth(int width)
{
    SetMMWidth(MulDiv(width, HundredthMMPerInch, ScreenPixelsPerInch()));
}

void TMetafile::SetHeight(int height)
{
    SetMMHeight(MulDiv(height, HundredthMMPerInch, ScreenPixelsPerInch()));
}

void TMetafile::SetMMWidth(int value)
{
    if (value == FMMWidth)
        return;
    FMMWidth = value;
    Changed();
}

void TMetafile::SetMMHeight(int value)
{
    if (value == FMMHeight)
        return;
    FMMHeight = value;
    Changed();
}

void TMetafile::SetHandle(HENHMETAFILE handle)
{
    if (handle == FHandle)
        return;
    ENHMETAHEADER header{};
    // The header is read before anything is freed, so an unreadable handle throws and leaves the
    // metafile as it was.
    if (handle && GetEnhMetaFileHeader(handle, sizeof(header), &header) == 0)
        throw EInvalidGraphic("Invalid metafile handle");
    Clear();
    FHandle = handle;
    if (handle) {
        // The frame is in hundredths of a millimetre.
        FMMWidth = header.rclFrame.right - header.rclFrame.left;
        FMMHeight = header.rclFrame.bottom - header.rclFrame.top;
    }
    Changed();
}

HENHMETAFILE TMetafile::ReleaseHandle()
{
    // The caller owns the handle, and the metafile is left empty.
    HENHMETAFILE handle = FHandle;
    FHandle = nullptr;
    FMMWidth = FMMHeight = 0;
    return handle;
}

void TMetafile::Assign(TPersistent* source)
{
    if (!source) {
        Clear();
        Changed();
        return;
    }
    if (auto* meta = dynamic_cast<TMetafile*>(source)) {
        if (meta == this)
            return;
        HENHMETAFILE copy = nullptr;
        // The copy is made before Clear, so a failed copy leaves this metafile untouched.
        if (meta->FHandle) {
            copy = CopyEnhMetaFileA(meta->FHandle, nullptr);
            if (!copy)
                RaiseLastOSError("CopyEnhMetaFile");
        }
        Clear();
        FHandle = copy;
        FMMWidth = meta->FMMWidth;
        FMMHeight = meta->FMMHeight;
        FEnhanced = meta->FEnhanced;
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TMetafile::Draw(TCanvas* canvas, const RECT& r)
{
    PlayEnhMetafileBounded(canvas->GetHandle(), FHandle, r);
}

// The first four bytes choose the loader, and are handed on because they have already been read.
void TMetafile::LoadFromStream(TStream* stream)
{
    if (Remaining(stream) < 4)
        throw EInvalidGraphic("Metafile is not valid");
    uint8_t first[4];
    stream->ReadBuffer(first, 4);
    uint32_t word = ReadU32(first);
    if (word == PlaceableKey)
        LoadPlaceable(stream);
    else if (word == EMR_HEADER)
        LoadEnhanced(stream, word);
    else
        throw EInvalidGraphic("Metafile is not valid");
}

namespace {

// GDI trusts every size, index and count in metafile bytes: damaged ones never reach it.
void CheckMetafileBits(const std::string& fault)
{
    // A non-empty fault from the checker becomes EInvalidGraphic naming it.
    if (!fault.empty())
        throw EInvalidGraphic("Metafile is damaged: " + fault);
}

// The bytes of an enhanced metafile handle, checked as loaded bytes are.
std::vector<uint8_t> EnhancedBits(HENHMETAFILE handle)
{
    // The first call asks for the size, the second copies the bytes. A size of zero, or a short
    // copy, raises the last OS error.
    const UINT size = GetEnhMetaFileBits(handle, 0, nullptr);
    std::vector<uint8_t> data(size);
    if (!size || GetEnhMetaFileBits(handle, size, data.data()) != size)
        RaiseLastOSError("GetEnhMetaFileBits");
    return data;
}

// A font record of an enhanced metafile: its LOGFONTW, whose face name ends the part a Windows
// metafile's font gives, and at most the fixed extension that the system reads as the LOGFONTW alone.
constexpr size_t FontRecordFaceAt = 12 + offsetof(LOGFONTW, lfFaceName);
// The 12 bytes before the LOGFONTW are the record's type, size and font index.
constexpr size_t FontRecordLogFontEnd = 12 + sizeof(LOGFONTW);
constexpr size_t FontRecordFixedEnd = 12 + sizeof(EXTLOGFONTW);

// GDI's conversion of a Windows metafile leaves each font's face name after its end, and the rest
// of the font record after its LOGFONTW, as its stack held them: the same file then converts to
// other bytes at each load, and is never found to be the same picture. Nothing the file gave lies
// there; cleared, every load of a file gives the same bytes. The bytes have passed the check.
void ClearUnsetFontBytes(std::vector<uint8_t>& emf)
{
    // Walks the records by their sizes and stops at a size below 8 or one that runs past the end.
    // It never runs past the buffer, because at never exceeds emf.size().
    for (size_t at = 0; emf.size() - at >= 8;) {
        const uint32_t type = ReadU32(emf.data() + at), size = ReadU32(emf.data() + at + 4);
        if (size < 8 || size > emf.size() - at)
            return;
        if (type == EMR_EXTCREATEFONTINDIRECTW && size >= FontRecordLogFontEnd && size <= FontRecordFixedEnd) {
            uint8_t* record = emf.data() + at;
            size_t end = FontRecordFaceAt;
            // Finds the null that ends the face name, looking no further than the end of the
            // LOGFONTW.
            while (end < FontRecordLogFontEnd && ReadU16(record + end) != 0)
                end += 2;
            // Zeroes everything after the terminator to the end of the record. For a 5-character
            // face the null is 10 bytes in, so zeroing starts 12 bytes in. With no null found,
            // zeroing starts at the end of the LOGFONTW.
            std::fill(record + std::min(end + 2, FontRecordLogFontEnd), record + size, uint8_t(0));
        }
        at += size;
    }
}

} // namespace

void TMetafile::LoadEnhanced(TStream* stream, uint32_t firstWord)
{
    // The fixed part of the header up to nRecords; the rest comes with the whole file.
    constexpr size_t fixed = 60;
    if (Remaining(stream) < static_cast<int64_t>(fixed - 4))
        throw EInvalidGraphic("Metafile is truncated");
    std::vector<uint8_t> data(fixed);
    WriteU32(data.data(), firstWord);
    stream->ReadBuffer(data.data() + 4, fixed - 4);
    // nSize at offset 4, the signature at 40, and nBytes, the whole file's length, at 48.
    uint32_t headerSize = ReadU32(data.data() + 4);
    uint32_t signature = ReadU32(data.data() + 40);
    uint32_t total = ReadU32(data.data() + 48);
    // The header must be at least 88 bytes and the file a whole number of 4-byte units holding it.
    if (signature != ENHMETA_SIGNATURE || headerSize < 88 || total < headerSize || total % 4 != 0)
        throw EInvalidGraphic("Metafile is not valid");
    // total is at least 88, so total - fixed cannot wrap.
    if (static_cast<int64_t>(total - fixed) > Remaining(stream))
        throw EInvalidGraphic("Metafile is truncated");
    data.resize(total);
    stream->ReadBuffer(data.data() + fixed, static_cast<int32_t>(total - fixed));
    CheckMetafileBits(EnhMetafileFault(data.data(), data.size()));
    HENHMETAFILE handle = SetEnhMetaFileBits(total, data.data());
    if (!handle)
        throw EInvalidGraphic("Metafile is not valid");
    // SetHandle takes the size from the header's frame, and the handle is owned here from now on.
    SetHandle(handle);
    FEnhanced = true;
}

void TMetafile::LoadPlaceable(TStream* stream)
{
    if (Remaining(stream) < static_cast<int64_t>(PlaceableHeaderSize - 4 + MetaHeaderSize))
        throw EInvalidGraphic("Metafile is truncated");
    uint8_t header[PlaceableHeaderSize];
    WriteU32(header, PlaceableKey);
    stream->ReadBuffer(header + 4, PlaceableHeaderSize - 4);
    // Reads the signed 16-bit bounding box at offsets 6 to 12 and the units per inch at 14.
    int left = ReadS16(header + 6), top = ReadS16(header + 8), right = ReadS16(header + 10), bottom = ReadS16(header + 12);
    int inch = ReadU16(header + 14);
    // A wrong checksum, zero units per inch, or a box with no width or height is rejected.
    if (PlaceableChecksum(header) != ReadU16(header + 20) || inch == 0 || right == left || bottom == top)
        throw EInvalidGraphic("Metafile is not valid");
    uint8_t metaHeader[MetaHeaderSize];
    stream->ReadBuffer(metaHeader, MetaHeaderSize);
    // The Windows metafile header gives the length of the whole metafile, which must at least hold
    // that header.
    const uint64_t size = WinMetafileSize(metaHeader, MetaHeaderSize);
    if (size < MetaHeaderSize)
        throw EInvalidGraphic("Metafile is not valid");
    if (static_cast<int64_t>(size - MetaHeaderSize) > Remaining(stream))
        throw EInvalidGraphic("Metafile is truncated");
    std::vector<uint8_t> data(size);
    std::memcpy(data.data(), metaHeader, MetaHeaderSize);
    stream->ReadBuffer(data.data() + MetaHeaderSize, static_cast<int32_t>(size - MetaHeaderSize));
    CheckMetafileBits(WinMetafileFault(data.data(), data.size()));
    // The box in units becomes hundredths of a millimetre: 1440 units at 1440 per inch is 2540.
    int mmWidth = MulDiv(std::abs(right - left), HundredthMMPerInch, inch);
    int mmHeight = MulDiv(std::abs(bottom - top), HundredthMMPerInch, inch);
    METAFILEPICT pict{MM_ANISOTROPIC, mmWidth, mmHeight, nullptr};
    // GDI's conversion is held only long enough to read its bytes back; the owned handle deletes
    // it when the method returns.
    TOwnedHandle<HENHMETAFILE, &DeleteEnhMetaFile, THandleKind::GdiObject> handle(
        SetWinMetaFileBits(static_cast<UINT>(size), data.data(), nullptr, &pict));
    if (!handle)
        throw EInvalidGraphic("Metafile is not valid");
    // What GDI made of the records is checked as any enhanced metafile is, before it is drawn.
    std::vector<uint8_t> converted = EnhancedBits(handle.Get());
    CheckMetafileBits(EnhMetafileFault(converted.data(), converted.size()));
    // Clearing comes after the check, on bytes already found sound.
    ClearUnsetFontBytes(converted);
    HENHMETAFILE defined = SetEnhMetaFileBits(UINT(converted.size()), converted.data());
    if (!defined)
        throw EInvalidGraphic("Metafile is not valid");
    // SetHandle takes the converted header's frame, which the placeable header's sizes then
    // replace.
    SetHandle(defined);
    FMMWidth = mmWidth;
    FMMHeight = mmHeight;
    // A picture loaded from a Windows metafile is saved as one again when it can be.
    FEnhanced = false;
}

void TMetafile::SaveToStream(TStream* stream)
{
    if (!FHandle)
        return;
    // A Windows metafile that cannot be written falls back to the enhanced bytes.
    if (FEnhanced || !SavePlaceable(stream))
        SaveEnhanced(stream);
}

void TMetafile::SaveEnhanced(TStream* stream)
{
    const std::vector<uint8_t> data = EnhancedBits(FHandle);
    stream->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
}

bool TMetafile::SavePlaceable(TStream* stream)
{
    std::vector<uint8_t> data;
    {
        TWindowDC screen;
        const UINT size = GetWinMetaFileBits(FHandle, 0, nullptr, MM_ANISOTROPIC, screen.Get());
        // GDI converts the records again on the second call and has been seen to write more than the
        // first call asked for: the buffer has room to spare, and its answer is checked against it.
        data.resize(size_t(size) + std::max<size_t>(size, 65536));
        // When the first call reports zero, the second is skipped and the method returns false.
        const UINT written = size ? GetWinMetaFileBits(FHandle, UINT(data.size()), data.data(), MM_ANISOTROPIC, screen.Get()) : 0;
        if (written == 0 || written > data.size())
            return false;
        data.resize(written);
    }
    // Bytes that would not load again are not written: the enhanced form keeps the picture.
    if (!WinMetafileFault(data.data(), data.size()).empty())
        return false;
    // The bounding box is 16-bit: coarser units for pictures too large for twips.
    int inch = 1440;
    // The largest side must fit a signed 16-bit box. At 1440 per inch, 60000 hundredths of a
    // millimetre is 34016 units, too many; halving to 720 gives 17008.
    while (inch > 1 && std::max(MulDiv(FMMWidth, inch, HundredthMMPerInch), MulDiv(FMMHeight, inch, HundredthMMPerInch)) > 32767)
        inch /= 2;
    // A box without width or height does not load again: a picture thinner than a unit keeps one.
    auto units = [inch](int mm) { return static_cast<uint32_t>(std::max(1, MulDiv(mm, inch, HundredthMMPerInch))); };
    // The box's left and top stay zero; right and bottom hold the size.
    uint8_t header[PlaceableHeaderSize] = {};
    WriteU32(header, PlaceableKey);
    WriteU16(header + 10, units(FMMWidth));
    WriteU16(header + 12, units(FMMHeight));
    WriteU16(header + 14, static_cast<uint32_t>(inch));
    // The checksum is taken while its own field is still zero.
    WriteU16(header + 20, PlaceableChecksum(header));
    stream->WriteBuffer(header, sizeof(header));
    stream->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    return true;
}

void TMetafile::LoadFromClipboardFormat(UINT format, HANDLE data, HPALETTE)
{
    if (format != CF_ENHMETAFILE || !data)
        throw EInvalidGraphic("Unsupported clipboard format");
    // Another program made it: its bytes are checked as a file's are.
    const std::vector<uint8_t> bits = EnhancedBits(static_cast<HENHMETAFILE>(data));
    CheckMetafileBits(EnhMetafileFault(bits.data(), bits.size()));
    HENHMETAFILE copy = SetEnhMetaFileBits(UINT(bits.size()), bits.data());
    if (!copy)
        RaiseLastOSError("SetEnhMetaFileBits");
    SetHandle(copy);
    FEnhanced = true;
}

void TMetafile::SaveToClipboardFormat(UINT& format, HANDLE& data, HPALETTE& palette)
{
    if (!FHandle)
        throw EInvalidGraphicOperation("Cannot copy an empty metafile");
    // The caller gets a copy that is not freed here, and the palette is null.
    HENHMETAFILE copy = CopyEnhMetaFileA(FHandle, nullptr);
    if (!copy)
        RaiseLastOSError("CopyEnhMetaFile");
    format = CF_ENHMETAFILE;
    data = copy;
    palette = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Icons.

TIcon::TIcon()
{
    // Icons start transparent.
    SetTransparent(true);
}

TIcon::~TIcon()
{
    Clear();
}

void TIcon::Clear()
{
    if (FHandle)
        DestroyIcon(FHandle);
    FHandle = nullptr;
    FWidth = FHeight = 0;
    // Dropping FData means an icon set from a handle afterwards cannot be saved.
    FData.clear();
}

void TIcon::SetWidth(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of an icon");
}

void TIcon::SetHeight(int)
{
    throw EInvalidGraphicOperation("Cannot change the size of an icon");
}

void TIcon::SetHandle(HICON handle)
{
    if (handle == FHandle)
        return;
    int width = 0, height = 0;
    if (handle) {
        ICONINFO info{};
        // GetIconInfo makes mask and colour bitmaps that are deleted here once measured.
        if (!GetIconInfo(handle, &info))
            throw EInvalidGraphic("Invalid icon handle");
        BITMAP bm{};
        GetObjectA(info.hbmMask, sizeof(bm), &bm);
        width = bm.bmWidth;
        // An icon with no colour bitmap keeps both of its masks in one bitmap of double height, so
        // a 32 x 64 mask gives a 32 x 32 icon.
        height = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        DeleteObject(info.hbmMask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
    }
    // Clear runs only after the new handle has been measured, so a bad handle throws with the old
    // icon intact.
    Clear();
    FHandle = handle;
    FWidth = width;
    FHeight = height;
    Changed();
}

void TIcon::Assign(TPersistent* source)
{
    if (!source) {
        Clear();
        Changed();
        return;
    }
    if (auto* icon = dynamic_cast<TIcon*>(source)) {
        if (icon == this)
            return;
        // An icon loaded from bytes is loaded again from a copy of them, so the copy can be saved
        // too. One made from a handle gets a copied handle.
        if (!icon->FData.empty()) {
            LoadImage(icon->FData);
            return;
        }
        SetHandle(icon->FHandle ? CopyIcon(icon->FHandle) : nullptr);
        return;
    }
    TGraphic::Assign(source);
}

void TIcon::LoadFromStream(TStream* stream)
{
    constexpr size_t dirSize = 6, entrySize = 16;
    int64_t available = Remaining(stream);
    if (available < static_cast<int64_t>(dirSize))
        throw EInvalidGraphic("Icon image is not valid");
    std::vector<uint8_t> data(dirSize);
    stream->ReadBuffer(data.data(), dirSize);
    // The directory holds a zero word, the type 1, and the entry count.
    unsigned count = ReadU16(data.data() + 4);
    if (ReadU16(data.data()) != 0 || ReadU16(data.data() + 2) != 1 || count == 0)
        throw EInvalidGraphic("Icon image is not valid");
    // Each entry is 16 bytes, so two entries end the directory at 38.
    size_t dirBytes = dirSize + count * entrySize;
    if (static_cast<int64_t>(dirBytes) > available)
        throw EInvalidGraphic("Icon image is truncated");
    data.resize(dirBytes);
    stream->ReadBuffer(data.data() + dirSize, static_cast<int32_t>(dirBytes - dirSize));
    uint64_t end = dirBytes;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* e = data.data() + dirSize + i * entrySize;
        // Each entry gives its image size at offset 8 and its offset at 12. Sixty-four-bit values
        // keep offset plus size from wrapping. Every image must lie after the directory.
        uint64_t size = ReadU32(e + 8), offset = ReadU32(e + 12);
        if (offset < dirBytes || size == 0)
            throw EInvalidGraphic("Icon image is not valid");
        end = std::max(end, offset + size);
    }
    if (static_cast<int64_t>(end) > available)
        throw EInvalidGraphic("Icon image is truncated");
    // Everything up to the end of the furthest image is read and kept.
    data.resize(end);
    stream->ReadBuffer(data.data() + dirBytes, static_cast<int32_t>(end - dirBytes));
    LoadImage(std::move(data));
}

void TIcon::LoadImage(std::vector<uint8_t> data)
{
    // The entry nearest the system's icon size wins; among equal sizes the deepest colour.
    int want = GetSystemMetrics(SM_CXICON);
    // The directory has already been checked, either by LoadFromStream or when another icon's
    // bytes were loaded.
    unsigned count = ReadU16(data.data() + 4);
    const uint8_t* best = nullptr;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* e = data.data() + 6 + i * 16;
        if (!best) {
            best = e;
            continue;
        }
        // A side stored as 0 means 256.
        auto side = [](const uint8_t* x) { return x[0] ? x[0] : 256; };
        int d = std::abs(side(e) - want), bestD = std::abs(side(best) - want);
        // The bit count at offset 6 breaks ties. With a wanted size of 32, entries of 16, 32 and
        // 48 choose 32, and of two 32-pixel entries the 32-bit one beats the 8-bit one.
        if (d < bestD || (d == bestD && ReadU16(e + 6) > ReadU16(best + 6)))
            best = e;
    }
    // The icon takes the chosen entry's size, not the system size.
    int width = best[0] ? best[0] : 256, height = best[1] ? best[1] : 256;
    HICON handle = CreateIconFromResourceEx(const_cast<uint8_t*>(data.data() + ReadU32(best + 12)), ReadU32(best + 8), TRUE,
                                            0x00030000, width, height, LR_DEFAULTCOLOR);
    if (!handle)
        throw EInvalidGraphic("Icon image is not valid");
    Clear();
    FHandle = handle;
    FWidth = width;
    FHeight = height;
    FData = std::move(data);
    Changed();
}

void TIcon::SaveToStream(TStream* stream)
{
    if (!FHandle)
        return;
    if (FData.empty())
        throw EInvalidGraphicOperation("An icon made from a handle cannot be saved");
    // Writes back the bytes exactly as they were loaded.
    stream->WriteBuffer(FData.data(), static_cast<int32_t>(FData.size()));
}

void TIcon::LoadFromClipboardFormat(UINT, HANDLE, HPALETTE)
{
    throw EInvalidGraphic("The clipboard does not hold icons");
}

void TIcon::SaveToClipboardFormat(UINT&, HANDLE&, HPALETTE&)
{
    throw EInvalidGraphicOperation("The clipboard does not hold icons");
}

void TIcon::Draw(TCanvas* canvas, const RECT& r)
{
    // The icon is stretched to fill r.
    DrawIconEx(canvas->GetHandle(), r.left, r.top, FHandle, r.right - r.left, r.bottom - r.top, 0, nullptr, DI_NORMAL);
}

// ---------------------------------------------------------------------------------------------
// Pictures and the registered formats.

namespace {

struct TFileFormat {
    std::string Extension;   // lower case, no dot
    std::string Description;
    TGraphicClass Class;
};

struct TClipboardFormat {
    UINT Format;
    TGraphicClass Class;
};

struct TFormatRegistry {
    // The default formats. emf and wmf both load as TMetafile.
    std::vector<TFileFormat> Files{{"bmp", "Bitmaps", TBitmap::StaticClass()},
                                   {"emf", "Enhanced Metafiles", TMetafile::StaticClass()},
                                   {"wmf", "Metafiles", TMetafile::StaticClass()},
                                   {"ico", "Icons", TIcon::StaticClass()}};
    // CF_DIB and CF_BITMAP both map to TBitmap.
    std::vector<TClipboardFormat> Clipboard{{CF_DIB, TBitmap::StaticClass()},
                                            {CF_BITMAP, TBitmap::StaticClass()},
                                            {CF_ENHMETAFILE, TMetafile::StaticClass()}};
};

TFormatRegistry& Formats()
{
    // One registry is built on first use and shared by every caller.
    static TFormatRegistry registry;
    return registry;
}

std::string LowerExtension(const std::string& extension)
{
    // Strips one leading dot. CharLowerBuffA lowers the rest in place.
    std::string ext = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
    CharLowerBuffA(ext.data(), static_cast<DWORD>(ext.size()));
    return ext;
}

std::string FileExtension(const std::string& fileName)
{
    // Returns the extension with its dot. A dot before the last separator belongs to a folder, so
    // a file named photo in a folder pics.old has none, while b.BMP gives ".BMP".
    size_t dot = fileName.find_last_of('.');
    size_t slash = fileName.find_last_of("\\/:");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return fileName.substr(dot);
}

TGraphic* NewGraphic(TGraphicClass cls)
{
    return As<TGraphic>(CreateInstance(cls));
}

} // namespace

// An existing entry for the extension is replaced, and the new one goes last, which sets its place
// in GraphicFilter.
void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description, TGraphicClass graphicClass)
{
    std::string ext = LowerExtension(extension);
    auto& files = Formats().Files;
    files.erase(std::remove_if(files.begin(), files.end(), [&](const TFileFormat& f) { return f.Extension == ext; }), files.end());
    files.push_back({ext, description, graphicClass});
}

void TPicture::RegisterClipboardFormat(UINT format, TGraphicClass graphicClass)
{
    auto& clip = Formats().Clipboard;
    clip.erase(std::remove_if(clip.begin(), clip.end(), [&](const TClipboardFormat& f) { return f.Format == format; }), clip.end());
    clip.push_back({format, graphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass)
{
    // Removes every format whose class is graphicClass or derives from it.
    auto& files = Formats().Files;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const TFileFormat& f) { return ClassInheritsFrom(f.Class, graphicClass); }),
                files.end());
    auto& clip = Formats().Clipboard;
    clip.erase(std::remove_if(clip.begin(), clip.end(),
                              [&](const TClipboardFormat& f) { return ClassInheritsFrom(f.Class, graphicClass); }),
               clip.end());
}

TGraphicClass TPicture::FileFormatClass(const std::string& extension)
{
    // Matching ignores case and a leading dot.
    std::string ext = LowerExtension(extension);
    for (const TFileFormat& f : Formats().Files)
        if (f.Extension == ext)
            return f.Class;
    return nullptr;
}

bool TPicture::SupportsClipboardFormat(UINT format)
{
    for (const TClipboardFormat& f : Formats().Clipboard)
        if (f.Format == format)
            return true;
    return false;
}

// Gives description and mask pairs separated by bars. For TMetafile: "All
// (*.emf;*.wmf)|*.emf;*.wmf|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf". With one
// format there is no All entry; with none the result is empty.
std::string GraphicFilter(TGraphicClass graphicClass)
{
    std::string masks, entries;
    int count = 0;
    for (const TFileFormat& f : Formats().Files) {
        if (!ClassInheritsFrom(f.Class, graphicClass))
            continue;
        std::string mask = "*." + f.Extension;
        masks += (count ? ";" : "") + mask;
        entries += (count ? "|" : "") + f.Description + " (" + mask + ")|" + mask;
        ++count;
    }
    if (count <= 1)
        return entries;
    return "All (" + masks + ")|" + masks + "|" + entries;
}

TPicture::~TPicture()
{
    FGraphic.reset();
}

void TPicture::GraphicChanged(TObject*)
{
    OnChange(this);
}

void TPicture::Replace(TGraphic* graphic)
{
    // Takes ownership and hooks the graphic's changes. Moving it into FGraphic destroys the
    // previous graphic.
    std::unique_ptr<TGraphic, TObjectFree> owned(graphic);
    if (owned)
        owned->OnChange = TNotifyEvent(this, &TPicture::GraphicChanged);
    FGraphic = std::move(owned);
    OnChange(this);
}

void TPicture::SetGraphic(TGraphic* graphic)
{
    if (!graphic) {
        Replace(nullptr);
        return;
    }
    if (graphic == FGraphic.get())
        return;
    // The picture always owns a copy of the same class and never the caller's object. The copy
    // comes from that class's Assign.
    std::unique_ptr<TGraphic, TObjectFree> copy(NewGraphic(graphic->ClassType()));
    copy->Assign(graphic);
    Replace(copy.release());
}

template <class T>
T* TPicture::ForceGraphic()
{
    // A graphic of another class is replaced by a new, empty T, and the old picture is lost.
    if (!Is<T>(FGraphic.get()))
        Replace(New<T>());
    return static_cast<T*>(FGraphic.get());
}

TBitmap* TPicture::GetBitmap()
{
    return ForceGraphic<TBitmap>();
}

TMetafile* TPicture::GetMetafile()
{
    return ForceGraphic<TMetafile>();
}

TIcon* TPicture::GetIcon()
{
    return ForceGraphic<TIcon>();
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    std::string ext = FileExtension(fileName);
    TGraphicClass cls = FileFormatClass(ext);
    if (!cls)
        throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
    // The new graphic loads in full before it replaces the current one, so a failed load leaves
    // the picture as it was.
    std::unique_ptr<TGraphic, TObjectFree> graphic(NewGraphic(cls));
    graphic->LoadFromFile(fileName);
    Replace(graphic.release());
}

void TPicture::SaveToFile(const std::string& fileName)
{
    if (FGraphic)
        FGraphic->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(UINT format, HANDLE data, HPALETTE palette)
{
    // The first registered class for the format does the loading.
    for (const TClipboardFormat& f : Formats().Clipboard) {
        if (f.Format != format)
            continue;
        std::unique_ptr<TGraphic, TObjectFree> graphic(NewGraphic(f.Class));
        graphic->LoadFromClipboardFormat(format, data, palette);
        Replace(graphic.release());
        return;
    }
    throw EInvalidGraphic("Unsupported clipboard format");
}

void TPicture::SaveToClipboardFormat(UINT& format, HANDLE& data, HPALETTE& palette)
{
    if (!FGraphic)
        throw EInvalidGraphicOperation("The picture is empty");
    FGraphic->SaveToClipboardFormat(format, data, palette);
}

void TPicture::Assign(TPersistent* source)
{
    if (!source) {
        SetGraphic(nullptr);
        return;
    }
    if (auto* picture = dynamic_cast<TPicture*>(source)) {
        // The other picture's graphic is copied; an empty picture empties this one.
        SetGraphic(picture->FGraphic.get());
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        SetGraphic(graphic);
        return;
    }
    TPersistent::Assign(source);
}

void TPicture::AssignTo(TPersistent* dest)
{
    if (Is<TGraphic>(dest)) {
        // A graphic destination copies this picture's graphic through its own Assign; an empty
        // picture passes null.
        dest->Assign(FGraphic.get());
        return;
    }
    TPersistent::AssignTo(dest);
}
