/*
 * Maps logical coordinates to device coordinates the way a Windows mapping mode does. TMapMode
 * keeps a viewport extent, a window extent and a device origin, and converts with MulDiv as
 * logical × viewport / window + origin. Zoom is kept as a numerator and denominator that the
 * extents already include. THiMetric fixes the window at 2540 logical units per inch (hundredths
 * of a millimetre) against a screen's or printer's pixels. Free functions convert points, inches
 * and millimetres to and from those units.
 */
#include "graphics/MapMode.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

SF_IMPLEMENT_CLASS(TMapMode, TObject)
SF_IMPLEMENT_CLASS(THiMetric, TMapMode)

namespace {
// Swaps x and y, so Setup can lay out a turned page.
POINT Swapped(const POINT& p)
{
    return POINT{p.y, p.x};
}

// Round to nearest with halves to even, in extended precision like the unit constants.
int RoundExtended(long double v)
{
    return static_cast<int>(std::nearbyint(v));
}
}

// A zero component is ignored, because it would become a MulDiv denominator. Setting an extent
// resets its half of the zoom to 1, so a later SetZoom scales from this new extent.
void TMapMode::SetWindowExt(const POINT& p)
{
    if (p.x == 0 || p.y == 0)
        return;
    FWindowExt = p;
    FZoomDen = POINT{1, 1};
}

void TMapMode::SetOrigin(const POINT& p)
{
    FOrigin = p;
}

void TMapMode::SetViewportExt(const POINT& p)
{
    if (p.x == 0 || p.y == 0)
        return;
    FViewportExt = p;
    FZoomNum = POINT{1, 1};
}

void TMapMode::Assign(const TMapMode* source)
{
    if (!source)
        return;
    // All five fields are copied, so the copy converts and zooms exactly like the source.
    FZoomNum = source->FZoomNum;
    FZoomDen = source->FZoomDen;
    FViewportExt = source->FViewportExt;
    FWindowExt = source->FWindowExt;
    FOrigin = source->FOrigin;
}

// When swapXY is set, every pair has x and y exchanged before it is stored.
void TMapMode::Setup(const POINT& viewport, const POINT& window, bool swapXY, const POINT& origin)
{
    SetViewportExt(swapXY ? Swapped(viewport) : viewport);
    SetWindowExt(swapXY ? Swapped(window) : window);
    SetOrigin(swapXY ? Swapped(origin) : origin);
}

// Each extent is rescaled by the new factor over the old one. With viewport 192, window 2540 and
// zoom 2/1, SetZoom(3,2) gives viewport MulDiv(192,3,2) = 288 and window MulDiv(2540,2,1) = 5080,
// the same ratio as 96×3 over 2540×2. The setters reset the zoom to 1, so the factors must be
// stored after them.
void TMapMode::SetZoom(int num, int den)
{
    if (num < 1 || den < 1)
        return;
    POINT viewport{MulDiv(FViewportExt.x, num, FZoomNum.x), MulDiv(FViewportExt.y, num, FZoomNum.y)};
    POINT window{MulDiv(FWindowExt.x, den, FZoomDen.x), MulDiv(FWindowExt.y, den, FZoomDen.y)};
    SetViewportExt(viewport);
    SetWindowExt(window);
    FZoomNum = POINT{num, num};
    FZoomDen = POINT{den, den};
}

// Scales l into d uniformly, using the same extent for x and y, and centres it along the axis with
// room to spare. For d = 0,0,800,600 and l = 0,0,2000,1000, the height ratio 0.6 exceeds the width
// ratio 0.4, so the scale is 800/2000. h = MulDiv(1000,800,2000) = 400, off = (600-400)/2 = 100,
// and used = 0,100,800,500 with the origin at 0,100.
void TMapMode::ZoomToFit(const RECT& d, const RECT& l, RECT& used)
{
    int dw = d.right - d.left;
    int dh = d.bottom - d.top;
    int lw = l.right - l.left;
    int lh = l.bottom - l.top;
    long double heightRatio = static_cast<long double>(dh) / lh;
    long double widthRatio = static_cast<long double>(dw) / lw;
    if (heightRatio > widthRatio) {
        SetViewportExt(POINT{dw, dw});
        SetWindowExt(POINT{lw, lw});
        int h = MulDiv(lh, dw, lw);
        int off = (dh - h) / 2;
        used = RECT{d.left, d.top + off, d.right, d.top + off + h};
        SetOrigin(POINT{d.left, d.top + off});
        return;
    }
    SetViewportExt(POINT{dh, dh});
    SetWindowExt(POINT{lh, lh});
    int w = MulDiv(lw, dh, lh);
    int off = (dw - w) / 2;
    used = RECT{d.left + off, d.top, d.left + off + w, d.bottom};
    SetOrigin(POINT{d.left + off, d.top});
}

POINT TMapMode::LPtoDP(const POINT& p) const
{
    // MulDiv rounds to nearest and gives -1 on a zero denominator or an overflow, so every
    // conversion here inherits those results.
    return POINT{MulDiv(p.x, FViewportExt.x, FWindowExt.x) + FOrigin.x,
                 MulDiv(p.y, FViewportExt.y, FWindowExt.y) + FOrigin.y};
}

POINT TMapMode::DPtoLP(const POINT& p) const
{
    return POINT{MulDiv(p.x - FOrigin.x, FWindowExt.x, FViewportExt.x),
                 MulDiv(p.y - FOrigin.y, FWindowExt.y, FViewportExt.y)};
}

POINT TMapMode::LPtoDPSize(const POINT& p) const
{
    // The size forms leave out the origin, for widths, heights and offsets rather than positions.
    return POINT{MulDiv(p.x, FViewportExt.x, FWindowExt.x), MulDiv(p.y, FViewportExt.y, FWindowExt.y)};
}

POINT TMapMode::DPtoLPSize(const POINT& p) const
{
    return POINT{MulDiv(p.x, FWindowExt.x, FViewportExt.x), MulDiv(p.y, FWindowExt.y, FViewportExt.y)};
}

RECT TMapMode::LPtoDPRect(const RECT& r) const
{
    POINT a = LPtoDP(POINT{r.left, r.top});
    POINT b = LPtoDP(POINT{r.right, r.bottom});
    return RECT{a.x, a.y, b.x, b.y};
}

RECT TMapMode::DPtoLPRect(const RECT& r) const
{
    POINT a = DPtoLP(POINT{r.left, r.top});
    POINT b = DPtoLP(POINT{r.right, r.bottom});
    return RECT{a.x, a.y, b.x, b.y};
}

RECT TMapMode::LPtoDPSizeRect(const RECT& r) const
{
    // Each corner is converted as a size, so the origin plays no part.
    POINT a = LPtoDPSize(POINT{r.left, r.top});
    POINT b = LPtoDPSize(POINT{r.right, r.bottom});
    return RECT{a.x, a.y, b.x, b.y};
}

int TMapMode::LPtoDPLength(int v) const
{
    return LPtoDPSize(POINT{v, v}).x;
}

int TMapMode::LPtoDPY(int h, double offset) const
{
    // Like MulDiv, an unset window extent gives -1 instead of a division by zero.
    if (FWindowExt.y == 0)
        return -1;
    // The product is taken in 64 bits so that it cannot overflow, and the fractional offset is
    // added before truncation toward zero. With h = 1000, viewport 96, window 2540 and offset 0.5:
    // 37.795 + 0.5 = 38.295, which gives 38. The comparisons are written negated so that a NaN
    // also lands on INT_MIN.
    long double v = static_cast<long double>(static_cast<int64_t>(h) * FViewportExt.y) / FWindowExt.y + offset;
    // Values beyond int are clamped instead of being cast.
    if (!(v > static_cast<long double>(INT_MIN) - 1))
        return INT_MIN;
    if (!(v < static_cast<long double>(INT_MAX) + 1))
        return INT_MAX;
    return static_cast<int>(std::trunc(v));
}

TPrinterPageCaps GetPrinterPageCaps(HDC dc)
{
    TPrinterPageCaps caps;
    caps.PhysicalOffsetX = GetDeviceCaps(dc, PHYSICALOFFSETX);
    caps.PhysicalOffsetY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    caps.HorzSizeMM = GetDeviceCaps(dc, HORZSIZE);
    caps.VertSizeMM = GetDeviceCaps(dc, VERTSIZE);
    caps.HorzRes = GetDeviceCaps(dc, HORZRES);
    caps.VertRes = GetDeviceCaps(dc, VERTRES);
    return caps;
}

void THiMetric::SetDPI(const POINT& dpi)
{
    // The viewport is the device's dots per inch and the window is one inch in hundredths of a
    // millimetre, with no swap and no origin offset.
    Setup(dpi, POINT{2540, 2540}, false, POINT{0, 0});
}

void THiMetric::SetDC(HDC dc)
{
    SetDPI(POINT{GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)});
}

void THiMetric::SetScreen()
{
    // The program sees the resolution the system started with, so the screen is asked once: a
    // display context costs more than reading a small picture, and every image element sets its
    // map mode up for the screen.
    static const POINT screen = [] {
        HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        if (!dc)
            RaiseLastOSError("CreateDC(DISPLAY)");
        const POINT dpi{GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)};
        DeleteDC(dc);
        return dpi;
    }();
    SetDPI(screen);
}

void THiMetric::SetPrinterPage(HDC dc)
{
    SetPrinterPage(GetPrinterPageCaps(dc));
}

void THiMetric::SetPrinterPage(const TPrinterPageCaps& caps)
{
    // The viewport is the printable area in pixels and the window is that area's size in
    // millimetres × 100. The origin is the negative physical offset, so logical 0 lies at the
    // paper's corner: with an offset of 100 pixels, logical 0 maps to device -100.
    Setup(POINT{caps.HorzRes, caps.VertRes}, POINT{caps.HorzSizeMM * 100, caps.VertSizeMM * 100}, false,
          POINT{-caps.PhysicalOffsetX, -caps.PhysicalOffsetY});
}

POINT THiMetric::PixelsPerInch() const
{
    // One inch of logical units, converted as a size, gives the pixels per inch.
    return LPtoDPSize(POINT{2540, 2540});
}

int PointsToHiMetric(float points)
{
    // 12 points give 12 × 2540/72 = 423.33, which rounds to 423.
    return RoundExtended(static_cast<long double>(points) * (2540.0L / 72.0L));
}

int InchesToHiMetric(float inches)
{
    return RoundExtended(static_cast<long double>(inches) * 2540.0L);
}

int MMToHiMetric(float mm)
{
    // 0.125 mm gives 12.5, which rounds to the even 12.
    return RoundExtended(static_cast<long double>(mm) * 100.0L);
}

float HiMetricToInches(int n)
{
    return static_cast<float>(static_cast<long double>(n) / 2540.0L);
}

float HiMetricToMM(int n)
{
    return static_cast<float>(static_cast<long double>(n) / 100.0L);
}
