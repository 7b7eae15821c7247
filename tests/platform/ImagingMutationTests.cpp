/*
 * Checks that the imaging library decodes each format it accepts from memory, and that damaged
 * files are either refused or decoded soundly. Samples builds intact files per format and variant:
 * some are written by the library itself, some by the Windows Imaging Component and some by hand.
 * FourColour is the pattern that the icon, GIF and TIFF pixels are compared with. The first test
 * checks whole pictures; the second mutates every sample with a fixed-seed generator and bounds
 * each case's cost and the process's peak pagefile usage.
 */
#include "ImagingTestFiles.h"
#include "TestSupport.h"

#include "platform/ImagingLib.h"

#include <gtest/gtest.h>

#include <psapi.h>
#include <wincodec.h>

#include <cstring>
#include <random>

namespace {

COLORREF FourColour(int32_t x, int32_t y)
{
    static const COLORREF colours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
    // Each colour covers two columns and shifts by one per row: (3,3) gives 3/2+3 = 4, index 0,
    // red; (2,1) gives 1+1 = 2, blue.
    return colours[(x / 2 + y) % 4];
}

// A 4x4 icon of 32-bit pixels with its AND mask; the top-left pixel is transparent.
TBytes BuildIcon()
{
    // ICONDIR with reserved 0, type 1 and one image, then its directory entry: 4x4, no palette,
    // one plane, 32 bits per pixel.
    TBytes out = {0, 0, 1, 0, 1, 0, 4, 4, 0, 0, 1, 0, 32, 0};
    // A 40-byte header, 16 pixels of 4 bytes and four mask rows padded to 4 bytes: 40+64+16 = 120.
    // The offset 22 is the 6-byte ICONDIR plus the 16-byte entry.
    const uint32_t imageSize = 40 + 4 * 4 * 4 + 4 * 4;
    for (uint32_t v : {imageSize, 22u})
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    // Height 8 is twice the picture's, as an icon image counts its colour rows and its mask rows
    // together.
    const uint32_t header[] = {40, 4, 8};
    for (uint32_t v : header)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    out.insert(out.end(), {1, 0, 32, 0});
    // Compression, image size, both resolutions and both colour counts, all zero.
    out.insert(out.end(), 24, 0);
    // Rows are stored bottom-up, so stored row 0 holds y = 3; each pixel is written as B, G, R,
    // alpha.
    for (int32_t row = 0; row < 4; ++row) // bottom-up
        for (int32_t x = 0; x < 4; ++x) {
            int32_t y = 3 - row;
            COLORREF c = FourColour(x, y);
            uint8_t alpha = (x == 0 && y == 0) ? 0 : 255;
            out.insert(out.end(), {GetBValue(c), GetGValue(c), GetRValue(c), alpha});
        }
    // One bit per pixel, leftmost pixel in the top bit; only the top row, stored last, sets 0x80,
    // marking (0,0) transparent to match its zero alpha.
    for (int32_t row = 0; row < 4; ++row)
        out.insert(out.end(), {uint8_t(row == 3 ? 0x80 : 0), 0, 0, 0});
    return out;
}

struct TSample {
    const char* Name;
    TBytes Bytes;
};

std::vector<TSample> Samples()
{
    std::vector<TSample> samples;
    TOwnedBitmap pattern;
    pattern.Bitmap = MakePatternBitmap(23, 11);
    pattern->XResolution = pattern->YResolution = 72;
    auto save = [&](int32_t format) {
        // size goes in holding the buffer's capacity and comes back as the file's length, which
        // trims the buffer.
        TBytes bytes(200000);
        uint32_t size = uint32_t(bytes.size());
        EXPECT_EQ(IL_SUCCESS, IL_SaveBitmapBuffer(bytes.data(), 1, &size, &pattern, format, 24, 8, nullptr, nullptr, 0));
        bytes.resize(size);
        return bytes;
    };
    samples.push_back({"bmp24", save(IL_FILE_BMP)});
    samples.push_back({"png", save(IL_FILE_PNG)});
    samples.push_back({"jpeg", save(IL_FILE_JFIF)});
    TBmpOptions bmp8;
    bmp8.Bits = 8;
    samples.push_back({"bmp8", BuildBmp(17, 9, bmp8)});
    // Runs, an end of line, a delta, pixels as they are, the end of the picture.
    const std::vector<COLORREF> colours = {RGB(10, 20, 30), RGB(255, 0, 0), RGB(0, 255, 0)};
    // Under the BMP RLE8 rules: 5 pixels of index 1; 0,0 ends the line; 0,2,3,2 moves 3 right and
    // 2 down; 4 of index 2; 0,3 then indices 1,2,1 and a pad byte keeping word alignment; 0,1 ends
    // the picture.
    samples.push_back({"rle8", RunLengthBmp(8, 12, 6, colours, {5, 1, 0, 0, 0, 2, 3, 2, 4, 2, 0, 3, 1, 2, 1, 0, 0, 1})});
    // The same commands in RLE4: a run byte such as 0x12 alternates indices 1 and 2, and the three
    // literal indices pack into 0x12, 0x10.
    samples.push_back({"rle4", RunLengthBmp(4, 12, 6, colours, {5, 0x12, 0, 0, 0, 2, 3, 2, 4, 0x21, 0, 3, 0x12, 0x10, 0, 1})});
    samples.push_back({"gif", EncodeWithWic(GUID_ContainerFormatGif, 16, 8, 0)});
    samples.push_back({"tiff", EncodeWithWic(GUID_ContainerFormatTiff, 16, 8, 200)});
    samples.push_back({"ico", BuildIcon()});
    for (int32_t bits : {1, 8, 24}) {
        TPcxOptions pcx;
        pcx.Bits = bits;
        samples.push_back({"pcx", BuildPcx(19, 7, pcx)});
    }
    for (bool packed : {true, false}) {
        TPsdOptions psd;
        psd.Packed = packed;
        psd.Dpi = 300;
        samples.push_back({"psd", BuildPsd(21, 6, psd)});
    }
    TPsdOptions grey;
    grey.Grey = true;
    samples.push_back({"psd grey", BuildPsd(21, 6, grey)});
    return samples;
}

} // namespace

TEST(ImagingLoad, GifTiffAndIconFilesLoad)
{
    // The GIF is expected to carry no resolution and the TIFF 200, as checked below.
    TBytes gif = EncodeWithWic(GUID_ContainerFormatGif, 16, 8, 0);
    TBytes tiff = EncodeWithWic(GUID_ContainerFormatTiff, 16, 8, 200);
    for (const TBytes* file : {&gif, &tiff}) {
        ASSERT_FALSE(file->empty());
        TOwnedBitmap bitmap;
        TILFileInfo info;
        ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(file->data(), &bitmap, 24, 1, uint32_t(file->size()), nullptr, &info));
        ASSERT_EQ(16, bitmap->Width);
        ASSERT_EQ(8, bitmap->Height);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(FourColour(x, y), PixelAt(bitmap.Bitmap, x, y)) << x << "," << y;
        if (file == &gif) {
            EXPECT_EQ(IL_FILE_GIF, info.Format);
            EXPECT_EQ(0, bitmap->XResolution);
        } else {
            EXPECT_EQ(IL_FILE_TIF, info.Format);
            EXPECT_EQ(200, bitmap->XResolution);
        }
    }
    TBytes icon = BuildIcon();
    TOwnedBitmap bitmap;
    TILFileInfo info;
    ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(icon.data(), &bitmap, 24, 1, uint32_t(icon.size()), nullptr, &info));
    EXPECT_EQ(IL_FILE_ICO, info.Format);
    ASSERT_EQ(4, bitmap->Width);
    ASSERT_EQ(4, bitmap->Height);
    EXPECT_EQ(RGB(255, 255, 255), PixelAt(bitmap.Bitmap, 0, 0)); // transparent: laid over white
    EXPECT_EQ(FourColour(3, 3), PixelAt(bitmap.Bitmap, 3, 3));
    EXPECT_EQ(FourColour(2, 1), PixelAt(bitmap.Bitmap, 2, 1));
}

// Damaged files of every format, many times over: each gives an error or a sound bitmap, and never
// a crash, a hang or a huge allocation.
TEST(ImagingMutation, DamagedFilesNeverCrash)
{
    // A fixed seed repeats every damaged file from run to run, so a failing case can be replayed
    // from its label.
    std::mt19937 random(20261208);
    TCaseWatch watch;
    int loaded = 0, refused = 0;
    PROCESS_MEMORY_COUNTERS before = {};
    before.cb = sizeof(before);
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
    for (const TSample& sample : Samples()) {
        SCOPED_TRACE(sample.Name);
        ASSERT_GT(sample.Bytes.size(), 16u);
        {
            // Each intact sample must load first, so later failures come from the damage alone.
            TOwnedBitmap intact;
            ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(sample.Bytes.data(), &intact, 24, 1, uint32_t(sample.Bytes.size()),
                                                      nullptr, nullptr));
        }
        for (int round = 0; round < 250; ++round) {
            TBytes bytes = sample.Bytes;
            // Kind 0 only changes bytes, kind 1 only cuts, kinds 2 and 3 do both: three rounds in
            // four of each.
            int kind = int(random() % 4);
            if (kind != 1) { // change bytes, mostly in the header where the sizes live
                int changes = 1 + int(random() % 6);
                for (int i = 0; i < changes; ++i) {
                    // Half the changes land within the first 64 bytes, or the whole file if it is
                    // shorter.
                    size_t limit = random() % 2 ? std::min<size_t>(bytes.size(), 64) : bytes.size();
                    size_t at = random() % limit;
                    // A third of the writes are 0xFF, pushing sizes and counts to their largest.
                    bytes[at] = random() % 3 == 0 ? uint8_t(0xFF) : uint8_t(random());
                }
            }
            if (kind >= 1) // cut the file short
                bytes.resize(random() % bytes.size());
            TILFileInfo info;
            watch.Begin(std::string(sample.Name) + " #" + std::to_string(round));
            // Its result is not checked; only returning from the call matters.
            IL_FileInfoMemory(bytes.data(), &info, uint32_t(bytes.size()), sizeof(info), 0);
            TOwnedBitmap bitmap;
            int32_t result = IL_LoadBitmapMemory(bytes.data(), &bitmap, 24, 1, uint32_t(bytes.size()), nullptr, nullptr);
            // A picture that loads may hold what its header says; one that is refused, nothing.
            const size_t held = result == IL_SUCCESS ? size_t(bitmap->Size) : 0;
            // Whatever the watch reports must stay below the bitmap's own size plus 32 MiB.
            EXPECT_LT(watch.End(), held + (size_t(32) << 20));
            if (result == IL_SUCCESS) {
                ++loaded;
                ASSERT_NE(nullptr, bitmap->Pixels);
                ASSERT_GT(bitmap->Width, 0);
                ASSERT_GT(bitmap->Height, 0);
                // At most 2^28 pixels, and each line holds at least 3 bytes per pixel, matching
                // the 24 bits asked for.
                ASSERT_LE(int64_t(bitmap->Width) * bitmap->Height, int64_t(1) << 28);
                ASSERT_GE(int64_t(bitmap->BytesPerLine), int64_t(bitmap->Width) * 3);
                // Every pixel is defined: the same file decodes to the same pixels whatever the
                // memory held before.
                DirtyTheHeap();
                TOwnedBitmap again;
                ASSERT_EQ(IL_SUCCESS, IL_LoadBitmapMemory(bytes.data(), &again, 24, 1, uint32_t(bytes.size()), nullptr, nullptr));
                ASSERT_EQ(bitmap->Size, again->Size);
                EXPECT_EQ(0, memcmp(bitmap->Pixels, again->Pixels, bitmap->Size)) << "round " << round;
            } else {
                ++refused;
                // Refusals are zero or negative codes and must leave no pixel buffer behind.
                ASSERT_LT(result, 1);
                ASSERT_EQ(nullptr, bitmap->Pixels);
            }
        }
    }
    // Both outcomes must occur, so the mutations reach past the format checks and also trip them.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
    // No damaged header made anything allocate for a picture of its claimed size.
    EXPECT_GT(before.PeakPagefileUsage, SIZE_T(0));
    PROCESS_MEMORY_COUNTERS after = {};
    after.cb = sizeof(after);
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));
    EXPECT_LT(after.PeakPagefileUsage, before.PeakPagefileUsage + (SIZE_T(256) << 20));
}
