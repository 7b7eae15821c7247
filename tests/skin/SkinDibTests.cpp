/*
 * Checks the 32-bit pixel layer against expectations written out by hand: pixel and run blending
 * with the alpha tables, resizing and assignment, overlapping and clipped copies, resampling in
 * both directions, drawing into device contexts, pattern glyphs, colour effects and the return of
 * GDI handles. Most cases build DIBs with MakeDIB, from a fill colour or a pixel vector, and read
 * them back with PixelAt or PixelsOf, so each expectation is a plain uint32_t comparison with
 * alpha in the top byte. ReferenceBlend restates the blend formula separately and is the oracle
 * for BlendPixel, BlendRunMaster and DIBBlend. Results drawn through a DC are compared by colour
 * only, after GdiFlush.
 */
#include "PngTestFiles.h"
#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "skin/SkinColorEffects.h"
#include "skin/SkinDib.h"
#include "skin/SkinPngBitmap.h"

namespace {

// One channel of S over D as the blend is defined: weight a + (a >> 7) of 256, rounded.
uint32_t ReferenceBlend(uint32_t s, uint32_t d)
{
    // Alpha sits in the top byte; the three lower bytes are the colour channels blended below.
    const uint32_t a = s >> 24;
    // Both early returns give exact results with no rounding, which the two single checks after
    // the sweep rely on.
    if (a == 0)
        return d;
    if (a == 255)
        return s;
    // w stretches 0..255 onto a weight out of 256, so the two sides of a pixel sum to exactly 256.
    // For example, a = 127 gives w = 127, and a = 128 gives w = 129.
    const uint32_t w = a + (a >> 7);
    uint32_t r = 0;
    // Only shifts 0, 8 and 16 are mixed, so a blended result always has alpha 0. Worked example: a
    // channel of 255 over 0 with w = 129 gives (255·129 + 127) >> 8 = 33022 >> 8 = 128.
    for (int shift = 0; shift < 24; shift += 8)
        r |= ((((s >> shift) & 0xFF) * w + ((d >> shift) & 0xFF) * (256 - w) + 127) >> 8) << shift;
    return r;
}

} // namespace

// The alphas straddle the a >> 7 step (127 and 128) and sit next to both ends (1 and 254). Each is
// tried with black, white and a mixed colour over destinations that carry their own alpha, and the
// reference ignores that alpha.
TEST(SkinBlend, EveryAlphaEdgeMatchesTheDefinition)
{
    const uint32_t dests[] = {0x00000000, 0xFFFFFFFF, 0x12345678, 0x80FF00FF};
    for (uint32_t a : {0u, 1u, 127u, 128u, 254u, 255u})
        for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0x89ABCDu})
            for (uint32_t d : dests) {
                // Builds the source from the alpha and a 24-bit colour, so every alpha value meets
                // every colour.
                const uint32_t s = (a << 24) | colour;
                SCOPED_TRACE(testing::Message() << std::hex << s << " over " << d);
                EXPECT_EQ(BlendPixel(s, d), ReferenceBlend(s, d));
            }
    EXPECT_EQ(BlendPixel(0x00ABCDEF, 0x11223344), 0x11223344u) << "alpha 0 leaves the destination";
    EXPECT_EQ(BlendPixel(0xFFABCDEF, 0x11223344), 0xFFABCDEFu) << "alpha 255 replaces it exactly";
    // The mixed pixel loses the destination's 0xFF alpha as well, because only the colour bytes
    // are recombined.
    EXPECT_EQ(BlendPixel(0x80FFFFFF, 0xFF000000) >> 24, 0u) << "a mixed pixel has alpha 0";
}

TEST(SkinBlend, RunsAndMasterAlphaAgreeWithSinglePixels)
{
    // Repeated neighbours exercise the reuse of the previous result, the first pixel included.
    std::vector<uint32_t> source = RandomPixels(200, 7);
    // Every third index copies an earlier pixel, so equal source values recur throughout the run
    // rather than only at random.
    for (size_t i = 0; i < source.size(); i += 3)
        source[i] = source[i / 2];
    // A fully transparent first pixel must leave dest[0] unchanged, even though no earlier result
    // exists for it.
    source[0] = 0;
    const std::vector<uint32_t> dest = RandomPixels(200, 11);
    // A master of 0 must leave the whole destination as it was. Any other master first scales each
    // source alpha through AlphaMul, then blends like a single pixel.
    for (int master : {0, 1, 128, 254, 255}) {
        SCOPED_TRACE(master);
        std::vector<uint32_t> run = dest;
        BlendRunMaster(source.data(), run.data(), int(run.size()), uint8_t(master));
        for (size_t i = 0; i < run.size(); ++i) {
            uint32_t s = source[i];
            if (master == 0) {
                EXPECT_EQ(run[i], dest[i]);
                continue;
            }
            // AlphaMul already returns its product shifted into the top byte (see AlphaTables), so
            // it is ORed straight onto the 24-bit colour.
            s = (s & 0xFFFFFF) | AlphaMul(uint8_t(master), uint8_t(s >> 24));
            // ASSERT stops at the first wrong pixel instead of reporting up to 200 failures.
            ASSERT_EQ(run[i], ReferenceBlend(s, dest[i])) << i;
        }
    }
}

TEST(SkinBlend, AlphaTables)
{
    EXPECT_EQ(AlphaMul(255, 200), 200u << 24);
    EXPECT_EQ(AlphaMul(0, 200), 0u);
    EXPECT_EQ(AlphaMul(128, 255), 128u << 24);
    EXPECT_EQ(AlphaMul(128, 1), 1u << 24) << "0.502 rounds up";
    EXPECT_EQ(AlphaDiv(0, 0), 127);
    EXPECT_EQ(AlphaDiv(200, 100), 128);
    EXPECT_EQ(AlphaDiv(100, 100), 255);
    EXPECT_EQ(AlphaDiv(100, 150), 255);
}

// SetSize with its third argument true keeps the overlapping pixels and zero-fills the area that
// is new.
TEST(SkinDib, SizingKeepsWhatOverlaps)
{
    TDIBPtr dib = MakeDIB(4, 3, RandomPixels(12, 3));
    const std::vector<uint32_t> before = PixelsOf(dib.get());
    // Going from 4×3 to 6×2 keeps columns 0..3 of rows 0..1, adds zeroed columns 4 and 5, and
    // drops row 2.
    dib->SetSize(6, 2, true);
    ASSERT_TRUE(dib->HasBits());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(PixelAt(dib.get(), x, y), x < 4 ? before[size_t(y) * 4 + size_t(x)] : 0u) << x << "," << y;
    dib->SetSize(3, 5, true);
    // Pixel (2,1) lies inside every size used so far, so it still holds before[1·4 + 2] =
    // before[6]. Row 4 did not exist at height 2 and is 0.
    EXPECT_EQ(PixelAt(dib.get(), 2, 1), before[6]);
    EXPECT_EQ(PixelAt(dib.get(), 2, 4), 0u);
    // A zero side frees the bits and the DC but keeps the other dimension, and the clip rectangle
    // collapses to empty.
    dib->SetSize(0, 5);
    EXPECT_FALSE(dib->HasBits());
    EXPECT_EQ(dib->GetDC(), nullptr);
    EXPECT_EQ(dib->GetHeight(), 5) << "a side stays known while the other is 0";
    EXPECT_TRUE(IsRectEmpty(&dib->GetClipRect()));
    // Giving both sides a size again resets the clip to the whole image, 2×5.
    dib->SetSize(2, 5);
    EXPECT_EQ(dib->GetClipRect().right, 2);
    EXPECT_EQ(dib->GetClipRect().bottom, 5);

    TDIBPtr copy(New<TDIB32>());
    // Assign copies pixel content, so the two images read back equal. Assigning nullptr empties
    // the copy.
    copy->Assign(dib.get());
    EXPECT_EQ(PixelsOf(copy.get()), PixelsOf(dib.get()));
    copy->Assign(nullptr);
    EXPECT_FALSE(copy->HasBits());
}

// The source rectangle {3,3,9,7} is 6×4. It is shifted by 2 columns per dx and 3 rows per dy, so
// the source and destination overlap in all eight directions. The expected image is built from the
// untouched start, as a copy through a buffer would behave.
TEST(SkinDib, OverlappingCopiesInEveryDirectionMatchACopyThroughABuffer)
{
    const std::vector<uint32_t> start = RandomPixels(12 * 10, 5);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // A zero shift would be a copy onto itself and is skipped.
            if (!dx && !dy)
                continue;
            SCOPED_TRACE(testing::Message() << dx << "," << dy);
            TDIBPtr dib = MakeDIB(12, 10, start);
            const RECT source{3, 3, 9, 7};
            DIBCopy(dib.get(), source.left + dx * 2, source.top + dy * 3, dib.get(), source);
            std::vector<uint32_t> expected = start;
            for (int y = source.top; y < source.bottom; ++y)
                for (int x = source.left; x < source.right; ++x)
                    expected[size_t(y + dy * 3) * 12 + size_t(x + dx * 2)] = start[size_t(y) * 12 + size_t(x)];
            EXPECT_EQ(PixelsOf(dib.get()), expected);
        }
}

TEST(SkinDib, TransfersClipToBothImages)
{
    TDIBPtr source = MakeDIB(4, 4, 0xFF112233);
    TDIBPtr dest = MakeDIB(5, 5, 0xFF000000);
    // Without this clip, column 0 would also receive source x 2.
    dest->SetClipRect(RECT{1, 1, 5, 5});
    // The source spans destination x −2..1 and y 3..6, so clipping to the 5×5 image and to the
    // clip rectangle leaves only x 1 and y 3..4.
    DIBCopy(dest.get(), -2, 3, source.get(), RECT{0, 0, 4, 4});
    // Only columns 1 (source x 3) and rows 3..4 (source y 0..1) land inside the clip.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(PixelAt(dest.get(), x, y), x == 1 && y >= 3 ? 0xFF112233u : 0xFF000000u) << x << "," << y;
    // Blending honours the source's clip rectangle too.
    TDIBPtr over = MakeDIB(4, 4, 0x80FFFFFF);
    // The rectangle passed to DIBBlend below covers the whole 4×4 source, so only this clip limits
    // the blend to pixel (0,0).
    over->SetClipRect(RECT{0, 0, 1, 1});
    TDIBPtr target = MakeDIB(4, 4, 0xFF000000);
    DIBBlend(target.get(), 0, 0, over.get(), RECT{0, 0, 4, 4});
    EXPECT_EQ(PixelAt(target.get(), 0, 0), ReferenceBlend(0x80FFFFFF, 0xFF000000));
    EXPECT_EQ(PixelAt(target.get(), 1, 0), 0xFF000000u);
    // A null destination raises EDIB32Error instead of being ignored.
    EXPECT_THROW(DIBCopy(nullptr, 0, 0, source.get(), RECT{0, 0, 1, 1}), EDIB32Error);
}

// A uniform colour with alpha 0x7F must come out bit for bit at any scale, so the weights of every
// output pixel must sum exactly. The cases cover reduction, enlargement, 100→1, 1→50×9, ratios
// near 1 (16 to 15 and 17) and the identity.
TEST(SkinResample, UniformImagesStayExactInBothDirections)
{
    const struct {
        int SourceW, SourceH, DestW, DestH;
    } cases[] = {{7, 5, 3, 2}, {3, 2, 7, 5}, {100, 1, 1, 1}, {1, 1, 50, 9}, {16, 16, 15, 17}, {5, 5, 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.SourceW << "x" << c.SourceH << " -> " << c.DestW << "x" << c.DestH);
        TDIBPtr source = MakeDIB(c.SourceW, c.SourceH, 0x7F3C9AFF);
        TDIBPtr dest = MakeDIB(c.DestW, c.DestH);
        DIBResample(dest.get(), RECT{0, 0, c.DestW, c.DestH}, source.get(), RECT{0, 0, c.SourceW, c.SourceH});
        const std::vector<uint32_t> pixels = PixelsOf(dest.get());
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0x7F3C9AFF; }));
    }
}

TEST(SkinResample, ReductionAveragesAndAxesStaySeparate)
{
    // 4 x 4 down to 1 x 1 is the mean of all pixels.
    std::vector<uint32_t> sixteen(16);
    // Pixel i has green i·16 and blue i, with alpha 0. The means are 120 and 7.5, and the blue
    // mean rounds up to 8.
    for (size_t i = 0; i < 16; ++i)
        sixteen[i] = uint32_t(i * 16) << 8 | uint32_t(i);
    TDIBPtr source = MakeDIB(4, 4, sixteen);
    TDIBPtr one = MakeDIB(1, 1);
    DIBResample(one.get(), RECT{0, 0, 1, 1}, source.get(), RECT{0, 0, 4, 4});
    EXPECT_EQ(PixelAt(one.get(), 0, 0), (120u << 8) | 8u) << "means 120 and 7.5";

    // Rows of one value each keep their values when only the width changes.
    std::vector<uint32_t> rows(9 * 6);
    // Row y holds blue y·40 across all nine columns. A change of width alone must not mix rows, so
    // each row keeps its exact value at widths 4 and 13.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = 0xFF000000u | uint32_t(i / 9 * 40);
    TDIBPtr striped = MakeDIB(9, 6, rows);
    for (int width : {4, 13}) {
        TDIBPtr dest = MakeDIB(width, 6);
        DIBResample(dest.get(), RECT{0, 0, width, 6}, striped.get(), RECT{0, 0, 9, 6});
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(PixelAt(dest.get(), x, y), 0xFF000000u | uint32_t(y * 40)) << width << ":" << x << "," << y;
    }
    // Enlarging interpolates between neighbours: 2 pixels to 4 give 0, 64, 191, 255 (quarter steps).
    TDIBPtr pair = MakeDIB(2, 1, std::vector<uint32_t>{0xFF000000, 0xFF0000FF});
    TDIBPtr wide = MakeDIB(4, 1);
    DIBResample(wide.get(), RECT{0, 0, 4, 1}, pair.get(), RECT{0, 0, 2, 1});
    // The alpha of 0xFF is uniform and stays 0xFF at every interpolated position.
    EXPECT_EQ(PixelsOf(wide.get()), (std::vector<uint32_t>{0xFF000000, 0xFF000040, 0xFF0000BF, 0xFF0000FF}));

    // One white pixel among n black ones, reduced to one along either axis, is its share of white
    // at every factor of reduction (the rounding of the weights never makes one below 0).
    for (int n : {90, 100, 300, 493}) {
        std::vector<uint32_t> line(size_t(n), 0xFF000000);
        line[0] = 0xFFFFFFFF;
        for (bool across : {true, false}) {
            TDIBPtr run = across ? MakeDIB(n, 1, line) : MakeDIB(1, n, line);
            TDIBPtr dot = MakeDIB(1, 1);
            DIBResample(dot.get(), RECT{0, 0, 1, 1}, run.get(), RECT{0, 0, across ? n : 1, across ? 1 : n});
            const uint32_t p = PixelAt(dot.get(), 0, 0);
            EXPECT_NEAR(double(p & 0xFF), 255.0 / n, 1.0) << n << (across ? " across" : " down");
            // Multiplying by 0x010101 repeats the blue byte into green and red, so this checks the
            // grey.
            EXPECT_EQ(p & 0xFFFFFF, (p & 0xFF) * 0x010101u) << n;
            EXPECT_EQ(p >> 24, 255u) << n;
        }
    }
}

// The same source is resampled once into a whole target, and once into a target rectangle shifted
// by (−3,−2) whose visible window is only 5×4. Equality needs the weights to come from the full
// target rectangle, not from its clipped part. Both an enlargement (41×30) and a reduction (11×8)
// are tried.
TEST(SkinResample, ClippedDestinationEqualsThatPartOfTheWhole)
{
    TDIBPtr source = MakeDIB(23, 17, RandomPixels(23 * 17, 9));
    for (const SIZE size : {SIZE{41, 30}, SIZE{11, 8}}) {
        TDIBPtr whole = MakeDIB(int(size.cx), int(size.cy));
        DIBResample(whole.get(), RECT{0, 0, size.cx, size.cy}, source.get(), RECT{0, 0, 23, 17});
        // The same target rectangle placed so that only a window of it falls inside a small DIB.
        TDIBPtr part = MakeDIB(5, 4);
        const int ox = 3, oy = 2;
        // Part pixel (x,y) falls at target position (x + 3, y + 2), which is where it is compared
        // in the whole image.
        DIBResample(part.get(), RECT{-ox, -oy, size.cx - ox, size.cy - oy}, source.get(), RECT{0, 0, 23, 17});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(PixelAt(part.get(), x, y), PixelAt(whole.get(), x + ox, y + oy)) << x << "," << y;
    }
}

// PNGs that announce far more than their data: the 292 bytes of 16,777,216 rows of one pixel, and
// 4,194,304 columns of 4 rows, each with the first bytes of its rows' data (the rest stays 0).
// Drawn reduced into a small box, as a picture is drawn on a canvas, each costs the memory of the
// box and time in proportion to its own pixels, never source and box multiplied.
TEST(SkinResample, PicturesDrawnReducedCostTheirBoxNotTheirSizeTimesIt)
{
    // Each case gives the header's announced size, how many bytes of the deflated stream are kept,
    // and the box to draw into.
    struct TCase {
        const char* Name;
        uint32_t Width, Height;
        size_t DataBytes;
        RECT Box;
    };
    const TCase cases[] = {
        {"16,777,216 rows into 32 x 32", 1, 16777216, 235, {0, 0, 32, 32}},
        {"4,194,304 columns into 32 x 2048", 4194304, 4, 235, {0, 0, 32, 2048}},
        {"4,194,304 columns into 32 x 2", 4194304, 4, 235, {0, 0, 32, 2}},
    };
    TCaseWatch watch;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // One filter byte plus 4 bytes per pixel, matching the colour type 6 at 8 bits declared in
        // the header below.
        const size_t rowBytes = size_t(c.Width) * 4 + 1;
        TBytes rows(64 << 10);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = i % rowBytes == 0 ? 0 : uint8_t(i * 7 + i / 13);
        const TBytes packed = Deflate(rows);
        // Ensures the cut falls inside the stream, so the file always ends before its announced
        // data does.
        ASSERT_GT(packed.size(), c.DataBytes);
        const TBytes file =
            TPngFile().Header(c.Width, c.Height, 8, 6).Data(TBytes(packed.begin(), packed.begin() + long(c.DataBytes))).End().Bytes();
        if (c.Width == 1) {
            EXPECT_EQ(file.size(), 292u);
        }
        TOwned<TMemoryStream> stream = StreamOf(file);
        std::unique_ptr<TPNGBitmap, TObjectFree> picture(New<TPNGBitmap>());
        picture->LoadFromStream(stream.get());
        // The loader reports the announced height even though the data runs out long before.
        ASSERT_EQ(uint32_t(picture->GetHeight()), c.Height);
        TDIBPtr target = MakeDIB(int(c.Box.right), int(c.Box.bottom), 0xFFFFFFFF);
        std::unique_ptr<TCanvas, TObjectFree> canvas(New<TCanvas>());
        // The canvas draws into the target's DC, so StretchDraw takes the picture-to-box path
        // being measured.
        canvas->SetHandle(target->GetDC());
        watch.Begin(c.Name);
        canvas->StretchDraw(c.Box, picture.get());
        // Whatever watch.End reports for the draw must stay under 4 MiB (4 << 20) for every case,
        // including a box 2048 rows high.
        EXPECT_LT(watch.End(), size_t(4) << 20);
        // Detaches the DC before the target DIB that owns it is freed.
        canvas->SetHandle(nullptr);
    }
}

TEST(SkinDib, DrawingIntoADeviceContext)
{
    // The target is a DIB's own DC; GDI drops alpha there, so only colours are compared.
    TDIBPtr image = MakeDIB(80, 70, RandomPixels(80 * 70, 21));
    TDIBPtr target = MakeDIB(100, 90, 0xFF204060);
    // Larger than one piece: the band path against a blend between DIBs.
    image->Draw(target->GetDC(), RECT{10, 5, 90, 75}, TDIB32::DrawBlend, RECT{0, 0, 80, 70});
    // GDI may batch calls, so it is flushed before the DIB's bits are read directly.
    GdiFlush();
    TDIBPtr expected = MakeDIB(100, 90, 0xFF204060);
    // The reference is a DIB-to-DIB blend at the same offset (10,5), with a background equal to
    // the target's.
    DIBBlend(expected.get(), 10, 5, image.get(), RECT{0, 0, 80, 70});
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(RGBOf(PixelAt(target.get(), x, y)), RGBOf(PixelAt(expected.get(), x, y))) << x << "," << y;

    // A resampled draw through a clip region equals the unclipped one inside the region.
    TDIBPtr whole = MakeDIB(100, 90, 0xFF000000);
    image->Draw(whole->GetDC(), RECT{0, 0, 100, 90}, TDIB32::DrawBlend | TDIB32::DrawResample, RECT{0, 0, 80, 70});
    TDIBPtr clipped = MakeDIB(100, 90, 0xFF000000);
    // CreateRectRgn excludes right and bottom, so the region covers x 30..60 and y 20..46,
    // matching the inside test below.
    HRGN region = CreateRectRgn(30, 20, 61, 47);
    SelectClipRgn(clipped->GetDC(), region);
    // SelectClipRgn selects a copy of the region, so the handle can be deleted at once.
    DeleteObject(region);
    image->Draw(clipped->GetDC(), RECT{0, 0, 100, 90}, TDIB32::DrawBlend | TDIB32::DrawResample, RECT{0, 0, 80, 70});
    // Removes the clip before the DC is used again.
    SelectClipRgn(clipped->GetDC(), nullptr);
    GdiFlush();
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = x >= 30 && x < 61 && y >= 20 && y < 47;
            // Outside the region, the black background must be left untouched.
            ASSERT_EQ(RGBOf(PixelAt(clipped.get(), x, y)), inside ? RGBOf(PixelAt(whole.get(), x, y)) : 0u)
                << x << "," << y;
        }

    // An opaque draw of the same size copies; nothing raises for a missing DC only.
    TDIBPtr copy = MakeDIB(80, 70, 0xFFFFFFFF);
    // Flags of 0 at the same size take the copy path instead of blending or resampling.
    image->Draw(copy->GetDC(), RECT{0, 0, 80, 70}, 0, RECT{0, 0, 80, 70});
    GdiFlush();
    EXPECT_EQ(RGBOf(PixelAt(copy.get(), 13, 61)), RGBOf(PixelAt(image.get(), 13, 61)));
    // A null DC raises EDIB32Error.
    EXPECT_THROW(image->Draw(nullptr, RECT{0, 0, 1, 1}, 0, RECT{0, 0, 1, 1}), EDIB32Error);
}

// Each glyph row is a bit mask with column 0 at 0x80. The 7×7 cross is centred in the 9×9
// rectangle, one pixel in. For example, row 0 = 0x82 sets columns 0 and 6, which are pixels (1,1)
// and (7,1).
TEST(SkinGlyph, SetBitsTakeTheColourAndClearBitsLeaveTheTarget)
{
    const uint16_t cross[] = {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82};
    TDIBPtr target = MakeDIB(9, 9, 0xFF336699);
    DrawPatternGlyph(target->GetDC(), RECT{0, 0, 9, 9}, 7, RGB(255, 0, 0), cross, 7);
    GdiFlush();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const int gx = x - 1, gy = y - 1;
            const bool set = gx >= 0 && gx < 7 && gy >= 0 && gy < 7 && (cross[gy] & (0x80 >> gx));
            EXPECT_EQ(RGBOf(PixelAt(target.get(), x, y)), set ? 0xFF0000u : 0x336699u) << x << "," << y;
        }
    TDIBPtr untouched = MakeDIB(9, 9, 0xFF336699);
    // Passing clNone as the colour must change no pixel at all.
    DrawPatternGlyph(untouched->GetDC(), RECT{0, 0, 9, 9}, 7, clNone, cross, 7);
    GdiFlush();
    EXPECT_EQ(PixelsOf(untouched.get()), PixelsOf(MakeDIB(9, 9, 0xFF336699).get()));
}

// Each case adds a single effect to a new chain and applies it to one pixel. Expected values are
// written as 0xAARRGGBB.
TEST(SkinEffects, EachEffectOnChosenPixels)
{
    const struct {
        int Id;
        uint32_t Parameter, Pixel, Expected;
    } cases[] = {
        {ceInvert, 0, 0x80123456, 0x80EDCBA9},
        {ceDesaturate, 255, 0xFF804020, 0xFF484848},   // (128 + 128 + 32) / 4 = 72
        {ceDesaturate, 128, 0xFF804020, 0xFF644434},   // halfway, weight 129 of 256
        {ceDesaturate, 0, 0xFF804020, 0xFF804020},
        {ceMultiply, 0xFF808080, 0x40FF4000, 0x40802000},
        {ceMultiply, 0x00808080, 0x40FF4000, 0x40FF4000}, // alpha 0: nothing mixed in
        {ceAdd, 0xFF808080, 0x20F01000, 0x20FF9080},    // saturates at 255
        {ceAdd, 0x80FF0000, 0x20000000, 0x20800000},
        {ceFade, 128, 0xFF112233, 0x80112233},
        {ceMix, 0xFFFFFFFF, 0x10000000, 0x10FFFFFF},
        {ceMix, 0x00FFFFFF, 0x10000000, 0x10000000},
        {ceShadow, 0x000000, 0xFFC0C0C0, 0xFF000000},  // grey 192 keeps its alpha
        {ceShadow, 0x000000, 0xFFC1C1C1, 0xFB000000},  // 193: alpha * 63 / 64
        {ceShadow, 0x0000FF, 0xFFFEFEFE, 0x070000FF},  // 254: alpha * 2 / 64, the parameter's colour
        {ceShadow, 0x000000, 0xFFFFFFFF, 0x00000000},  // 255: transparent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "effect " << c.Id << std::hex << " on " << c.Pixel);
        std::unique_ptr<TColorEffects, TObjectFree> effects(New<TColorEffects>());
        ASSERT_TRUE(effects->AddEffect(c.Id, c.Parameter));
        uint32_t pixel = c.Pixel;
        // The pixel starts equal to the source, so each case reads as one effect on one pixel.
        effects->Apply(pixel, c.Pixel);
        EXPECT_EQ(pixel, c.Expected);
    }
}

TEST(SkinEffects, RegistryAndRuns)
{
    std::unique_ptr<TColorEffects, TObjectFree> effects(New<TColorEffects>());
    // An unknown effect id is refused and adds nothing to the chain.
    EXPECT_FALSE(effects->AddEffect(99, 0));
    EXPECT_EQ(effects->GetCount(), 0);
    try {
        // Registering an id that already exists throws, with the id in the message.
        RegisterColorEffect(3, [](uint32_t&, uint32_t, uint32_t) {});
        FAIL() << "a second effect 3 was registered";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "color effect 3 already registered");
    }

    // A chain laid over a destination: the run reuses results for repeated pairs only.
    ASSERT_TRUE(effects->AddEffect(ceDesaturate, 255));
    ASSERT_TRUE(effects->AddEffect(ceFade, 200));
    std::vector<uint32_t> source = RandomPixels(64, 4);
    // Each odd index copies the pixel before it, so results for equal neighbouring pairs may be
    // reused.
    for (size_t i = 1; i < source.size(); i += 2)
        source[i] = source[i - 1];
    // A fully transparent value at 5 and opaque green at 6 break the pairs (4,5) and (6,7), so
    // reuse must follow the values, not the pairing.
    source[5] = 0x00FFFFFF;
    source[6] = 0xFF00FF00;
    const std::vector<uint32_t> dest = RandomPixels(64, 8);
    std::vector<uint32_t> run = dest;
    effects->ApplyRun(source.data(), run.data(), int(run.size()));
    for (size_t i = 0; i < run.size(); ++i) {
        uint32_t pixel = source[i];
        effects->Apply(pixel, source[i]);
        // Each run pixel must equal the chain applied on its own and then blended over the
        // matching destination pixel.
        ASSERT_EQ(run[i], BlendPixel(pixel, dest[i])) << i;
    }
    // Desaturate and fade leave alpha 0 at 0, so the blend leaves dest[5] unchanged.
    EXPECT_EQ(run[5], dest[5]) << "a transparent result keeps the destination";
}

// The handle counts are taken before the scope. Inside it, resizing, exchanging, assigning, zero
// sizes, glyphs and a resampled draw allocate handles, and all of them must be returned when the
// DIBs go.
TEST(SkinDib, EveryHandleIsGivenBack)
{
    const int objects = LiveHandles(THandleKind::GdiObject), dcs = LiveHandles(THandleKind::DeviceContext);
    {
        TDIBPtr a = MakeDIB(30, 20, 0xFF102030);
        TDIBPtr b = MakeDIB(5, 5);
        a->SetSize(40, 10, true);
        a->Exchange(b.get());
        b->Assign(a.get());
        b->SetSize(0, 3);
        const uint16_t bar[] = {0xFF};
        DrawPatternGlyph(a->GetDC(), RECT{0, 0, 5, 5}, 8, clRed, bar, 1);
        TDIBPtr target = MakeDIB(50, 50);
        a->Draw(target->GetDC(), RECT{0, 0, 50, 50}, TDIB32::DrawBlend | TDIB32::DrawResample, RECT{0, 0, 5, 5});
        // The count is higher inside the scope, which shows the counter actually sees these
        // allocations.
        EXPECT_GT(LiveHandles(THandleKind::GdiObject), objects);
    }
    EXPECT_EQ(LiveHandles(THandleKind::GdiObject), objects);
    EXPECT_EQ(LiveHandles(THandleKind::DeviceContext), dcs);
}
