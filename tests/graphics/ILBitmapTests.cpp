/*
 * Tests the bridge between the image library's bitmap records and the program's DIB objects. It
 * covers how error codes are mapped and worded, the library record that an IILBitmap keeps in step
 * with its own pixels, copying a library bitmap into a DIB, drawing one onto a device context,
 * loading files and making thumbnails. Test pictures come from TOwnedILBitmap, whose pixels encode
 * their own coordinates. Expected(x, y) can therefore check any pixel after a copy or a draw, and
 * a row flip or shift shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "TestSupport.h"
#include "graphics/ILBitmap.h"
#include "graphics/ILBitmapUtils.h"
#include "graphics/ILUtils.h"

namespace {

TComPtr<IILBitmap> NewILBitmap()
{
    return CreateComObject<IILBitmap>(TILBitmap::StaticClass());
}

TColor32 Pixel(IDib* dib, LONG x, LONG y)
{
    TColor32 colour = 0;
    OleCheck(dib->GetPixel(x, y, &colour));
    return colour;
}

// A library-owned 24-bit picture whose stored rows run in the given order, each pixel coloured
// from its coordinates so that any flip shows.
struct TOwnedILBitmap {
    TILBitmapHandle Handle{};
    TOwnedILBitmap(int width, int height, int32_t perspective)
    {
        // Rows are padded to a multiple of four bytes: width 2 gives (6 + 3) / 4 * 4 = 8 bytes,
        // six of pixel data and two of padding, while width 4 gives exactly 12.
        LONG stride = (width * 3 + 3) / 4 * 4;
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height);
        for (int row = 0; row < height; ++row) {
            // In a top-down picture the stored row index and the picture's y agree; bottom-up,
            // stored row 0 holds the bottom line, so with height 3 it holds y = 2.
            int y = perspective == IL_TOP_DOWN ? row : height - 1 - row;
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &pixels[static_cast<size_t>(row) * stride + 3 * x];
                // Bytes go blue, green, red: blue carries 10 * x and green 10 * y, which stay
                // distinct and within a byte up to 25 columns or rows, while red is fixed at 200.
                p[0] = static_cast<uint8_t>(10 * x);
                p[1] = static_cast<uint8_t>(10 * y);
                p[2] = 200;
            }
        }
        EXPECT_EQ(IL_CreateBitmap(&Handle, IL_MEMORY_OWNED, width, height, 24, 1, nullptr, perspective, pixels.data(),
                                  static_cast<uint32_t>(pixels.size())),
                  IL_SUCCESS);
        // Unequal resolutions, set after creation, let the copy test check that each axis is
        // carried over on its own.
        Handle.XResolution = 150;
        Handle.YResolution = 75;
    }
    // Frees whatever the record holds at the end of the test, including after CopyILBitmapToDib
    // has turned it in place.
    ~TOwnedILBitmap() { IL_FreeBitmap(&Handle); }
};

TColor32 Expected(int x, int y)
{
    // The TColor32 of the test pixel at (x, y): opaque alpha on top, then red 200, green 10 * y
    // and blue 10 * x, so (2, 1) is 0xFFC80A14.
    return 0xFF000000u | (200u << 16) | (static_cast<uint32_t>(10 * y) << 8) | static_cast<uint32_t>(10 * x);
}

}

TEST(ILBitmapUtils, ErrorCodesBecomeResultCodes)
{
    // Only 1 maps to S_OK, and 0 and 2 map to fixed codes; a negative code -n from -1 to -999 maps
    // to 0x80040200 + n - 1, so -10 gives 0x80040209, while -1000, INT32_MIN and unknown positive
    // codes all fall back to 0x8000FFFF.
    EXPECT_EQ(ILErrorToHResult(1), S_OK);
    EXPECT_EQ(ILErrorToHResult(0), static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(ILErrorToHResult(2), static_cast<HRESULT>(0x80004004));
    EXPECT_EQ(ILErrorToHResult(-1), static_cast<HRESULT>(0x80040200));
    EXPECT_EQ(ILErrorToHResult(-10), static_cast<HRESULT>(0x80040209));
    EXPECT_EQ(ILErrorToHResult(-999), static_cast<HRESULT>(0x800405E6));
    EXPECT_EQ(ILErrorToHResult(-1000), static_cast<HRESULT>(0x8000FFFF));
    EXPECT_EQ(ILErrorToHResult(3), static_cast<HRESULT>(0x8000FFFF));
    EXPECT_EQ(ILErrorToHResult(INT32_MIN), static_cast<HRESULT>(0x8000FFFF));
    // The words a box shows for the results of drawing, printing and writing: want of memory
    // said as such, and every code the library returns in words of its own, no bare number.
    EXPECT_EQ(ILErrorText(IL_ERROR_NO_MEMORY), "not enough memory");
    // Every listed code must have wording of its own: no digits, so no number is pasted into the
    // text, and no two codes sharing one sentence.
    const int32_t returned[] = {IL_FAILURE,         IL_ERROR_NO_MEMORY,   IL_ERROR_NO_BITMAP,    IL_ERROR_FILE_WRITE,
                                IL_ERROR_FILE_READ, IL_ERROR_INV_FILENAME, IL_ERROR_FILE_FORMAT, IL_ERROR_FILENOTFOUND,
                                IL_ERROR_INV_PARAMETER, IL_ERROR_FILE_OPEN, IL_ERROR_FEATURE_NOT_SUPPORTED,
                                IL_ERROR_CLIPBOARD};
    std::set<std::string> texts;
    for (int32_t code : returned) {
        const std::string text = ILErrorText(code);
        EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << code << ": " << text;
        EXPECT_TRUE(texts.insert(text).second) << code << " reads as another code: " << text;
    }
}

TEST(ILBitmap, LibraryRecordSharesTheDibPixels)
{
    auto bitmap = NewILBitmap();
    // GetILBitmap exposes the library record that the bitmap keeps in step; before any format is
    // set it has no pixels.
    TILBitmapHandle* record = GetILBitmap(bitmap.Get());
    EXPECT_EQ(record->Pixels, nullptr);

    OleCheck(bitmap->SetFormat(5, 3, 24, 0));
    void* bits = nullptr;
    OleCheck(bitmap->GetBits(&bits));
    // The record points at the DIB's own bits and is marked IL_MEMORY_USER rather than owned.
    EXPECT_EQ(record->Pixels, bits);
    EXPECT_EQ(record->Width, 5);
    EXPECT_EQ(record->Height, 3);
    EXPECT_EQ(record->BitsPerPixel, 24);
    EXPECT_EQ(record->ViewPerspective, IL_BOTTOM_UP);
    EXPECT_EQ(record->MemoryType, IL_MEMORY_USER);

    // After the height changes, the record points at the new bits and holds the plain row count 4
    // in top-down order.
    OleCheck(bitmap->SetHeight(4));
    OleCheck(bitmap->GetBits(&bits));
    EXPECT_EQ(record->Pixels, bits);
    EXPECT_EQ(record->Height, 4) << "the library gets the row count, not the signed height";
    EXPECT_EQ(record->ViewPerspective, IL_TOP_DOWN);

    OleCheck(bitmap->SetResolution(POINT{300, 200}));
    POINT resolution{};
    OleCheck(bitmap->GetResolution(&resolution));
    EXPECT_EQ(resolution.x, 300);
    EXPECT_EQ(resolution.y, 200);
    EXPECT_EQ(record->XResolution, 300);

    // Freed pixels leave no pointer to them behind.
    OleCheck(bitmap->Clear());
    EXPECT_EQ(record->Pixels, nullptr);
    EXPECT_EQ(record->Width, 0);
    OleCheck(bitmap->SetFormat(3, 3, 0, 0));
    EXPECT_EQ(record->Pixels, nullptr) << "no library bitmap over a section that could not be made";

    // The two interfaces of the one object convert to each other and share one IUnknown, while a
    // plain TSfDib offers no IILBitmap.
    TComPtr<IDib> dib = bitmap;
    TComPtr<IILBitmap> back = dib.As<IILBitmap>();
    EXPECT_EQ(back, bitmap);
    EXPECT_EQ(dib.As<IUnknown>(), bitmap.As<IUnknown>());
    EXPECT_FALSE((CreateComObject<TSfDib, IDib>().As<IILBitmap>()));
}

TEST(ILBitmapUtils, CopyKeepsTheTopLeftPixelOfATopDownSource)
{
    // A 4 x 3 top-down source: the copy first turns it to bottom-up in place, then fills a
    // bottom-up DIB, as the negative stride shows.
    TOwnedILBitmap source(4, 3, IL_TOP_DOWN);
    auto dest = NewILBitmap();
    ASSERT_EQ(CopyILBitmapToDib(dest.Get(), source.Handle), IL_SUCCESS);
    EXPECT_EQ(source.Handle.ViewPerspective, IL_BOTTOM_UP) << "the source is turned in place";
    LONG width = 0, height = 0, stride = 0;
    OleCheck(dest->GetSize(&width, &height));
    OleCheck(dest->GetStride(&stride));
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    EXPECT_LT(stride, 0);
    // Every pixel of the copy matches its source coordinates, so the turn did not leave the rows
    // reversed.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(dest.Get(), x, y), Expected(x, y)) << x << "," << y;
    POINT resolution{};
    OleCheck(dest->GetResolution(&resolution));
    EXPECT_EQ(resolution.x, 150);
    EXPECT_EQ(resolution.y, 75);

    // A bottom-up source needs no turning; its corner pixels (1, 4) and (0, 0) show that the rows
    // land the right way up.
    TOwnedILBitmap bottomUp(2, 5, IL_BOTTOM_UP);
    ASSERT_EQ(CopyILBitmapToDib(dest.Get(), bottomUp.Handle), IL_SUCCESS);
    EXPECT_EQ(Pixel(dest.Get(), 1, 4), Expected(1, 4));
    EXPECT_EQ(Pixel(dest.Get(), 0, 0), Expected(0, 0));

    // An all-zero record, with no pixels and no size, makes the copy fail.
    TILBitmapHandle empty{};
    EXPECT_NE(CopyILBitmapToDib(dest.Get(), empty), IL_SUCCESS);
}

TEST(ILBitmapUtils, DrawingPlacesThePicture)
{
    // The 3 x 2 test pattern is drawn onto an 8 x 6, 24-bit canvas, which the checks below expect
    // to be black outside the drawing.
    TOwnedILBitmap source(3, 2, IL_TOP_DOWN);
    auto picture = NewILBitmap();
    ASSERT_EQ(CopyILBitmapToDib(picture.Get(), source.Handle), IL_SUCCESS);
    auto canvas = CreateComObject<TSfDib, IDib>();
    OleCheck(canvas->SetFormat(8, 6, 24, 0));
    HDC dc = nullptr;
    OleCheck(canvas->GetHandle(&dc));

    EXPECT_EQ(DrawBitmap(dc, RECT{0, 0, 3, 2}, nullptr), -13);
    EXPECT_EQ(DrawBitmapAt(dc, POINT{0, 0}, nullptr), -13);
    EXPECT_EQ(DrawBitmapAt(dc, POINT{2, 1}, picture.Get()), IL_SUCCESS);
    // GDI may batch drawing calls; the flush makes the canvas memory hold them before any pixel is
    // read.
    GdiFlush();
    // The top byte is masked off, so only colour is compared; pixel (x, y) of the picture lands at
    // (2 + x, 1 + y).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Pixel(canvas.Get(), 2 + x, 1 + y) & 0xFFFFFF, Expected(x, y) & 0xFFFFFF) << x << "," << y;
    // The picture spans columns 2 to 4, so column 1 and column 5 stay black.
    EXPECT_EQ(Pixel(canvas.Get(), 1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(canvas.Get(), 5, 1) & 0xFFFFFF, 0u);

    // Drawing into a 6 x 4 rectangle doubles the 3 x 2 picture, so canvas (5, 3) shows source (5 /
    // 2, 3 / 2) = (2, 1).
    EXPECT_EQ(DrawBitmap(dc, RECT{0, 0, 6, 4}, picture.Get()), IL_SUCCESS);
    GdiFlush();
    EXPECT_EQ(Pixel(canvas.Get(), 0, 0) & 0xFFFFFF, Expected(0, 0) & 0xFFFFFF);
    EXPECT_EQ(Pixel(canvas.Get(), 5, 3) & 0xFFFFFF, Expected(2, 1) & 0xFFFFFF);
}

TEST(ILUtils, LoadImageFile)
{
    TILBitmapHandle bitmap{};
    // A missing file and a directory give the same code, -10, and both leave the record without
    // pixels.
    EXPECT_EQ(LoadImageFile(bitmap, TestTempFile("no-such-picture.bmp")), -10);
    EXPECT_EQ(LoadImageFile(bitmap, TestTempDir()), -10);
    EXPECT_EQ(bitmap.Pixels, nullptr);

    TOwnedILBitmap source(7, 4, IL_TOP_DOWN);
    std::string path = TestTempFile("load.bmp");
    // A 7 x 4 picture saved as a 24-bit BMP loads back with its size and depth.
    ASSERT_EQ(IL_SaveBitmap(path.c_str(), &source.Handle, IL_FILE_BMP, 24, 0, 0), IL_SUCCESS);
    ASSERT_EQ(LoadImageFile(bitmap, path), IL_SUCCESS);
    EXPECT_EQ(bitmap.Width, 7);
    EXPECT_EQ(bitmap.Height, 4);
    EXPECT_EQ(bitmap.BitsPerPixel, 24);
    // The caller frees what was loaded, and the same record is then reused for the junk file
    // below.
    IL_FreeBitmap(&bitmap);

    std::string junk = TestTempFile("junk.bmp");
    FILE* f = fopen(junk.c_str(), "wb");
    fputs("not a picture at all", f);
    fclose(f);
    // A file that is not a picture fails and still leaves the record without pixels.
    EXPECT_NE(LoadImageFile(bitmap, junk), IL_SUCCESS);
    EXPECT_EQ(bitmap.Pixels, nullptr);
}

TEST(ILBitmapUtils, ThumbnailFillsTheDestinationOrLeavesIt)
{
    // A wide red picture: fitted into 120 x 90 it leaves background bands above and below.
    TILBitmapHandle red{};
    // 40 pixels of 3 bytes make 120-byte rows, already a multiple of four, so no padding is
    // needed; setting the third byte of each pixel makes it pure red.
    std::vector<uint8_t> pixels(40 * 3 * 10);
    for (size_t i = 0; i < pixels.size(); i += 3)
        pixels[i + 2] = 255;
    ASSERT_EQ(IL_CreateBitmap(&red, IL_MEMORY_OWNED, 40, 10, 24, 1, nullptr, IL_TOP_DOWN, pixels.data(),
                              static_cast<uint32_t>(pixels.size())),
              IL_SUCCESS);
    std::string path = TestTempFile("thumb.bmp");
    ASSERT_EQ(IL_SaveBitmap(path.c_str(), &red, IL_FILE_BMP, 24, 0, 0), IL_SUCCESS);
    IL_FreeBitmap(&red);

    auto dest = NewILBitmap();
    OleCheck(dest->SetFormat(120, 90, 24, 0));
    TILFileInfo info{};
    // Fitting 40 x 10 into 120 x 90 scales it by 3 to 120 x 30, leaving 60 rows of blue background
    // above and below it; info receives the source's own width.
    ASSERT_EQ(LoadThumbnail(dest.Get(), path, RGB(0, 0, 255), &info), IL_SUCCESS);
    EXPECT_EQ(info.Width, 40);
    LONG width = 0, height = 0;
    WORD bits = 0;
    OleCheck(dest->GetSize(&width, &height));
    OleCheck(dest->GetBitCount(&bits));
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 90);
    EXPECT_EQ(bits, 24);
    // The middle is red and both opposite corners are background; the blue COLORREF reads back as
    // 0xFF0000FF because TColor32 keeps blue in the low byte.
    EXPECT_EQ(Pixel(dest.Get(), 60, 45), 0xFFFF0000u);
    EXPECT_EQ(Pixel(dest.Get(), 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(dest.Get(), 119, 89), 0xFF0000FFu);

    // A failed thumbnail keeps the destination's format.
    OleCheck(dest->SetFormat(30, -20, 32, 0));
    EXPECT_NE(LoadThumbnail(dest.Get(), TestTempFile("missing.png"), 0, nullptr), IL_SUCCESS);
    OleCheck(dest->GetSize(&width, &height));
    OleCheck(dest->GetBitCount(&bits));
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(bits, 32);
    LONG stride = 0;
    OleCheck(dest->GetStride(&stride));
    EXPECT_GT(stride, 0);
}
