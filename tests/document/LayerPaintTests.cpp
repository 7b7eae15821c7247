/*
 * Paints layer elements onto white canvases and paper buffers and reads the pixels back to check
 * where ink lands and which colour it has. NewCanvas gives a white buffer whose map mode is set by
 * DPI. Rgb, InkBands and InkOutside inspect that buffer with the alpha byte masked off. Painting
 * goes through a whole page, a single element, or Print with its own HiMetric map mode, so screen
 * and paper output are both covered, up to elements millions of device pixels wide. The layout
 * tests check how TLayerText breaks and places lines, that its breaks hold at several resolutions,
 * and that drawing a line whole matches drawing it character by character.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LayerTestSupport.h"

namespace {

// A canvas whose map mode puts 10 logical units in a pixel, its buffer filled white.
TOwned<TLayerCanvas> NewCanvas(int width, int height, int dpi = 254)
{
    TOwned<TLayerCanvas> canvas(New<TLayerCanvas>());
    canvas->Resize(width, height);
    canvas->GetMapMode()->SetDPI(POINT{dpi, dpi});
    // Filling the whole buffer and making all of it the update rectangle starts every pixel white,
    // so any non-white pixel afterwards was painted.
    canvas->GetMainBuffer()->FillRect(0, 0, width, height, 0xFFFFFFFF);
    canvas->SetUpdateRect(RECT{0, 0, width, height});
    return canvas;
}

uint32_t Rgb(const TLayerCanvas& canvas, int x, int y)
{
    // Masking with 0xFFFFFF drops the top byte, so results compare as 0xRRGGBB whatever alpha the
    // buffer holds.
    return *canvas.GetMainBuffer()->PixelPtr(x, y) & 0xFFFFFF;
}

bool IsInk(uint32_t rgb)
{
    // Only pure white counts as blank, so antialiased grey edges count as ink too.
    return rgb != 0xFFFFFF;
}

// The rows that hold ink, as bands of consecutive rows.
int InkBands(const TLayerCanvas& canvas)
{
    TLayerBuffer* buffer = canvas.GetMainBuffer();
    int bands = 0;
    bool previous = false;
    // A band starts at each inked row whose row above had none, and the inner loop stops at a
    // row's first inked pixel; three lines separated by blank leading give three bands.
    for (int y = 0; y < buffer->GetHeight(); ++y) {
        bool ink = false;
        for (int x = 0; x < buffer->GetWidth() && !ink; ++x)
            ink = IsInk(Rgb(canvas, x, y));
        if (ink && !previous)
            ++bands;
        previous = ink;
    }
    return bands;
}

bool InkOutside(const TLayerCanvas& canvas, const RECT& r)
{
    TLayerBuffer* buffer = canvas.GetMainBuffer();
    // An empty rectangle such as 0,0,0,0 makes every pixel count as outside, so the call then asks
    // whether anything was drawn at all.
    for (int y = 0; y < buffer->GetHeight(); ++y)
        for (int x = 0; x < buffer->GetWidth(); ++x)
            if ((x < r.left || x >= r.right || y < r.top || y >= r.bottom) && IsInk(Rgb(canvas, x, y)))
                return true;
    return false;
}

TEST(LayerPainting, AlphaRectangleBlendsOnlyInTheUpdateArea)
{
    auto page = NewPage();
    // Bounds are left, top, width and height in logical units: at 10 units a pixel, 100..500
    // covers pixels 10 through 49, which is why pixel 9 is white, 10 is blended and 50 is white.
    auto* rect = AddElement<TLayerRect>(page.get(), 100, 100, 400, 400);
    rect->SetColor(clRed);
    rect->SetAlpha(128);
    auto canvas = NewCanvas(60, 60);
    // Only columns 0..29 are repainted, so the part of the rectangle from column 30 on stays
    // white, which the check at column 35 relies on.
    page->Paint(canvas.get(), RECT{0, 0, 30, 60});
    uint32_t inside = Rgb(*canvas, 20, 20);
    EXPECT_EQ(0xFFu, (inside >> 16) & 0xFF);
    // Red at alpha 128 over white keeps red at 255 and brings green and blue to about 255 × (255 −
    // 128) / 255 = 127; the tolerance of 1 allows either rounding.
    EXPECT_NEAR(127, static_cast<int>((inside >> 8) & 0xFF), 1);
    EXPECT_NEAR(127, static_cast<int>(inside & 0xFF), 1);
    EXPECT_EQ(0xFFFFFFu, Rgb(*canvas, 9, 20));
    EXPECT_EQ(inside, Rgb(*canvas, 10, 10));
    EXPECT_EQ(0xFFFFFFu, Rgb(*canvas, 50, 20));  // right edge lies outside
    EXPECT_EQ(0xFFFFFFu, Rgb(*canvas, 35, 20));  // outside the update rectangle

    rect->SetVisible(false);
    // A fresh white canvas makes sure that any ink at 20,20 could only come from this second
    // paint.
    canvas = NewCanvas(60, 60);
    page->Paint(canvas.get(), RECT{0, 0, 60, 60});
    EXPECT_EQ(0xFFFFFFu, Rgb(*canvas, 20, 20));
}

TEST(LayerPainting, FrameFillsOnlyItsBand)
{
    auto page = NewPage();
    auto* frame = AddElement<TLayerFrame>(page.get(), 0, 0, 500, 500);
    frame->SetColor(clBlue);
    // An inner rectangle equal to the bounds leaves a band of zero width, so nothing at all may be
    // drawn.
    frame->SetInnerRect(frame->GetBounds());
    auto canvas = NewCanvas(60, 60);
    page->Paint(canvas.get(), RECT{0, 0, 60, 60});
    EXPECT_FALSE(InkOutside(*canvas, RECT{0, 0, 0, 0}));

    // Inner 100..400 leaves bands 10 units thick, pixels 0..9 and 40..49: 5 and 45 fall in bands,
    // 25 in the hole, and 55 lies past the frame's edge at pixel 50.
    frame->SetInnerRect(RECT{100, 100, 400, 400});
    page->Paint(canvas.get(), RECT{0, 0, 60, 60});
    EXPECT_EQ(0x0000FFu, Rgb(*canvas, 5, 25));   // left band (blue is 0000FF in ARGB order)
    EXPECT_EQ(0x0000FFu, Rgb(*canvas, 45, 25));  // right band
    EXPECT_EQ(0x0000FFu, Rgb(*canvas, 25, 45));  // bottom band
    EXPECT_EQ(0xFFFFFFu, Rgb(*canvas, 25, 25));  // inside
    EXPECT_EQ(0xFFFFFFu, Rgb(*canvas, 55, 25));  // outside
}

TEST(LayerPainting, EllipseTakesItsColourForOutlineAndFill)
{
    auto page = NewPage();
    auto* ellipse = AddElement<TLayerEllipse>(page.get(), 0, 0, 400, 400);
    // One SetColor sets both the pen and the brush, so the outline and the interior share one
    // colour below.
    ellipse->SetColor(clGreen);
    EXPECT_EQ(clGreen, ellipse->GetPen()->GetColor());
    EXPECT_EQ(clGreen, ellipse->GetBrush()->GetColor());
    auto canvas = NewCanvas(60, 60);
    page->Paint(canvas.get(), RECT{0, 0, 60, 60});
    // The 400-unit ellipse spans pixels 0..39: its interior includes 20,20, its outline touches
    // row 0 at column 20, and the corner pixel 1,1 lies outside the curve.
    EXPECT_EQ(0x008000u, Rgb(*canvas, 20, 20));
    EXPECT_EQ(0x008000u, Rgb(*canvas, 20, 0));  // the outline at the top
    EXPECT_EQ(0xFFFFFFu, Rgb(*canvas, 1, 1));   // outside the curve
    EXPECT_FALSE(InkOutside(*canvas, RECT{0, 0, 40, 40}));

    // On paper through a print map mode: the same shape at another resolution.
    TLayerBuffer paper;
    paper.SetSize(120, 120);
    paper.FillRect(0, 0, 120, 120, 0xFFFFFFFF);
    THiMetric printMode;
    // At 508 dpi a pixel is 2540 / 508 = 5 logical units, so the same ellipse spans about 80
    // pixels: 40,40 is its centre and 100,100 lies beyond it.
    printMode.SetDPI(POINT{508, 508});
    ellipse->Print(paper.GetHandle(), printMode);
    EXPECT_EQ(0x008000u, *paper.PixelPtr(40, 40) & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, *paper.PixelPtr(100, 100) & 0xFFFFFF);
}

// Elements far larger than the page (791,003 mm across, a font of 1,220 points) at 100 % and
// 500 %: what the view shows of them is drawn, with the device coordinates of millions of pixels
// that this takes, and the rest is left out instead of being walked.
TEST(LayerPainting, ElementsFarLargerThanThePageDrawWhatTheViewShows)
{
    // 79,100,300 units at 2540 an inch is about 31,142 inches, roughly 3 million device pixels at
    // 96 dpi and 15 million at 480, still within int range.
    constexpr int Huge = 79100300;
    auto page = NewPage();
    auto* rect = AddElement<TLayerRect>(page.get(), 1000, 1000, Huge, Huge);
    rect->SetColor(clRed);
    auto* ellipse = AddElement<TLayerEllipse>(page.get(), 1000, 1000, Huge, Huge);
    ellipse->SetColor(clBlue);
    auto* text = New<TLayerText>(page.get());
    TOwned<TFont> font(New<TFont>());
    font->SetName("Arial");
    // 1220 points is 1220 / 72 × 2540 ≈ 43,000 logical units, hence the check that the autosized
    // height exceeds 40000.
    font->SetSize(1220);
    text->SetAutoSize(true);
    text->SetFont(font.get());
    text->SetText("I");
    ASSERT_GT(text->GetHeight(), 40000);

    struct TView {
        int Dpi;
        double Down;    // where the view's middle row lies, from the element's top to its bottom
    };
    // The canvas with the element's horizontal middle and the given height in its middle.
    auto look = [](TLayerElement* element, TView view) {
        auto canvas = NewCanvas(200, 200, view.Dpi);
        RECT b = element->GetBounds();
        // The sum and the product are done in 64 bits, so the midpoint and the chosen row cannot
        // overflow int on the way.
        POINT at{static_cast<int>((int64_t{b.left} + b.right) / 2),
                 static_cast<int>(b.top + (int64_t{b.bottom} - b.top) * view.Down)};
        POINT d = canvas->GetMapMode()->LPtoDP(at);
        // Shifting the origin makes the chosen logical point land on device pixel 100,100, the
        // centre of the 200 × 200 canvas.
        canvas->GetMapMode()->SetOrigin(POINT{100 - d.x, 100 - d.y});
        // The element is painted alone with the full update rectangle, so the whole window must
        // come from an element whose device extent is millions of pixels.
        element->Paint(canvas.get(), RECT{0, 0, 200, 200});
        return canvas;
    };
    // Counts non-white pixels; a fully covered 200 × 200 canvas gives 40000.
    auto inked = [](const TLayerCanvas& canvas) {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                n += IsInk(Rgb(canvas, x, y)) ? 1 : 0;
        return n;
    };
    for (int dpi : {96, 480}) {
        SCOPED_TRACE(dpi);
        // In the middle, each fills the view; at the top edge, the half below it.
        EXPECT_EQ(inked(*look(rect, TView{dpi, 0.5})), 40000);
        EXPECT_EQ(inked(*look(ellipse, TView{dpi, 0.5})), 40000);
        EXPECT_EQ(Rgb(*look(ellipse, TView{dpi, 0.5}), 100, 100), 0x0000FFu);
        EXPECT_EQ(inked(*look(rect, TView{dpi, 0.0})), 20000);
        // With a radius of millions of pixels, the ellipse's top is almost flat across 200
        // columns, so a tolerance of one row, 200 pixels, suffices.
        EXPECT_NEAR(inked(*look(ellipse, TView{dpi, 0.0})), 20000, 200);
        EXPECT_TRUE(IsInk(Rgb(*look(text, TView{dpi, 0.5}), 100, 100)));
    }

    // On paper: the part of the ellipse that falls on the sheet.
    TLayerBuffer paper;
    paper.SetSize(120, 120);
    paper.FillRect(0, 0, 120, 120, 0xFFFFFFFF);
    THiMetric printMode;
    printMode.SetDPI(POINT{600, 600});
    // The ellipse's centre is converted at 600 dpi and the origin moved to put it at 60,60, so
    // both corners of the 120-pixel sheet lie inside the fill.
    POINT centre = printMode.LPtoDP(POINT{1000 + Huge / 2, 1000 + Huge / 2});
    printMode.SetOrigin(POINT{60 - centre.x, 60 - centre.y});
    ellipse->Print(paper.GetHandle(), printMode);
    EXPECT_EQ(*paper.PixelPtr(0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(*paper.PixelPtr(119, 119) & 0xFFFFFF, 0x0000FFu);
}

TEST(LayerPainting, RectanglePrintsOpaque)
{
    auto page = NewPage();
    // At 254 dpi the 200-unit square covers pixels 10..29, so 15,15 is inside and 30,15 just
    // outside.
    auto* rect = AddElement<TLayerRect>(page.get(), 100, 100, 200, 200);
    rect->SetColor(clRed);
    rect->SetAlpha(128);
    TLayerBuffer paper;
    paper.SetSize(40, 40);
    paper.FillRect(0, 0, 40, 40, 0xFFFFFFFF);
    THiMetric printMode;
    printMode.SetDPI(POINT{254, 254});
    // Printing does not apply the alpha of 128: the pixel checked below is pure red, not the pale
    // blend that painting gives.
    page->Print(paper.GetHandle(), printMode, {});
    EXPECT_EQ(0xFF0000u, *paper.PixelPtr(15, 15) & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, *paper.PixelPtr(30, 15) & 0xFFFFFF);
}

// Text layout.

TLayerText* AddText(TLayerComposition* page, const std::string& text, int width, int height = 5000)
{
    // The element sits at 0,0 with the given width; a default height of 5000 leaves room for
    // several wrapped lines of the 12-point font.
    auto* element = AddElement<TLayerText>(page, 0, 0, width, height);
    TOwned<TFont> font(New<TFont>());
    font->SetName("Arial");
    font->SetSize(12);
    font->SetColor(clBlack);
    element->SetFont(font.get());
    element->SetText(text);
    return element;
}

int WidthOf(TLayerComposition* page, const std::string& text)
{
    auto* probe = AddText(page, text, 100);
    probe->SetAutoSize(true);
    // With AutoSize the element's width follows its one unwrapped line, so after Remeasure
    // GetWidth is the text's measured width.
    probe->Remeasure();
    int width = probe->GetWidth();
    // Freeing the probe takes it off the page again, so measuring leaves no extra element behind.
    probe->Free();
    return width;
}

using Lines = std::vector<std::string>;

TEST(LayerTextLayout, BreaksAtSpacesToFitTheWidth)
{
    auto page = NewPage();
    int aaa = WidthOf(page.get(), "aaa");
    ASSERT_GT(aaa, 0);
    // A width of exactly aaa fits "aaa" but not "aaa b", so the line breaks at the space.
    auto* text = AddText(page.get(), "aaa bbb", aaa);
    EXPECT_EQ((Lines{"aaa", "bbb"}), text->GetLines());
    // Two spaces count twice on a line and vanish at a break.
    text->SetText("aaa  bbb");
    EXPECT_EQ((Lines{"aaa", "bbb"}), text->GetLines());
    text->SetWidth(aaa * 10);
    // Ten times the width fits the whole text, and both spaces stay inside the line.
    EXPECT_EQ((Lines{"aaa  bbb"}), text->GetLines());
    // A word wider than the element stands alone; leading spaces stay.
    text->SetWidth(aaa);
    text->SetText("a verylongword b");
    // "verylongword" is wider than the element yet goes on a line of its own rather than being
    // split.
    EXPECT_EQ((Lines{"a", "verylongword", "b"}), text->GetLines());
    text->SetWidth(aaa * 10);
    text->SetText("  aaa");
    EXPECT_EQ((Lines{"  aaa"}), text->GetLines());
    text->SetText("a\rb\nc\r\nd\n");
    // CR, LF and CR LF each end one line, and a trailing break gives a final empty line.
    EXPECT_EQ((Lines{"a", "b", "c", "d", ""}), text->GetLines());
}

TEST(LayerTextLayout, CentredAndRightLinesUseTheMeasuredLineWidth)
{
    auto page = NewPage();
    int aaa = WidthOf(page.get(), "aaa");
    // The element is 1001 units wider than the text: centring puts the first character at 1001 / 2
    // = 500 after integer division, right alignment at the full 1001.
    auto* text = AddText(page.get(), "aaa", aaa + 1001);
    text->SetFormat(DT_WORDBREAK | DT_CENTER);
    EXPECT_EQ(500, text->GetCharOffsets(0)[0]);
    text->SetFormat(DT_WORDBREAK | DT_RIGHT);
    EXPECT_EQ(1001, text->GetCharOffsets(0)[0]);
    text->SetFormat(DT_WORDBREAK);
    // Left-aligned, there is one offset per character of "aaa", starting at 0 and increasing.
    std::vector<int> offsets = text->GetCharOffsets(0);
    ASSERT_EQ(3u, offsets.size());
    EXPECT_EQ(0, offsets[0]);
    EXPECT_LT(offsets[1], offsets[2]);
}

TEST(LayerTextLayout, AutoSizeMeasuresOneLineAndNeverWraps)
{
    auto page = NewPage();
    // AutoSize is on before any text is set, so the width follows the text instead of wrapping at
    // 100 units.
    auto* text = AddText(page.get(), "", 100);
    text->SetAutoSize(true);
    text->SetText("Holiday at the lake, summer");
    EXPECT_EQ((Lines{"Holiday at the lake, summer"}), text->GetLines());
    int oneLine = text->GetWidth();
    int height = text->GetHeight();
    // 12 points is about 423 logical units, so one line's height falls between 300 and 600.
    EXPECT_GT(height, 300);
    EXPECT_LT(height, 600);
    // A line break counts as characters of the one line.
    text->SetText("Holiday at the lake,\r\nsummer");
    // The CR LF stays inside the one line: the height does not grow, and the width exceeds that of
    // the part before the break.
    EXPECT_EQ(height, text->GetHeight());
    EXPECT_GT(text->GetWidth(), WidthOf(page.get(), "Holiday at the lake,"));
    EXPECT_NE(oneLine, 0);
}

TEST(LayerTextLayout, SameBreaksAndPlacesAt100And200PercentAnd600Dpi)
{
    auto page = NewPage();
    auto* text = AddText(page.get(), "The quick brown fox jumps over the lazy dog and runs away", 4000, 3000);
    // Moved 100 units in from the corner so the text lies wholly inside the canvas at every
    // resolution.
    text->SetLeft(100);
    text->SetTop(100);
    Lines lines = text->GetLines();
    ASSERT_GE(lines.size(), 3u);
    int fontSize = text->GetFont()->GetSize();

    int bands[3];
    const int dpis[3] = {96, 192, 600};
    for (int i = 0; i < 3; ++i) {
        int dpi = dpis[i];
        // MulDiv rounds 4400 units to 166 pixels at 96 dpi, 333 at 192 and 1039 at 600, enough to
        // hold the text's right edge at 4100.
        int side = MulDiv(4400, dpi, 2540);
        auto canvas = NewCanvas(side, side, dpi);
        page->Paint(canvas.get(), RECT{0, 0, side, side});
        EXPECT_EQ(lines, text->GetLines());
        RECT device = canvas->GetMapMode()->LPtoDPRect(text->GetBounds());
        EXPECT_FALSE(InkOutside(*canvas, device)) << dpi;
        // Each line of text makes one band of inked rows, so equal band counts show the same lines
        // drawn at every scale.
        bands[i] = InkBands(*canvas);
    }
    EXPECT_EQ(static_cast<int>(lines.size()), bands[0]);
    EXPECT_EQ(bands[0], bands[1]);
    EXPECT_EQ(bands[0], bands[2]);
    // Painting at three resolutions must leave the font's size as it was.
    EXPECT_EQ(fontSize, text->GetFont()->GetSize());
}

// Draws the laid-out text one character at a time, each at its own place: the output that the
// line-at-a-time drawing must match pixel for pixel.
void DrawCharByChar(TLayerText* text, TLayerCanvas* canvas)
{
    const TMapMode& mapMode = *canvas->GetMapMode();
    HDC dc = canvas->GetMainBuffer()->GetHandle();
    // The line pitch is measured with a font of lh units on a screen-compatible DC, so its metrics
    // come out in the same units as lh.
    int lh = PointsToHiMetric(static_cast<float>(text->GetFont()->GetSize()));
    LOGFONTA lf = text->GetFont()->GetLogFont();
    lf.lfHeight = lh;
    HFONT logical = CreateFontIndirectA(&lf);
    HDC reference = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(reference, logical);
    TEXTMETRICA tm{};
    GetTextMetricsA(reference, &tm);
    SelectObject(reference, old);
    DeleteDC(reference);
    DeleteObject(logical);

    // The drawing font is the same face at the device height LPtoDPY gives for lh.
    lf.lfHeight = mapMode.LPtoDPY(lh, 1.5);
    HFONT device = CreateFontIndirectA(&lf);
    old = SelectObject(dc, device);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    // Each character is clipped to the element's bounds in device pixels.
    RECT clip = mapMode.LPtoDPRect(text->GetBounds());
    // Viewport extent over window extent is the factor that turns logical offsets into pixels.
    double ratio = static_cast<double>(mapMode.GetViewportExt().x) / mapMode.GetWindowExt().x;
    Lines lines = text->GetLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<int> offsets = text->GetCharOffsets(static_cast<int>(i));
        // Each line starts at the element's left, one pitch of tmHeight plus tmExternalLeading
        // below the line before, converted to device pixels together.
        POINT d = mapMode.LPtoDP(POINT{text->GetLeft(), text->GetTop() + static_cast<int>(i) * (tm.tmHeight + tm.tmExternalLeading)});
        for (size_t k = 0; k < lines[i].size(); ++k) {
            // Adding 0.1 before truncating keeps a product such as 12.9999 from dropping to 12;
            // the first character sits exactly at the line start.
            int x = d.x + (k == 0 ? 0 : static_cast<int>(std::trunc(offsets[k] * ratio + 0.1)));
            ExtTextOutA(dc, x, d.y, ETO_CLIPPED, &clip, &lines[i][k], 1, nullptr);
        }
    }
    SelectObject(dc, old);
    DeleteObject(device);
}

TEST(LayerTextLayout, LineAtATimeDrawsTheSamePixelsAsCharacterByCharacter)
{
    auto page = NewPage();
    auto* text = AddText(page.get(), "Pictures of the summer by the lake, with the whole family", 5000, 2000);
    // The block moves to 300,200 so that its text lies inside the canvas.
    text->SetBounds(300, 200, 5000, 2000);
    for (int dpi : {96, 150, 300}) {
        // 5600 units reaches past the text's right edge at 5300: 212 pixels at 96 dpi.
        int side = MulDiv(5600, dpi, 2540);
        auto lineWise = NewCanvas(side, side, dpi);
        auto charWise = NewCanvas(side, side, dpi);
        page->Paint(lineWise.get(), RECT{0, 0, side, side});
        DrawCharByChar(text, charWise.get());
        int differences = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                differences += Rgb(*lineWise, x, y) != Rgb(*charWise, x, y);
        // Every pixel must match, not just the amount of ink, and the band check makes sure the
        // text really wrapped.
        EXPECT_EQ(0, differences) << dpi;
        EXPECT_GT(InkBands(*lineWise), 1);
    }
}

TEST(LayerTextLayout, EmptyTextDrawsAndPrintsNothing)
{
    auto page = NewPage();
    auto* text = AddText(page.get(), "", 2000, 2000);
    auto canvas = NewCanvas(40, 40);
    page->Paint(canvas.get(), RECT{0, 0, 40, 40});
    // Print draws into the canvas's own buffer through the canvas's map mode, so both paths add to
    // the same pixels.
    text->Print(canvas->GetMainBuffer()->GetHandle(), *canvas->GetMapMode());
    // The empty rectangle makes every pixel count, so this asks whether anything was drawn at all.
    EXPECT_FALSE(InkOutside(*canvas, RECT{0, 0, 0, 0}));
}

TEST(LayerTextLayout, PrintsClippedToItsBoundsAt600Dpi)
{
    auto page = NewPage();
    auto* text = AddText(page.get(), "A single verylongwordthatcannotfitanywhere", 800, 300);
    text->SetBounds(100, 100, 800, 300);
    TLayerBuffer paper;
    paper.SetSize(250, 250);
    paper.FillRect(0, 0, 250, 250, 0xFFFFFFFF);
    THiMetric printMode;
    printMode.SetDPI(POINT{600, 600});
    // The long word cannot fit 800 units and runs past the right edge, so any ink outside the
    // bounds in device pixels would show that printing did not clip.
    text->Print(paper.GetHandle(), printMode);
    RECT device = printMode.LPtoDPRect(text->GetBounds());
    bool inside = false;
    bool outside = false;
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 250; ++x) {
            bool ink = (*paper.PixelPtr(x, y) & 0xFFFFFF) != 0xFFFFFF;
            bool in = x >= device.left && x < device.right && y >= device.top && y < device.bottom;
            (in ? inside : outside) |= ink;
        }
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);
}

TEST(LayerTextLayout, TextFormatAndFontChangesReplaceTheElement)
{
    auto page = NewPage();
    auto* text = AddText(page.get(), "x", 2000, 2000);
    // Reset empties page->Changed, so only changes made after it are seen.
    page->Reset();
    text->SetText("y");
    EXPECT_FALSE(page->Changed.empty());
    text->SetAutoSize(true);
    text->Remeasure();
    page->Reset();
    TOwned<TFont> font(New<TFont>());
    font->SetName("Arial");
    font->SetSize(40);
    int before = text->GetHeight();
    text->SetFont(font.get());
    // A 40-point font in place of the 12-point one more than doubles an autosized element's
    // height.
    EXPECT_GT(text->GetHeight(), before * 2);
    EXPECT_FALSE(page->Changed.empty());
}

}  // namespace
