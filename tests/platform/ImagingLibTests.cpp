/*
 * Exercises the imaging library's public calls end to end: saving to files and to caller or
 * callback buffers, loading BMP, PNG, JPEG and TIFF data at various depths, row orders and
 * resolutions, thumbnails, turns and perspective changes, image DCs, painting, the clipboard and
 * per-thread COM use. Pictures come from helpers in the shared test headers, which either draw
 * known patterns or build files byte by byte. Results are checked against those patterns pixel by
 * pixel, usually by the worst channel distance. Small local callbacks stand in for the caller's
 * buffer allocator by growing, refusing or counting requests.
 */
#include "ImagingTestFiles.h"
#include "TestSupport.h"

#include "platform/ImagingLib.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

namespace {

// Returns the largest of the three per-channel differences, so one badly wrong channel is not
// hidden by averaging; RGB(10,20,30) against RGB(12,15,30) gives max(2,5,0) = 5.
int ChannelDistance(COLORREF a, COLORREF b)
{
    int d = std::abs(int(GetRValue(a)) - int(GetRValue(b)));
    d = std::max(d, std::abs(int(GetGValue(a)) - int(GetGValue(b))));
    return std::max(d, std::abs(int(GetBValue(a)) - int(GetBValue(b))));
}

// Compares every pixel with PatternColour and keeps only the worst channel distance, so one
// expectation reports the whole picture; a failing size ASSERT returns from this helper only, and
// the calling test goes on.
void ExpectPattern(const TILBitmapHandle& bitmap, int32_t width, int32_t height, int tolerance = 0)
{
    ASSERT_EQ(width, bitmap.Width);
    ASSERT_EQ(height, bitmap.Height);
    int worst = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            worst = std::max(worst, ChannelDistance(PatternColour(x, y), PixelAt(bitmap, x, y)));
    EXPECT_LE(worst, tolerance);
}

// A smooth picture: JPEG keeps it within a few levels.
TILBitmapHandle MakeSmoothBitmap(int32_t width, int32_t height)
{
    TILBitmapHandle bitmap;
    // EXPECT rather than ASSERT, because a helper that returns a value cannot use the fatal
    // assertion macros.
    EXPECT_EQ(IL_SUCCESS, IL_CreateBitmap(&bitmap, IL_MEMORY_OWNED, width, height, 24, 1, nullptr, IL_TOP_DOWN, nullptr, 0));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            SetPixelAt(bitmap, x, y, RGB(x * 255 / width, y * 255 / height, 128));
    return bitmap;
}

// Resizes the TBytes passed as data to exactly the size asked, hands back its storage and returns
// 1 to accept; the vector then holds the saved bytes.
int32_t __stdcall GrowBuffer(uint32_t sizeWanted, void** address, uint32_t* size, void* data)
{
    auto* buffer = static_cast<TBytes*>(data);
    buffer->resize(sizeWanted);
    *address = buffer->data();
    *size = sizeWanted;
    return 1;
}

// Declines every request with a null address, zero size and result 0, which drives the save's
// failure path.
int32_t __stdcall RefuseBuffer(uint32_t, void** address, uint32_t* size, void*)
{
    *address = nullptr;
    *size = 0;
    return 0;
}

// Hands out a buffer full of junk and counts how often it is asked.
struct TCountedBuffer {
    // Refilled with 0xCD on each call, so any byte the saver leaves unwritten stays visibly
    // non-zero.
    TBytes Bytes;
    // Number of requests made; a BMP save is expected to make exactly one.
    int Calls = 0;
    // Size asked for on the most recent request.
    uint32_t LastWanted = 0;
};

// Records the request, refills the buffer with junk of exactly that size and accepts it.
int32_t __stdcall CountedBuffer(uint32_t sizeWanted, void** address, uint32_t* size, void* data)
{
    auto* counted = static_cast<TCountedBuffer*>(data);
    ++counted->Calls;
    counted->LastWanted = sizeWanted;
    counted->Bytes.assign(sizeWanted, 0xCD);
    *address = counted->Bytes.data();
    *size = sizeWanted;
    return 1;
}

} // namespace

// The offsets are those of the 32-bit product; a 64-bit build's pointers move them.
TEST(ImagingRecords, LayoutCallersReadByOffset)
{
#if defined(_WIN64)
    // Skips on 64-bit builds, where pointer fields widen and shift the byte offsets checked below.
    GTEST_SKIP() << "record offsets are the 32-bit build's";
#endif
    // Distinct values are set and then read back from fixed byte offsets, so adding, removing or
    // reordering a field before them in TILBitmapHandle makes this fail.
    TILBitmapHandle bitmap;
    bitmap.Width = 7;
    bitmap.Height = 9;
    bitmap.BitsPerPixel = 24;
    bitmap.ViewPerspective = 2;
    bitmap.XResolution = 300;
    bitmap.YResolution = 150;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&bitmap);
    int32_t v = 0;
    memcpy(&v, raw + 8, 4);
    EXPECT_EQ(7, v);
    memcpy(&v, raw + 12, 4);
    EXPECT_EQ(9, v);
    // BitsPerPixel is a two-byte field at offset 16, unlike the four-byte fields around it.
    uint16_t bits = 0;
    memcpy(&bits, raw + 16, 2);
    EXPECT_EQ(24, bits);
    memcpy(&v, raw + 44, 4);
    EXPECT_EQ(2, v);
    memcpy(&v, raw + 68, 4);
    EXPECT_EQ(300, v);
    memcpy(&v, raw + 72, 4);
    EXPECT_EQ(150, v);
    // A default TILThumbOptions must hold 24 and 6 in its third and fourth 32-bit fields.
    TILThumbOptions options;
    const int32_t* fields = reinterpret_cast<const int32_t*>(&options);
    EXPECT_EQ(24, fields[2]);
    EXPECT_EQ(6, fields[3]);
}

TEST(ImagingSave, RoundTripsThroughEverySaverKeepPixelsSizeAndResolution)
{
    TOwnedBitmap pattern;
    pattern.Bitmap = MakePatternBitmap(37, 23);
    pattern->XResolution = 300;
    pattern->YResolution = 150;
    // BMP and PNG are lossless, so the pattern must come back exactly, and the resolution set on
    // the source must survive in the file.
    for (int32_t format : {IL_FILE_BMP, IL_FILE_PNG}) {
        SCOPED_TRACE(format);
        std::string path = TestTempFile("roundtrip" + std::to_string(format));
        ASSERT_EQ(IL_SUCCESS, IL_SaveBitmap(path.c_str(), &pattern, format, 24, 0, 0));
        TILFileInfo info;
        // The header is read first, and the depth it reports is then the depth asked of the
        // loader.
        ASSERT_EQ(IL_SUCCESS, IL_FileInfo(path.c_str(), &info, sizeof(info), 0));
        EXPECT_EQ(format, info.Format);
        EXPECT_EQ(37, info.Width);
        EXPECT_EQ(23, info.Height);
        EXPECT_EQ(24, info.BitsPerPixel);
        TOwnedBitmap loaded;
        ASSERT_EQ(IL_SUCCESS, IL_LoadFile(path.c_str(), &loaded, info.BitsPerPixel, 1, 3, nullptr, nullptr, nullptr, &info));
        ExpectPattern(loaded.Bitmap, 37, 23);
        EXPECT_EQ(24, loaded->BitsPerPixel);
        EXPECT_EQ(300, loaded->XResolution);
        EXPECT_EQ(150, loaded->YResolution);
    }
    // JPEG is lossy, so a smooth gradient is saved instead of the pattern and compared against a
    // tolerance of 12 levels per channel.
    TOwnedBitmap smooth;
    smooth.Bitmap = MakeSmoothBitmap(64, 48);
    smooth->XResolution = smooth->YResolution = 200;
    std::string path = TestTempFile("roundtrip.jpg");
    ASSERT_EQ(IL_SUCCESS, IL_SaveBitmap(path.c_str(), &smooth, IL_FILE_JFIF, 24, 8, 0));
    TOwnedBitmap loaded;
    ASSERT_EQ(IL_SUCCESS, IL_LoadFile(path.c_str(), &loaded, 24, 1, 3, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(64, loaded->Width);
    ASSERT_EQ(48, loaded->Height);
    int worst = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            worst = std::max(worst, ChannelDistance(PixelAt(smooth.Bitmap, x, y), PixelAt(loaded.Bitmap, x, y)));
    EXPECT_LE(worst, 12);
    EXPECT_EQ(200, loaded->XResolution);
    EXPECT_EQ(200, loaded->YResolution);
}

TEST(ImagingSave, BottomUpBitmapsSaveTheDisplayedPicture)
{
    TOwnedBitmap bitmap;
    // Bottom-up source: once loaded, the file must still show the pattern with its top row first.
    bitmap.Bitmap = MakePatternBitmap(5, 3, IL_BOTTOM_UP);
    for (int32_t format : {IL_FILE_BMP, IL_FILE_PNG}) {
        std::string path = TestTempFile("bottomup" + std::to_string(format));
        ASSERT_EQ(IL_SUCCESS, IL_SaveBitmap(path.c_str(), &bitmap, format, 24, 0, 0));
        TOwnedBitmap loaded;
        ASSERT_EQ(IL_SUCCESS, IL_LoadFile(path.c_str(), &loaded, 24, 1, 3, nullptr, nullptr, nullptr, nullptr));
        // Whatever the stored row order of the source, loading gives a top-down bitmap.
        EXPECT_EQ(IL_TOP_DOWN, loaded->ViewPerspective);
        ExpectPattern(loaded.Bitmap, 5, 3);
    }
}

TEST(ImagingSave, ResolutionUnknownStaysUnknown)
{
    TOwnedBitmap bitmap;
    // The pattern bitmap's resolution is never set, and every format must record that as none,
    // reading back 0 rather than a default.
    bitmap.Bitmap = MakePatternBitmap(8, 8);
    for (int32_t format : {IL_FILE_BMP, IL_FILE_PNG, IL_FILE_JFIF}) {
        SCOPED_TRACE(format);
        TBytes buffer;
        uint32_t size = 0;
        // A null buffer with zero size makes the save ask GrowBuffer for the space it needs; size
        // receives the number of bytes written.
        ASSERT_EQ(IL_SUCCESS, IL_SaveBitmapBuffer(nullptr, 1, &size, &bitmap, format, 24, 8, GrowBuffer, &buffer, 0));
        TILFileInfo info;
        ASSERT_EQ(IL_SUCCESS, IL_FileInfoMemory(buffer.data(), &info, size, sizeof(info), 0));
        EXPECT_EQ(0, info.XResolution);
        EXPECT_EQ(0, info.YResolution);
    }
}

TEST(ImagingSave, BufferSaveUsesTheCallbackAndReportsItsFailure)
{
    TOwnedBitmap bitmap;
    bitmap.Bitmap = MakePatternBitmap(9, 4);
    bitmap->XResolution = bitmap->YResolution = 96;
    TBytes buffer;
    uint32_t size = 0;
    // 9 pixels at 3 bytes make 27, padded to 28 per row; 4 rows give 112 bytes after the 54 header
    // bytes, 166 in all.
    ASSERT_EQ(IL_SUCCESS, IL_SaveBitmapBuffer(nullptr, 1, &size, &bitmap, IL_FILE_BMP, 24, 0, GrowBuffer, &buffer, 0));
    ASSERT_EQ(54u + 28u * 4u, size);
    // BMP data starts with the 'B' of its signature.
    EXPECT_EQ('B', buffer[0]);
    TOwnedBitmap loaded;
    ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(buffer.data(), &loaded, 24, 1, size, nullptr, nullptr));
    ExpectPattern(loaded.Bitmap, 9, 4);
    EXPECT_EQ(96, loaded->XResolution);

    uint32_t refusedSize = 0;
    // When the callback refuses, the save returns a negative code and leaves the reported size at
    // 0.
    EXPECT_LT(IL_SaveBitmapBuffer(nullptr, 1, &refusedSize, &bitmap, IL_FILE_BMP, 24, 0, RefuseBuffer, nullptr, 0), 0);
    EXPECT_EQ(0u, refusedSize);

    // A default-constructed record has no pixels, which is reported as IL_ERROR_NO_BITMAP.
    TILBitmapHandle empty;
    EXPECT_EQ(IL_ERROR_NO_BITMAP, IL_SaveBitmapBuffer(nullptr, 1, &size, &empty, IL_FILE_BMP, 24, 0, GrowBuffer, &buffer, 0));
    // GIF is not among the savers, so asking for it is IL_ERROR_FEATURE_NOT_SUPPORTED.
    EXPECT_EQ(IL_ERROR_FEATURE_NOT_SUPPORTED, IL_SaveBitmapBuffer(nullptr, 1, &size, &bitmap, IL_FILE_GIF, 24, 0, GrowBuffer, &buffer, 0));
}

// An embedded picture is written at its own depth and reads back as it was, at that depth with its
// colours: written again, it gives the same bytes.
TEST(ImagingSave, BmpBuffersKeepTheBitmapsOwnDepthAndReadBackExactly)
{
    // 13 pixels wide forces row padding at every depth tested.
    constexpr int32_t Width = 13, Height = 5;
    for (int32_t bits : {1, 4, 8, 24, 32}) {
        for (int32_t perspective : {IL_TOP_DOWN, IL_BOTTOM_UP}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, perspective " + std::to_string(perspective));
            // Rows are padded to a multiple of 4 bytes; at 13 pixels, 1 bit gives (13+31)/32*4 = 4
            // bytes, 4 bits 8, 8 bits 16, 24 bits 40 and 32 bits 52.
            const uint32_t stride = ((uint32_t(Width) * uint32_t(bits) + 31) / 32) * 4;
            TBytes pixels(size_t(stride) * Height);
            // Varied bytes, so palette indices, colour bytes and padding all carry different
            // values.
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = uint8_t(i * 37 + 11);
            TILBitmapHandle bitmap;
            // IL_MEMORY_USER wraps the vector's own storage, so the vector has to stay alive while
            // the bitmap is used.
            ASSERT_EQ(IL_SUCCESS, IL_CreateBitmap(&bitmap, IL_MEMORY_USER, Width, Height, bits, 1, nullptr, perspective,
                                                  pixels.data(), uint32_t(pixels.size())));
            TBytes buffer;
            uint32_t size = 0;
            ASSERT_EQ(IL_SUCCESS,
                      IL_SaveBitmapBuffer(nullptr, 1, &size, &bitmap, IL_FILE_BMP, bits, 0, GrowBuffer, &buffer, 0));
            // A palette takes 4 bytes per entry and 2^bits entries: 8 bytes at 1 bit, 64 at 4 and
            // 1024 at 8, and none above 8.
            const uint32_t palette = bits <= 8 ? 4u << bits : 0;
            EXPECT_EQ(54 + palette + stride * Height, size);
            // Bytes 28 and 29 hold the little-endian bit count of the info header, which follows
            // the 14-byte file header.
            EXPECT_EQ(bits, buffer[28] | buffer[29] << 8);
            // Trims the vector to the bytes the save reported, so the later equality compares only
            // what was written.
            buffer.resize(size);

            TILFileInfo info;
            ASSERT_EQ(IL_SUCCESS, IL_FileInfoMemory(buffer.data(), &info, size, sizeof(info), 0));
            EXPECT_EQ(bits, info.FileBitsPerPixel);
            EXPECT_EQ(bits, info.BitsPerPixel);
            TOwnedBitmap loaded;
            // Loading at the depth the header reports must keep that depth rather than widen it.
            ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(buffer.data(), &loaded, info.BitsPerPixel, 1, size, nullptr, nullptr));
            ASSERT_EQ(Width, loaded->Width);
            ASSERT_EQ(Height, loaded->Height);
            ASSERT_EQ(bits, loaded->BitsPerPixel);
            int wrong = 0;
            for (int32_t y = 0; y < Height; ++y)
                for (int32_t x = 0; x < Width; ++x)
                    wrong += PixelAt(bitmap, x, y) != PixelAt(loaded.Bitmap, x, y);
            EXPECT_EQ(0, wrong);
            TBytes again;
            uint32_t againSize = 0;
            // Saving the loaded bitmap at its own depth must reproduce the first file byte for
            // byte, palette included.
            ASSERT_EQ(IL_SUCCESS, IL_SaveBitmapBuffer(nullptr, 1, &againSize, &loaded, IL_FILE_BMP, loaded->BitsPerPixel, 0,
                                                      GrowBuffer, &again, 0));
            again.resize(againSize);
            EXPECT_TRUE(again == buffer);
        }
    }
}

TEST(ImagingSave, BmpIsWrittenOnceIntoTheCallersBuffer)
{
    TOwnedBitmap bitmap;
    bitmap.Bitmap = MakePatternBitmap(5, 3);
    // 5 pixels at 3 bytes make 15, padded to 16 per row; 3 rows after the 54 header bytes give
    // 102.
    const uint32_t expected = 54u + 16u * 3u;

    TCountedBuffer counted;
    uint32_t size = 0;
    ASSERT_EQ(IL_SUCCESS, IL_SaveBitmapBuffer(nullptr, 1, &size, &bitmap, IL_FILE_BMP, 24, 0, CountedBuffer, &counted, 0));
    // The BMP saver asks for the full size once and writes straight into that buffer.
    EXPECT_EQ(1, counted.Calls);
    EXPECT_EQ(expected, counted.LastWanted);
    ASSERT_EQ(expected, size);
    // Row padding is written, not left as the buffer's junk.
    for (uint32_t row = 0; row < 3; ++row)
        EXPECT_EQ(0, counted.Bytes[54 + row * 16 + 15]);

    // A caller buffer 10 bytes larger than needed, passed with its size, is filled without calling
    // the callback, and the size is cut down to the bytes written.
    TBytes roomy(expected + 10, 0xCD);
    uint32_t roomySize = uint32_t(roomy.size());
    TCountedBuffer unused;
    ASSERT_EQ(IL_SUCCESS, IL_SaveBitmapBuffer(roomy.data(), 1, &roomySize, &bitmap, IL_FILE_BMP, 24, 0, CountedBuffer, &unused, 0));
    EXPECT_EQ(0, unused.Calls);
    EXPECT_EQ(expected, roomySize);
    // Both ways of saving produce the same bytes.
    EXPECT_TRUE(std::equal(counted.Bytes.begin(), counted.Bytes.end(), roomy.begin()));

    // One byte short, with no callback to grow it: the save fails with IL_ERROR_NO_MEMORY.
    TBytes tight(expected - 1);
    uint32_t tightSize = uint32_t(tight.size());
    EXPECT_EQ(IL_ERROR_NO_MEMORY, IL_SaveBitmapBuffer(tight.data(), 1, &tightSize, &bitmap, IL_FILE_BMP, 24, 0, nullptr, nullptr, 0));
}

TEST(ImagingLoad, Plain24BitBmpLoadsAt32BitsOpaque)
{
    // Both stored row orders must give the same displayed picture.
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        TBmpOptions options;
        options.Bits = 24;
        options.TopDown = topDown;
        TBytes file = BuildBmp(13, 7, options);
        TOwnedBitmap bitmap;
        // Asking for 32 bits from a 24-bit file widens the pixels.
        ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(file.data(), &bitmap, 32, 1, uint32_t(file.size()), nullptr, nullptr));
        ASSERT_EQ(32, bitmap->BitsPerPixel);
        int worst = 0;
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x) {
                worst = std::max(worst, ChannelDistance(BmpColour(x, y, 24), PixelAt(bitmap.Bitmap, x, y)));
                // Byte 3 of each 4-byte pixel is alpha, which must be fully opaque when the file
                // has none.
                EXPECT_EQ(255, bitmap->Pixels[size_t(y) * bitmap->BytesPerLine + size_t(x) * 4 + 3]);
            }
        EXPECT_EQ(0, worst);
        // A file cut short inside its rows is refused before anything is read.
        EXPECT_NE(IL_SUCCESS, IL_LoadBitmapMemory(file.data(), &bitmap, 24, 1, uint32_t(file.size() - 1), nullptr, nullptr));
    }
}

TEST(ImagingSave, JpegQualityFactorTradesSizeForFidelity)
{
    TOwnedBitmap bitmap;
    // The detailed pattern gives the encoder something to trade; each save asks the callback for a
    // fresh buffer.
    bitmap.Bitmap = MakePatternBitmap(64, 64);
    uint32_t sizes[3] = {};
    int32_t factors[3] = {2, 8, 120};
    for (int i = 0; i < 3; ++i) {
        TBytes buffer;
        ASSERT_EQ(IL_SUCCESS, IL_SaveBitmapBuffer(nullptr, 1, &sizes[i], &bitmap, IL_FILE_JFIF, 24, factors[i], GrowBuffer, &buffer, 0));
    }
    // Wine's encoder ignores the quality it is given; Windows' follows it.
    EXPECT_GE(sizes[0], sizes[1]);
    // Greater-or-equal lets an encoder that ignores the factor pass, while one whose file grows as
    // the factor rises still fails.
    EXPECT_GE(sizes[1], sizes[2]);
}

// Pixels that run-length codes skip, by a delta, the end of a line or the end of the picture, are
// black (not the first colour) and opaque, the same on every decoding whatever the memory held;
// so are those beside a run cut at the right edge or a delta past the top. Codes whose data runs
// out first are damage.
TEST(ImagingLoad, RunLengthBmpsGiveEveryPixelTheSameColourOnEveryDecoding)
{
    // Letters used in the expected rows below.
    const std::map<char, COLORREF> colourOf = {{'K', RGB(0, 0, 0)}, {'R', RGB(255, 0, 0)}, {'G', RGB(0, 255, 0)}};
    // The file's first row is the picture's bottom one. Sound codes: three red, end of line; a
    // delta of two right and one up, past the second row; two green, then red, green, red as they
    // are; end of picture.
    const struct {
        // Label shown in the trace.
        const char* Name;
        // Bits per palette index; in 4-bit codes each data byte holds two indices, high nibble
        // first, so 0x12 is red then green.
        int32_t Bits;
        // Raw run-length stream; in the 8-bit sound case 0,3,1,2,1 is an absolute run of three
        // indices followed by a 0 pad byte that keeps it word aligned.
        TBytes Codes;
        // Left empty in the damaged cases, which must fail with IL_ERROR_FILE_FORMAT; otherwise
        // eight letters per row.
        const char* Rows[4];  // top to bottom
    } cases[] = {
        {"8 bits", 8, {3, 1, 0, 0, 0, 2, 2, 1, 2, 2, 0, 3, 1, 2, 1, 0, 0, 1},
         {"KKKKKKKK", "KKGGRGRK", "KKKKKKKK", "RRRKKKKK"}},
        {"4 bits", 4, {3, 0x11, 0, 0, 0, 2, 2, 1, 2, 0x22, 0, 3, 0x12, 0x10, 0, 1},
         {"KKKKKKKK", "KKGGRGRK", "KKKKKKKK", "RRRKKKKK"}},
        {"8 bits, a run past the right edge, a delta past the top", 8, {10, 1, 0, 0, 2, 2, 0, 2, 0, 9, 1, 1, 0, 1},
         {"KKKKKKKK", "KKKKKKKK", "GGKKKKKK", "RRRRRRRR"}},
        {"8 bits, the data cut inside pixels as they are", 8, {3, 1, 0, 0, 0, 5, 2, 2}, {}},
        {"4 bits, the data cut before the end of the picture", 4, {3, 0x11, 0, 0}, {}},
    };
    // Index 0 gets a colour that no expected pixel has, so a skipped pixel filled with index 0
    // instead of black fails. In the third case the run of 10 is cut to the row's 8 pixels, and
    // the single red after the delta of 9 rows up falls outside the picture and is dropped.
    const COLORREF first = RGB(10, 20, 30);
    for (const auto& c : cases) {
        // An 8 by 4 picture with a three-colour palette: index 0 the decoy, 1 red, 2 green.
        const TBytes file = RunLengthBmp(c.Bits, 8, 4, {first, colourOf.at('R'), colourOf.at('G')}, c.Codes);
        for (int32_t depth : {24, 32}) {
            SCOPED_TRACE(testing::Message() << c.Name << " at " << depth);
            std::vector<uint8_t> firstPixels;
            for (int decoding = 0; decoding < 2; ++decoding) {
                // Each decoding follows DirtyTheHeap, and the second result is compared byte for
                // byte with the first, so any pixel taken from leftover memory would show as a
                // difference.
                DirtyTheHeap();
                TOwnedBitmap bitmap;
                const int32_t result = IL_LoadBitmapMemory(file.data(), &bitmap, depth, 1, uint32_t(file.size()), nullptr, nullptr);
                // A null first row marks a damaged case.
                if (!c.Rows[0]) {
                    EXPECT_EQ(IL_ERROR_FILE_FORMAT, result);
                    // A failed load leaves no pixels behind.
                    EXPECT_EQ(nullptr, bitmap->Pixels);
                    continue;
                }
                ASSERT_EQ(IL_SUCCESS, result);
                ASSERT_EQ(depth, bitmap->BitsPerPixel);
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 8; ++x) {
                        EXPECT_EQ(colourOf.at(c.Rows[y][x]), PixelAt(bitmap.Bitmap, x, y)) << x << "," << y;
                        // 24-bit results have no alpha byte, so 255 stands in to keep a single
                        // check.
                        const uint8_t alpha = depth == 32 ? bitmap->Pixels[size_t(y) * bitmap->BytesPerLine + size_t(x) * 4 + 3] : 255;
                        EXPECT_EQ(255, alpha) << x << "," << y;
                    }
                // Copies all Size bytes, row padding included, so the padding must also match
                // between decodings.
                const std::vector<uint8_t> pixels(bitmap->Pixels, bitmap->Pixels + bitmap->Size);
                if (decoding == 0)
                    firstPixels = pixels;
                else
                    EXPECT_EQ(firstPixels, pixels);
            }
        }
    }
}

TEST(ImagingLoad, BmpOfEveryDepthAndRowOrderLoads)
{
    struct TCase {
        int32_t Bits;
        bool TopDown;
        // Asks BuildBmp for a bit-field layout instead of a plain one.
        bool BitFields;
    } cases[] = {{1, false, false}, {4, false, false}, {8, false, false}, {24, false, false}, {32, false, false},
                 {24, true, false},  {8, true, false},  {16, false, true}, {32, false, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bits << " bits, top-down " << c.TopDown << ", bitfields " << c.BitFields);
        TBmpOptions options;
        options.Bits = c.Bits;
        options.TopDown = c.TopDown;
        options.BitFields = c.BitFields;
        // 11811 pixels per metre times 0.0254 is 299.9994, which must read back as 300 dots per
        // inch.
        options.PixelsPerMetre = 11811;
        TBytes file = BuildBmp(13, 7, options);
        TILFileInfo info;
        ASSERT_EQ(IL_SUCCESS, IL_FileInfoMemory(file.data(), &info, uint32_t(file.size()), sizeof(info), 0));
        EXPECT_EQ(IL_FILE_BMP, info.Format);
        EXPECT_EQ(c.Bits, info.FileBitsPerPixel);
        TOwnedBitmap bitmap;
        // Loaded at the depth the header info proposes for the file.
        ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(file.data(), &bitmap, info.BitsPerPixel, 1, uint32_t(file.size()), nullptr, &info));
        ASSERT_EQ(13, bitmap->Width);
        ASSERT_EQ(7, bitmap->Height);
        EXPECT_EQ(300, bitmap->XResolution);
        EXPECT_EQ(300, bitmap->YResolution);
        int worst = 0;
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x)
                worst = std::max(worst, ChannelDistance(BmpColour(x, y, c.Bits), PixelAt(bitmap.Bitmap, x, y)));
        // At 16 bits each channel keeps only 5 or 6 bits, losing up to 7 levels, so 8 is allowed;
        // every other depth must be exact.
        EXPECT_LE(worst, c.Bits == 16 ? 8 : 0);
    }
}

// Bit-field BMPs are read by their own masks whatever their header, by every way a picture is
// opened: coverage only where a mask gives it, whatever the bits no mask covers hold.
TEST(ImagingLoad, BitFieldBmpsReadByTheirMasksEverywhere)
{
    struct TCase {
        const char* Name;
        int32_t Bits;
        uint32_t HeaderSize;
        // Red, green, blue and alpha masks, in that order, as copied into the options.
        uint32_t Masks[4];
        // 16-bit masks lose up to 7 levels per channel, and 10-bit channels reduced to 8 may be
        // off by 1.
        int Tolerance;
    } cases[] = {
        {"5-6-5", 16, 40, {0xF800, 0x07E0, 0x001F, 0}, 8},
        {"5-5-5", 16, 40, {0x7C00, 0x03E0, 0x001F, 0}, 8},
        {"5-6-5 in a version 5 header", 16, 124, {0xF800, 0x07E0, 0x001F, 0}, 8},
        {"8-8-8", 32, 40, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
        {"8-8-8, alpha mask 0, version 5 header", 32, 124, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
        {"8-8-8-8, version 4 header", 32, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
        {"red and blue swapped, version 5 header", 32, 124, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0},
        {"10-10-10, version 4 header", 32, 108, {0x3FF00000, 0xFFC00, 0x3FF, 0}, 1},
    };
    // One path is reused for every case and overwritten each time.
    const std::string path = TestTempFile("fields.bmp");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBmpOptions options;
        options.Bits = c.Bits;
        options.BitFields = true;
        options.HeaderSize = c.HeaderSize;
        std::copy(std::begin(c.Masks), std::end(c.Masks), options.Masks);
        const TBytes file = BuildBmp(13, 7, options);
        WriteFileBytes(path, file);
        TILFileInfo info;
        ASSERT_EQ(IL_SUCCESS, IL_FileInfo(path.c_str(), &info, sizeof(info), 0));
        EXPECT_EQ(c.Bits, info.FileBitsPerPixel);
        // A 16-bit file is offered at 24 bits, a 32-bit one at 32.
        EXPECT_EQ(c.Bits == 32 ? 32 : 24, info.BitsPerPixel);
        TOwnedBitmap full, flat, thumb;
        // Three ways of reading: from memory at 32 bits, from the file at 24, and as a thumbnail
        // whose box is exactly the picture's size, so no scaling can hide an error.
        ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(file.data(), &full, 32, 1, uint32_t(file.size()), nullptr, nullptr));
        ASSERT_EQ(IL_SUCCESS, IL_LoadFile(path.c_str(), &flat, 24, 1, 3, nullptr, nullptr, nullptr, nullptr));
        TILThumbOptions box;
        box.Width = 13;
        box.Height = 7;
        ASSERT_EQ(IL_SUCCESS, IL_CreateThumbnailFromFile(path.c_str(), &thumb, &box, nullptr, nullptr, nullptr, nullptr));
        for (TILBitmapHandle* read : {&full.Bitmap, &flat.Bitmap, &thumb.Bitmap}) {
            ASSERT_EQ(13, read->Width);
            ASSERT_EQ(7, read->Height);
            int worst = 0;
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 13; ++x)
                    worst = std::max(worst, ChannelDistance(PatternColour(x, y), PixelAt(*read, x, y)));
            EXPECT_LE(worst, c.Tolerance) << read->BitsPerPixel << " bits";
        }
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x)
                ASSERT_EQ(c.Masks[3] ? BmpAlpha(x, y) : 255, full->Pixels[size_t(y) * full->BytesPerLine + size_t(x) * 4 + 3])
                    << x << "," << y;
    }
}

TEST(ImagingLoad, MissingFileAndBadNames)
{
    TILBitmapHandle bitmap;
    TILFileInfo info;
    std::string missing = TestTempFile("no-such-picture.png");
    EXPECT_EQ(IL_ERROR_FILENOTFOUND, IL_FileInfo(missing.c_str(), &info, sizeof(info), 0));
    EXPECT_EQ(IL_ERROR_FILENOTFOUND, IL_LoadFile(missing.c_str(), &bitmap, 24, 1, 3, nullptr, nullptr, nullptr, nullptr));
    // An empty name gives IL_ERROR_INV_FILENAME, distinct from a missing file, and leaves the
    // record without pixels.
    EXPECT_EQ(IL_ERROR_INV_FILENAME, IL_LoadFile("", &bitmap, 24, 1, 3, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, bitmap.Pixels);
    std::string text = TestTempFile("not-a-picture.png");
    // Plain text under a picture name is a format error, not a missing file.
    WriteFileBytes(text, TBytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_EQ(IL_ERROR_FILE_FORMAT, IL_FileInfo(text.c_str(), &info, sizeof(info), 0));
    EXPECT_EQ(IL_ERROR_FILE_FORMAT, IL_LoadFile(text.c_str(), &bitmap, 24, 1, 3, nullptr, nullptr, nullptr, nullptr));
}

TEST(ImagingLoad, NamesAreWidenedWithTheSystemCodePage)
{
    TOwnedBitmap bitmap;
    bitmap.Bitmap = MakePatternBitmap(3, 3);
    // "café" in the system code page when it has the letter and the file system takes it (Wine
    // needs a host locale that can spell it); a plain name otherwise.
    std::string name = "caf";
    // The accented byte is added only if the code page maps it to U+00E9 and the file system
    // accepts a probe file with it; otherwise the name stays plain and the test still runs.
    char accented = char(0xE9);
    wchar_t wide = 0;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &accented, 1, &wide, 1) == 1 && wide == 0xE9) {
        std::wstring probe(MAX_PATH, L'\0');
        std::string probeName = TestTempFile("probe") + accented;
        // With -1 as the length, the count includes the terminating null, hence the minus 1.
        probe.resize(size_t(MultiByteToWideChar(CP_ACP, 0, probeName.c_str(), -1, probe.data(), MAX_PATH) - 1));
        HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            name += accented;
        }
    }
    std::string path = TestTempFile(name + ".bmp");
    // The library gets the narrow name; the file must then exist under its widened form, which is
    // checked through the wide API.
    ASSERT_EQ(IL_SUCCESS, IL_SaveBitmap(path.c_str(), &bitmap, IL_FILE_BMP, 24, 0, 0));
    std::wstring widePath(MAX_PATH, L'\0');
    widePath.resize(size_t(MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath.data(), MAX_PATH) - 1));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(widePath.c_str()));
    TOwnedBitmap loaded;
    EXPECT_EQ(IL_SUCCESS, IL_LoadFile(path.c_str(), &loaded, 24, 1, 3, nullptr, nullptr, nullptr, nullptr));
}

TEST(ImagingLoad, TransparentPngPixelsLieOverWhiteUnlessThirtyTwoBitsAreAsked)
{
    // Opaque red, transparent black, half-covering blue.
    TBytes png = BuildRgbaPng({{255, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 255, 128}});
    TOwnedBitmap flat;
    // At 24 bits, transparency is flattened over white.
    ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(png.data(), &flat, 24, 1, uint32_t(png.size()), nullptr, nullptr));
    EXPECT_EQ(24, flat->BitsPerPixel);
    EXPECT_EQ(RGB(255, 0, 0), PixelAt(flat.Bitmap, 0, 0));
    EXPECT_EQ(RGB(255, 255, 255), PixelAt(flat.Bitmap, 1, 0));
    // Alpha 128 over white gives red and green 255*(255-128)/255 = 127 each, while blue stays 255;
    // 1 level is allowed for rounding.
    EXPECT_LE(ChannelDistance(RGB(127, 127, 255), PixelAt(flat.Bitmap, 2, 0)), 1);
    TOwnedBitmap full;
    ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(png.data(), &full, 32, 1, uint32_t(png.size()), nullptr, nullptr));
    EXPECT_EQ(32, full->BitsPerPixel);
    // At 32 bits alpha is kept: bytes 3, 7 and 11 are the alpha bytes of the first three pixels.
    EXPECT_EQ(255, full->Pixels[3]);
    EXPECT_EQ(0, full->Pixels[7]);
    EXPECT_EQ(128, full->Pixels[11]);
}

TEST(ImagingThumbnail, FitsThePictureIntoTheBoxOnTheBackground)
{
    TOwnedBitmap picture;
    ASSERT_EQ(IL_SUCCESS, IL_CreateBitmap(&picture, IL_MEMORY_OWNED, 200, 100, 24, 1, nullptr, IL_TOP_DOWN, nullptr, 0));
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            SetPixelAt(picture.Bitmap, x, y, x < 100 ? RGB(255, 0, 0) : RGB(0, 0, 255));
    picture->XResolution = picture->YResolution = 72;
    std::string path = TestTempFile("thumb.png");
    ASSERT_EQ(IL_SUCCESS, IL_SaveBitmap(path.c_str(), &picture, IL_FILE_PNG, 24, 0, 0));

    TILThumbOptions options;
    options.Width = 50;
    options.Height = 50;
    // A pure green background, so any uncovered area is unmistakable.
    options.BackColor = RGB(0, 255, 0);
    TOwnedBitmap thumb;
    TILFileInfo info;
    // info receives the source file's own size, not the thumbnail's.
    ASSERT_EQ(IL_SUCCESS, IL_CreateThumbnailFromFile(path.c_str(), &thumb, &options, nullptr, nullptr, nullptr, &info));
    EXPECT_EQ(200, info.Width);
    // 200x100 scaled to fit 50x50 becomes 50x25, centred with about 12 background rows above and
    // below; the thumbnail itself takes the full box size.
    ASSERT_EQ(50, thumb->Width);
    ASSERT_EQ(50, thumb->Height);
    EXPECT_EQ(24, thumb->BitsPerPixel);
    EXPECT_EQ(RGB(0, 255, 0), PixelAt(thumb.Bitmap, 25, 5));   // above the picture
    EXPECT_EQ(RGB(255, 0, 0), PixelAt(thumb.Bitmap, 5, 25));
    EXPECT_EQ(RGB(0, 0, 255), PixelAt(thumb.Bitmap, 45, 25));
    EXPECT_EQ(RGB(0, 255, 0), PixelAt(thumb.Bitmap, 25, 45));  // below it

    // A picture smaller than the box keeps its size, centred; a system colour fills around it.
    TOwnedBitmap small;
    options.Width = 400;
    options.Height = 300;
    // The high bit marks the low bits as a system colour index, resolved the way GetSysColor does
    // below.
    options.BackColor = 0x80000000u | COLOR_WINDOW;
    ASSERT_EQ(IL_SUCCESS, IL_CreateThumbnailFromFile(path.c_str(), &small, &options, nullptr, nullptr, nullptr, nullptr));
    // 200x100 inside 400x300 sits at x 100-299 and y 100-199; the four checks straddle its left
    // and right edges.
    ASSERT_EQ(400, small->Width);
    COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(window, PixelAt(small.Bitmap, 99, 100));
    EXPECT_EQ(RGB(255, 0, 0), PixelAt(small.Bitmap, 100, 100));
    EXPECT_EQ(RGB(0, 0, 255), PixelAt(small.Bitmap, 299, 199));
    EXPECT_EQ(window, PixelAt(small.Bitmap, 300, 199));

    TOwnedBitmap none;
    // A missing file yields IL_ERROR_FILENOTFOUND and an empty thumbnail.
    EXPECT_EQ(IL_ERROR_FILENOTFOUND, IL_CreateThumbnailFromFile(TestTempFile("gone.png").c_str(), &none, &options, nullptr,
                                                                nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, none->Pixels);
}

TEST(ImagingGeometry, QuarterTurnsMapEveryPixelOnOddSizes)
{
    for (int32_t perspective : {IL_TOP_DOWN, IL_BOTTOM_UP})
        for (auto size : {std::pair{3, 2}, std::pair{5, 3}}) {
            SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " perspective " << perspective);
            const int32_t w = size.first, h = size.second;
            TOwnedBitmap right, left, half;
            right.Bitmap = MakePatternBitmap(w, h, perspective);
            left.Bitmap = MakePatternBitmap(w, h, perspective);
            half.Bitmap = MakePatternBitmap(w, h, perspective);
            // Distinct resolutions show that a quarter turn swaps them.
            right->XResolution = 100;
            right->YResolution = 200;
            // 9000 turns right, -9000 left and 18000 half way, each on its own copy of the
            // pattern.
            ASSERT_EQ(IL_SUCCESS, IL_RotateBitmap(&right, 9000, 1, 0));
            ASSERT_EQ(IL_SUCCESS, IL_RotateBitmap(&left, -9000, 1, 0));
            ASSERT_EQ(IL_SUCCESS, IL_RotateBitmap(&half, 18000, 1, 0));
            ASSERT_EQ(h, right->Width);
            ASSERT_EQ(w, right->Height);
            EXPECT_EQ(perspective, right->ViewPerspective);
            EXPECT_EQ(200, right->XResolution);
            EXPECT_EQ(100, right->YResolution);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    // A right turn sends (x, y) to (h-1-y, x); in a 3x2 picture (0,0) goes to
                    // (1,0) and (2,1) to (0,2).
                    EXPECT_EQ(PatternColour(x, y), PixelAt(right.Bitmap, h - 1 - y, x));
                    // A left turn sends (x, y) to (y, w-1-x); a half turn mirrors both axes.
                    EXPECT_EQ(PatternColour(x, y), PixelAt(left.Bitmap, y, w - 1 - x));
                    EXPECT_EQ(PatternColour(x, y), PixelAt(half.Bitmap, w - 1 - x, h - 1 - y));
                }
        }
}

TEST(ImagingGeometry, TurnsUndoEachOther)
{
    TOwnedBitmap bitmap;
    bitmap.Bitmap = MakePatternBitmap(5, 3);
    // A left turn then a right one restore the picture, four lefts make a full turn, and 36000 is
    // accepted as one.
    ASSERT_EQ(IL_SUCCESS, IL_RotateBitmap(&bitmap, -9000, 1, 0));
    ASSERT_EQ(IL_SUCCESS, IL_RotateBitmap(&bitmap, 9000, 1, 0));
    ExpectPattern(bitmap.Bitmap, 5, 3);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(IL_SUCCESS, IL_RotateBitmap(&bitmap, -9000, 1, 0));
    ExpectPattern(bitmap.Bitmap, 5, 3);
    ASSERT_EQ(IL_SUCCESS, IL_RotateBitmap(&bitmap, 36000, 1, 0));
    ExpectPattern(bitmap.Bitmap, 5, 3);
    // 4500, half a quarter turn, is refused.
    EXPECT_EQ(IL_ERROR_INV_PARAMETER, IL_RotateBitmap(&bitmap, 4500, 1, 0));
    TILBitmapHandle empty;
    // A record without pixels cannot be turned.
    EXPECT_EQ(IL_ERROR_NO_BITMAP, IL_RotateBitmap(&empty, 9000, 1, 0));
}

TEST(ImagingGeometry, PerspectiveChangeKeepsThePicture)
{
    TOwnedBitmap bitmap;
    bitmap.Bitmap = MakePatternBitmap(5, 3);
    // Stored byte 0 before the change, the first byte of the top row in a top-down bitmap.
    const uint8_t firstStored = bitmap->Pixels[0];
    ASSERT_EQ(IL_SUCCESS, IL_ChangeBitmapViewPerspective(nullptr, &bitmap, IL_BOTTOM_UP));
    EXPECT_EQ(IL_BOTTOM_UP, bitmap->ViewPerspective);
    ExpectPattern(bitmap.Bitmap, 5, 3);
    EXPECT_EQ(GetBValue(PatternColour(0, 2)), bitmap->Pixels[0]); // the bottom row is stored first now
    EXPECT_NE(firstStored, bitmap->Pixels[0]);
    // Asking for the perspective already held leaves the picture as it is.
    ASSERT_EQ(IL_SUCCESS, IL_ChangeBitmapViewPerspective(nullptr, &bitmap, IL_BOTTOM_UP));
    ExpectPattern(bitmap.Bitmap, 5, 3);

    TOwnedBitmap copy;
    // With a destination record, the result goes there as a top-down copy.
    ASSERT_EQ(IL_SUCCESS, IL_ChangeBitmapViewPerspective(&copy, &bitmap, IL_TOP_DOWN));
    EXPECT_EQ(IL_TOP_DOWN, copy->ViewPerspective);
    ExpectPattern(copy.Bitmap, 5, 3);
    // 1 is not accepted as a perspective.
    EXPECT_EQ(IL_ERROR_INV_PARAMETER, IL_ChangeBitmapViewPerspective(nullptr, &bitmap, 1));
}

TEST(ImagingGeometry, RectToBitmapFlipsRowsForBottomUpBitmaps)
{
    TILBitmapHandle bitmap;
    // Succeeds with only Height and ViewPerspective set on the record.
    bitmap.Height = 100;
    bitmap.ViewPerspective = IL_BOTTOM_UP;
    RECT rect = {10, 20, 30, 45};
    // Rows flip about the height: top becomes 100-45 = 55 and bottom 100-20 = 80, while left and
    // right stay.
    ASSERT_EQ(IL_SUCCESS, IL_RectToBitmap(&bitmap, IL_TOP_DOWN, &rect));
    EXPECT_EQ(10, rect.left);
    EXPECT_EQ(55, rect.top);
    EXPECT_EQ(30, rect.right);
    EXPECT_EQ(80, rect.bottom);
    bitmap.ViewPerspective = IL_TOP_DOWN;
    RECT same = {10, 20, 30, 45};
    // A top-down bitmap leaves the rectangle as given.
    ASSERT_EQ(IL_SUCCESS, IL_RectToBitmap(&bitmap, IL_TOP_DOWN, &same));
    EXPECT_EQ(20, same.top);
    EXPECT_EQ(45, same.bottom);
}

TEST(ImagingMemory, CallerOwnedPixelsAndDataCopies)
{
    // A bottom-up 24-bit DIB of the caller's, 5x3: rows of 16 bytes.
    std::vector<uint8_t> pixels(16 * 3, 0);
    TILBitmapHandle user;
    // 5x3 at 24 bits needs 16*3 = 48 bytes, so 47 is refused.
    EXPECT_EQ(IL_ERROR_INV_PARAMETER, IL_CreateBitmap(&user, IL_MEMORY_USER, 5, 3, 24, 1, nullptr, IL_BOTTOM_UP, pixels.data(), 47));
    ASSERT_EQ(IL_SUCCESS, IL_CreateBitmap(&user, IL_MEMORY_USER, 5, 3, 24, 1, nullptr, IL_BOTTOM_UP, pixels.data(), 48));
    // The record points at the caller's storage.
    EXPECT_EQ(pixels.data(), user.Pixels);
    EXPECT_EQ(16, user.BytesPerLine);
    // A top-down DIB arrives with its negative height.
    TILBitmapHandle topDown;
    // A negative height is taken as its magnitude.
    ASSERT_EQ(IL_SUCCESS, IL_CreateBitmap(&topDown, IL_MEMORY_USER, 5, -3, 24, 1, nullptr, IL_TOP_DOWN, pixels.data(), 48));
    EXPECT_EQ(3, topDown.Height);

    TOwnedBitmap source;
    source.Bitmap = MakePatternBitmap(5, 3);
    // Copies the top-down pattern into the caller's bottom-up pixels, converting the row order on
    // the way.
    ASSERT_EQ(IL_SUCCESS, IL_CopyBitmapData(&user, &source));
    ExpectPattern(user, 5, 3);
    // Byte 0 of a bottom-up buffer is the blue byte of the bottom row's first pixel.
    EXPECT_EQ(GetBValue(PatternColour(0, 2)), pixels[0]);
    // A half turn keeps 5x3 and works on caller memory; a quarter turn would make it 3x5 and is
    // refused.
    EXPECT_EQ(IL_SUCCESS, IL_RotateBitmap(&user, 18000, 1, 0));
    EXPECT_EQ(IL_ERROR_INV_PARAMETER, IL_RotateBitmap(&user, 9000, 1, 0));

    TOwnedBitmap other;
    other.Bitmap = MakePatternBitmap(4, 3);
    // Sizes must match: 4 pixels wide into 5 wide fails.
    EXPECT_EQ(IL_ERROR_INV_PARAMETER, IL_CopyBitmapData(&user, &other));
    TILBitmapHandle empty;
    EXPECT_EQ(IL_ERROR_NO_BITMAP, IL_CopyBitmapData(&empty, &source));

    // Freeing a caller-owned record leaves the caller's pixels alone.
    EXPECT_EQ(IL_SUCCESS, IL_FreeBitmap(&user));
    // The record's pixel pointer is cleared.
    EXPECT_EQ(nullptr, user.Pixels);
    // The vector is still the caller's to write after the free.
    pixels[0] = 7;
    // Zero width is a wrong argument.
    EXPECT_EQ(IL_ERROR_INV_PARAMETER, IL_CreateBitmap(&user, IL_MEMORY_OWNED, 0, 3, 24, 1, nullptr, 0, nullptr, 0));
    // A size the library cannot hold is a lack of memory, not a wrong argument.
    EXPECT_EQ(IL_ERROR_NO_MEMORY, IL_CreateBitmap(&user, IL_MEMORY_OWNED, 1 << 16, 1 << 16, 24, 1, nullptr, 0, nullptr, 0));
}

TEST(ImagingMemory, ImageDCDrawsOnThePixels)
{
    for (int32_t perspective : {IL_TOP_DOWN, IL_BOTTOM_UP}) {
        TOwnedBitmap bitmap;
        ASSERT_EQ(IL_SUCCESS, IL_CreateBitmap(&bitmap, IL_MEMORY_OWNED, 20, 10, 24, 1, nullptr, perspective, nullptr, 0));
        // The DC draws onto the bitmap's pixels, which are read only after IL_DeleteImageDC.
        HDC dc = IL_CreateImageDC(&bitmap);
        ASSERT_NE(nullptr, dc);
        RECT whole = {0, 0, 20, 10}, corner = {0, 0, 4, 2};
        FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        // The corner covers x 0-3 and y 0-1, so (4,2) stays white.
        FillRect(dc, &corner, red);
        DeleteObject(red);
        ASSERT_EQ(IL_SUCCESS, IL_DeleteImageDC(dc));
        EXPECT_EQ(RGB(255, 0, 0), PixelAt(bitmap.Bitmap, 0, 0));
        EXPECT_EQ(RGB(255, 255, 255), PixelAt(bitmap.Bitmap, 4, 2));
        EXPECT_EQ(RGB(255, 255, 255), PixelAt(bitmap.Bitmap, 19, 9));
        // After a perspective change the DC draws on a copy and puts it back.
        ASSERT_EQ(IL_SUCCESS, IL_ChangeBitmapViewPerspective(nullptr, &bitmap, perspective == IL_TOP_DOWN ? IL_BOTTOM_UP : IL_TOP_DOWN));
        dc = IL_CreateImageDC(&bitmap);
        ASSERT_NE(nullptr, dc);
        RECT last = {19, 9, 20, 10};
        FillRect(dc, &last, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ASSERT_EQ(IL_SUCCESS, IL_DeleteImageDC(dc));
        // The new fill shows at (19,9) in display terms, and the earlier red corner survives the
        // round trip through the copy.
        EXPECT_EQ(RGB(0, 0, 0), PixelAt(bitmap.Bitmap, 19, 9));
        EXPECT_EQ(RGB(255, 0, 0), PixelAt(bitmap.Bitmap, 0, 0));
    }
    // A null DC is refused.
    EXPECT_EQ(IL_ERROR_INV_PARAMETER, IL_DeleteImageDC(nullptr));
}

TEST(ImagingPaint, CornersLandInPlaceForBothPerspectives)
{
    for (int32_t perspective : {IL_TOP_DOWN, IL_BOTTOM_UP}) {
        SCOPED_TRACE(perspective);
        TOwnedBitmap bitmap;
        bitmap.Bitmap = MakePatternBitmap(6, 4, perspective);
        // A 12 by 8 target, double the 6x4 picture, so each corner pixel of the source lands on
        // the matching corner.
        TTestSurface target(12, 8, 0);
        RECT destination = {0, 0, 12, 8};
        ASSERT_EQ(IL_SUCCESS, IL_PaintDC(target.DC(), &bitmap, nullptr, nullptr, &destination, nullptr, SRCCOPY));
        EXPECT_EQ(PatternColour(0, 0), target.Color(0, 0));
        EXPECT_EQ(PatternColour(5, 0), target.Color(11, 0));
        EXPECT_EQ(PatternColour(0, 3), target.Color(0, 7));
        EXPECT_EQ(PatternColour(5, 3), target.Color(11, 7));

        // A part of the picture, given in display terms and turned into bitmap terms as callers do.
        RECT part = {1, 1, 3, 3};
        // A bottom-up bitmap needs the display rectangle turned into stored-row terms before
        // painting.
        if (bitmap->ViewPerspective != IL_TOP_DOWN)
            IL_RectToBitmap(&bitmap, IL_TOP_DOWN, &part);
        RECT small = {0, 0, 2, 2};
        // The 2x2 part is painted at the same size into the target's corner.
        ASSERT_EQ(IL_SUCCESS, IL_PaintDC(target.DC(), &bitmap, &part, nullptr, &small, nullptr, SRCCOPY));
        EXPECT_EQ(PatternColour(1, 1), target.Color(0, 0));
        EXPECT_EQ(PatternColour(2, 1), target.Color(1, 0));
        EXPECT_EQ(PatternColour(1, 2), target.Color(0, 1));
        EXPECT_EQ(PatternColour(2, 2), target.Color(1, 1));

        TOwnedBitmap printed;
        printed.Bitmap = MakePatternBitmap(6, 4, perspective);
        // Printed at (2,2) at its own 6x4 size, so the last pixel lands at (7,5).
        ASSERT_EQ(IL_SUCCESS, IL_PrintBitmapFast(target.DC(), &printed, 2, 2, 6, 4, 0));
        EXPECT_EQ(PatternColour(0, 0), target.Color(2, 2));
        EXPECT_EQ(PatternColour(5, 3), target.Color(7, 5));
    }
    TILBitmapHandle empty;
    TTestSurface target(2, 2, 0);
    RECT destination = {0, 0, 2, 2};
    // An empty bitmap is refused, and no palette is made for it.
    EXPECT_EQ(IL_ERROR_NO_BITMAP, IL_PaintDC(target.DC(), &empty, nullptr, nullptr, &destination, nullptr, SRCCOPY));
    EXPECT_EQ(nullptr, IL_CreatePaintPalette(target.DC(), &empty));
}

TEST(ImagingPaint, ReducedCopiesAverageAndFollowPixelChanges)
{
    for (int32_t perspective : {IL_TOP_DOWN, IL_BOTTOM_UP}) {
        SCOPED_TRACE(perspective);
        // Quadrants of four colours, and a fine black and white checker in the top-left one that an
        // area filter turns grey where nearest-neighbour would pick black or white.
        TOwnedBitmap bitmap;
        // 400x300 painted into 100x75 is a reduction of four in each direction.
        ASSERT_EQ(IL_SUCCESS, IL_CreateBitmap(&bitmap, IL_MEMORY_OWNED, 400, 300, 24, 1, nullptr, perspective, nullptr, 0));
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x) {
                COLORREF c = x < 200 ? (y < 150 ? (((x + y) & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0)) : RGB(0, 0, 255))
                                     : (y < 150 ? RGB(255, 0, 0) : RGB(0, 255, 0));
                SetPixelAt(bitmap.Bitmap, x, y, c);
            }
        // Tells the library that the pixels were written directly.
        IL_BitmapChanged(&bitmap);
        TTestSurface target(100, 75, 0);
        RECT destination = {0, 0, 100, 75};
        ASSERT_EQ(IL_SUCCESS, IL_PaintDC(target.DC(), &bitmap, nullptr, nullptr, &destination, nullptr, SRCCOPY));
        // At (10,10), inside the top-left quadrant, the checker averages to about 128 grey.
        EXPECT_LE(ChannelDistance(RGB(128, 128, 128), target.Color(10, 10)), 1);
        EXPECT_EQ(RGB(255, 0, 0), target.Color(99, 0));
        EXPECT_EQ(RGB(0, 0, 255), target.Color(0, 74));
        EXPECT_EQ(RGB(0, 255, 0), target.Color(99, 74));

        // Pixels changed by the library show at once.
        ASSERT_EQ(IL_SUCCESS, IL_RotateBitmap(&bitmap, 18000, 1, 0));
        ASSERT_EQ(IL_SUCCESS, IL_PaintDC(target.DC(), &bitmap, nullptr, nullptr, &destination, nullptr, SRCCOPY));
        EXPECT_EQ(RGB(0, 255, 0), target.Color(0, 0));
        EXPECT_EQ(RGB(255, 0, 0), target.Color(0, 74));

        // Pixels changed directly show after IL_BitmapChanged.
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x)
                SetPixelAt(bitmap.Bitmap, x, y, RGB(9, 9, 9));
        ASSERT_EQ(IL_SUCCESS, IL_BitmapChanged(&bitmap));
        ASSERT_EQ(IL_SUCCESS, IL_PaintDC(target.DC(), &bitmap, nullptr, nullptr, &destination, nullptr, SRCCOPY));
        EXPECT_EQ(RGB(9, 9, 9), target.Color(50, 40));

        // Pixels drawn through an image DC show after the DC is deleted.
        HDC imageDC = IL_CreateImageDC(&bitmap);
        ASSERT_NE(nullptr, imageDC);
        RECT all = {0, 0, 400, 300};
        FillRect(imageDC, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ASSERT_EQ(IL_SUCCESS, IL_DeleteImageDC(imageDC));
        ASSERT_EQ(IL_SUCCESS, IL_PaintDC(target.DC(), &bitmap, nullptr, nullptr, &destination, nullptr, SRCCOPY));
        EXPECT_EQ(RGB(255, 255, 255), target.Color(50, 40));

        // A part of the picture, in bitmap terms.
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x)
                SetPixelAt(bitmap.Bitmap, x, y, y < 100 ? RGB(200, 0, 0) : RGB(0, 0, 200));
        IL_BitmapChanged(&bitmap);
        // Rows 50-149 in display terms: half red, half blue.
        RECT part = {0, 50, 400, 150};
        if (bitmap->ViewPerspective != IL_TOP_DOWN)
            IL_RectToBitmap(&bitmap, IL_TOP_DOWN, &part);
        RECT strip = {0, 0, 40, 10};
        // The 100-row part is squeezed into 10 rows: the top of the strip is red, the bottom blue.
        ASSERT_EQ(IL_SUCCESS, IL_PaintDC(target.DC(), &bitmap, &part, nullptr, &strip, nullptr, SRCCOPY));
        EXPECT_EQ(RGB(200, 0, 0), target.Color(20, 0));
        EXPECT_EQ(RGB(0, 0, 200), target.Color(20, 9));
    }
}

// A picture of 16 bits a sample, read and then shown smaller on the screen, looks as its export
// does: every pixel shown lies between the colours it stands for, with no grid of dark dots
// where neighbouring pixels are merged, by whichever road the shrinking takes.
TEST(ImagingPaint, SixteenBitTiffsShrinkWithoutDots)
{
    // Neighbours alternate between two colours, so any averaging must land between them.
    auto checker = [](int32_t x, int32_t y) { return ((x + y) & 1) ? RGB(200, 120, 40) : RGB(90, 100, 110); };
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "RGB");
        const TBytes file = BuildTiff16(300, 200, grey, checker);
        TOwnedBitmap bitmap;
        // 16-bit samples loaded at 24 bits.
        ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(file.data(), &bitmap, 24, 1, int32_t(file.size()), nullptr, nullptr));
        // Grey files come back as levels 200 and 90.
        const COLORREF a = grey ? RGB(200, 200, 200) : RGB(200, 120, 40);
        const COLORREF b = grey ? RGB(90, 90, 90) : RGB(90, 100, 110);
        ASSERT_EQ(a, PixelAt(bitmap.Bitmap, 1, 0));
        ASSERT_EQ(b, PixelAt(bitmap.Bitmap, 0, 0));
        // An inclusive range, with one level of slack on each side for rounding.
        auto between = [](int value, int x, int y) { return value >= std::min(x, y) - 1 && value <= std::max(x, y) + 1; };
        // Shrunk by a little (a plain stretch) and by more (the reduced copy).
        for (int32_t width : {250, 200, 150, 100, 30}) {
            const int32_t height = width * 2 / 3;
            TTestSurface target(width, height, 0);
            RECT destination = {0, 0, width, height};
            ASSERT_EQ(IL_SUCCESS, IL_PaintDC(target.DC(), &bitmap, nullptr, nullptr, &destination, nullptr, SRCCOPY));
            int stray = 0;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const COLORREF c = target.Color(x, y);
                    // A pixel counts as stray when any channel falls outside the range spanned by
                    // the two checker colours.
                    stray += between(GetRValue(c), GetRValue(a), GetRValue(b)) && between(GetGValue(c), GetGValue(a), GetGValue(b)) &&
                                     between(GetBValue(c), GetBValue(a), GetBValue(b))
                                 ? 0
                                 : 1;
                }
            EXPECT_EQ(stray, 0) << width << " pixels wide";
        }
        // The device context is left as it was.
        TTestSurface target(250, 166, 0);
        RECT destination = {0, 0, 250, 166};
        // A non-default stretch mode set before painting must survive the call.
        SetStretchBltMode(target.DC(), BLACKONWHITE);
        ASSERT_EQ(IL_SUCCESS, IL_PaintDC(target.DC(), &bitmap, nullptr, nullptr, &destination, nullptr, SRCCOPY));
        EXPECT_EQ(BLACKONWHITE, GetStretchBltMode(target.DC()));
    }
}

TEST(ImagingClipboard, PastesADeviceIndependentBitmap)
{
    TOwnedBitmap source;
    source.Bitmap = MakePatternBitmap(7, 5);
    source->XResolution = source->YResolution = 150;
    TBytes file;
    uint32_t size = 0;
    ASSERT_EQ(IL_SUCCESS, IL_SaveBitmapBuffer(nullptr, 1, &size, &source, IL_FILE_BMP, 24, 0, GrowBuffer, &file, 0));
    // A CF_DIB is the BMP data without its 14-byte file header.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size - 14);
    memcpy(GlobalLock(memory), file.data() + 14, size - 14);
    GlobalUnlock(memory);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Once SetClipboardData succeeds, the clipboard owns the memory.
    ASSERT_NE(nullptr, SetClipboardData(CF_DIB, memory));
    CloseClipboard();
    // Non-zero once a DIB is on the clipboard.
    EXPECT_NE(0, IL_ClipboardReady());
    TOwnedBitmap pasted;
    ASSERT_EQ(IL_SUCCESS, IL_CopyFromClipboard(nullptr, &pasted));
    ExpectPattern(pasted.Bitmap, 7, 5);
    // The resolution survives through the DIB header.
    EXPECT_EQ(150, pasted->XResolution);

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    // An empty clipboard reports nothing ready, and pasting then fails with IL_ERROR_CLIPBOARD.
    EXPECT_EQ(0, IL_ClipboardReady());
    TOwnedBitmap none;
    EXPECT_EQ(IL_ERROR_CLIPBOARD, IL_CopyFromClipboard(nullptr, &none));
}

namespace {

struct TThreadArgs {
    // Shared with the test's thread, which reads the results only after the worker has ended.
    TILBitmapHandle* Bitmap;
    const char* Path;
    int Apartment = -1; // the COM model the thread starts with, -1 for none
    int32_t SaveResult = 0;
    int32_t LoadResult = 0;
    int32_t AgainResult = 0;
    COLORREF Corner = 0;
    // Result of a second CoInitializeEx, made after the library calls.
    HRESULT ComAfterwards = E_FAIL;
};

// Saves a PNG, loads it twice, freeing each load, then probes the COM state, writing every result
// into the args.
DWORD WINAPI SaveAndLoadOnAThread(void* data)
{
    auto* a = static_cast<TThreadArgs*>(data);
    // Enters the chosen apartment before any library call.
    if (a->Apartment >= 0)
        CoInitializeEx(nullptr, DWORD(a->Apartment));
    a->SaveResult = IL_SaveBitmap(a->Path, a->Bitmap, IL_FILE_PNG, 24, 0, 0);
    TILBitmapHandle loaded;
    a->LoadResult = IL_LoadFile(a->Path, &loaded, 24, 1, 3, nullptr, nullptr, nullptr, nullptr);
    // The corner pixel is read only after a successful load.
    if (a->LoadResult == IL_SUCCESS)
        a->Corner = PixelAt(loaded, 3, 3);
    IL_FreeBitmap(&loaded);
    // A second load on a thread that has already loaded must also succeed.
    a->AgainResult = IL_LoadFile(a->Path, &loaded, 24, 1, 3, nullptr, nullptr, nullptr, nullptr);
    IL_FreeBitmap(&loaded);
    // S_FALSE: COM is still up on the thread, held by the codec factory the library keeps there.
    a->ComAfterwards = CoInitializeEx(nullptr, a->Apartment >= 0 ? DWORD(a->Apartment) : DWORD(COINIT_APARTMENTTHREADED));
    // Every successful CoInitializeEx, S_FALSE included, needs its own CoUninitialize.
    if (SUCCEEDED(a->ComAfterwards))
        CoUninitialize();
    // Balances the thread's own initialisation.
    if (a->Apartment >= 0)
        CoUninitialize();
    return 0;
}

} // namespace

// Each thread makes its codec factory once and keeps it, with COM, until it ends; a thread that
// chose its own COM model keeps it.
TEST(ImagingCom, EachThreadKeepsOneFactoryWhateverItsApartment)
{
    const struct {
        const char* Name;
        int Apartment;
    } threads[] = {
        {"a thread without COM", -1},
        {"a single-threaded apartment", COINIT_APARTMENTTHREADED},
        {"the multithreaded apartment", COINIT_MULTITHREADED},
    };
    TOwnedBitmap bitmap;
    bitmap.Bitmap = MakePatternBitmap(4, 4);
    std::string path = TestTempFile("thread.png");
    for (const auto& t : threads) {
        SCOPED_TRACE(t.Name);
        // Aggregate initialisation fills Bitmap, Path and Apartment; the result fields keep their
        // defaults.
        TThreadArgs args{&bitmap.Bitmap, path.c_str(), t.Apartment};
        HANDLE thread = CreateThread(nullptr, 0, SaveAndLoadOnAThread, &args, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        // Results are read only after the thread has ended.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        EXPECT_EQ(IL_SUCCESS, args.SaveResult);
        EXPECT_EQ(IL_SUCCESS, args.LoadResult);
        EXPECT_EQ(IL_SUCCESS, args.AgainResult);
        EXPECT_EQ(PatternColour(3, 3), args.Corner);
        // S_FALSE here shows that the library left COM initialised on the thread in the expected
        // model.
        EXPECT_EQ(S_FALSE, args.ComAfterwards);
    }
}

TEST(ImagingLoad, ResolutionComesFromTheFileItself)
{
    TOwnedBitmap bitmap;
    bitmap.Bitmap = MakeSmoothBitmap(16, 8);
    bitmap->XResolution = bitmap->YResolution = 72;
    TBytes jpeg;
    uint32_t size = 0;
    // Saved at quality factor 8 with a resolution of 72.
    ASSERT_EQ(IL_SUCCESS, IL_SaveBitmapBuffer(nullptr, 1, &size, &bitmap, IL_FILE_JFIF, 24, 8, GrowBuffer, &jpeg, 0));
    jpeg.resize(size);
    // The JFIF segment right after the start of image: units at 13, densities at 14 and 16.
    ASSERT_EQ(0xE0, jpeg[3]);
    ASSERT_EQ(0, memcmp(&jpeg[6], "JFIF", 4));
    TILFileInfo info;
    ASSERT_EQ(IL_SUCCESS, IL_FileInfoMemory(jpeg.data(), &info, size, sizeof(info), 0));
    EXPECT_EQ(72, info.XResolution);
    jpeg[13] = 2; // dots per centimetre: 118 per cm is 300 per inch
    jpeg[14] = 0;
    jpeg[15] = 118;
    // A Y density of 59 per centimetre is 149.86 per inch, read as 150; both densities are two
    // bytes, high byte first.
    jpeg[16] = 0;
    jpeg[17] = 59;
    TOwnedBitmap perCentimetre;
    ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(jpeg.data(), &perCentimetre, 24, 1, size, nullptr, nullptr));
    EXPECT_EQ(300, perCentimetre->XResolution);
    EXPECT_EQ(150, perCentimetre->YResolution);
    // With units 0 the densities give only an aspect ratio, so no resolution is reported.
    jpeg[13] = 0; // an aspect ratio only
    TOwnedBitmap aspectOnly;
    ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(jpeg.data(), &aspectOnly, 24, 1, size, nullptr, nullptr));
    EXPECT_EQ(0, aspectOnly->XResolution);
    EXPECT_EQ(0, aspectOnly->YResolution);

    TBmpOptions options;
    // 3780 * 0.0254 = 96.012 dots per inch, read as 96.
    options.PixelsPerMetre = 3780;
    TBytes bmp = BuildBmp(4, 4, options);
    ASSERT_EQ(IL_SUCCESS, IL_FileInfoMemory(bmp.data(), &info, uint32_t(bmp.size()), sizeof(info), 0));
    EXPECT_EQ(96, info.XResolution);
    // Zero pixels per metre means unknown and is reported as 0.
    options.PixelsPerMetre = 0;
    bmp = BuildBmp(4, 4, options);
    ASSERT_EQ(IL_SUCCESS, IL_FileInfoMemory(bmp.data(), &info, uint32_t(bmp.size()), sizeof(info), 0));
    EXPECT_EQ(0, info.XResolution);
}
