/*
 * Tests the metafile checks, TMetafile loading and saving, and bounded playback on metafiles
 * recorded with GDI and then altered. Samples() records five drawing routines as enhanced
 * metafiles and four as placeable Windows ones, plus one GDI conversion, building them once; the
 * record walkers and Find functions locate a record so each damage can overwrite a chosen field.
 * EnhMetafileFault and WinMetafileFault take the records without the 22-byte placeable header, and
 * LoadMetafile must throw EInvalidGraphic on what they refuse. Files that pass are played by
 * PlayEnhMetaFile and by PlayEnhMetafileBounded and compared pixel for pixel, with TCaseWatch
 * limiting each load, draw and save.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Graphics.h"
#include "platform/MetafileCheck.h"
#include "platform/ScopeGuards.h"
#include "platform/Streams.h"

namespace {

using TBytes = std::vector<uint8_t>;
using TDraw = std::function<void(HDC)>;
// Returned by the Find functions when no record matches.
constexpr size_t NotFound = SIZE_MAX;
// Size of the placeable header in front of a Windows metafile's own header.
constexpr size_t PlaceableBytes = 22;

uint32_t Get32(const TBytes& b, size_t at)
{
    // Native byte order through memcpy, which is little-endian on Windows like the metafile
    // fields, and reads at any alignment.
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

void Put32(TBytes& b, size_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}

uint16_t Get16(const TBytes& b, size_t at)
{
    // Explicitly little-endian.
    return uint16_t(b[at] | (b[at + 1] << 8));
}

void Put16(TBytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// ---------------------------------------------------------------- building metafiles with GDI

// A small DIB whose pixels form a pattern, packed (header, palette, pixels).
TBytes PackedDib(int width, int height, int bits)
{
    // Palette depths get four entries, recorded in biClrUsed; only 8 and 24 bits are used by the
    // callers.
    const int colours = bits <= 8 ? 4 : 0;
    // Rows padded to 32 bits: 16 pixels take 48 bytes at 24 bits and 16 at 8 bits.
    const int stride = ((width * bits + 31) / 32) * 4;
    TBytes dib(40 + 4 * colours + size_t(stride) * height);
    BITMAPINFOHEADER h{};
    h.biSizeImage = DWORD(stride * height);
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biClrUsed = DWORD(colours);
    std::memcpy(dib.data(), &h, 40);
    // Entries in blue, green, red, reserved order: red, green, blue and white.
    const uint8_t palette[4][4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}};
    for (int i = 0; i < colours; ++i)
        std::memcpy(&dib[40 + 4 * i], palette[i], 4);
    uint8_t* pixels = &dib[40 + 4 * colours];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With a positive height the rows are bottom-up; 8-bit pixels cycle through the four
            // indexes along each diagonal, and 24-bit channel values wrap at 256.
            if (bits == 8)
                pixels[y * stride + x] = uint8_t((x + y) % 4);
            else
                for (int c = 0; c < 3; ++c)
                    pixels[y * stride + 3 * x + c] = uint8_t(x * 16 + y * 8 + c * 64);
        }
    return dib;
}

void DrawShapes(HDC dc)
{
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(200, 0, 0));
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 200));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, hatch);
    Rectangle(dc, 10, 10, 120, 80);
    Ellipse(dc, 30, 20, 150, 110);
    RoundRect(dc, 5, 90, 80, 140, 12, 12);
    Arc(dc, 100, 10, 180, 90, 180, 50, 100, 50);
    Chord(dc, 100, 60, 180, 140, 180, 100, 100, 100);
    Pie(dc, 20, 100, 90, 170, 90, 135, 20, 135);
    POINT polygon[5] = {{10, 10}, {60, 5}, {90, 40}, {50, 80}, {15, 50}};
    Polygon(dc, polygon, 5);
    // A point at x = 40000 lies past the 16-bit range, so the enhanced recording needs a 32-bit
    // polygon record beside the 16-bit ones; a fault below looks it up.
    POINT distant[3] = {{0, 0}, {40000, 10}, {10, 200}};
    Polygon(dc, distant, 3);
    // Two figures, of three and four points, for a poly-polygon record.
    POINT twice[7] = {{5, 5}, {30, 5}, {30, 30}, {50, 50}, {80, 50}, {80, 80}, {50, 80}};
    INT counts[2] = {3, 4};
    PolyPolygon(dc, twice, counts, 2);
    Polyline(dc, polygon, 4);
    POINT bezier[4] = {{10, 150}, {60, 100}, {110, 200}, {160, 150}};
    PolyBezier(dc, bezier, 4);
    MoveToEx(dc, 5, 5, nullptr);
    LineTo(dc, 150, 120);
    SetPixel(dc, 3, 3, RGB(0, 128, 0));
    AngleArc(dc, 100, 100, 40, 0.0f, 270.0f);
    // The old pen and brush go back in before deletion, so the DC never holds a deleted object.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(hatch);
}

void DrawText(HDC dc)
{
    // The text records made with this font are the ones the text faults below damage.
    HFONT font = CreateFontA(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, RGB(0, 0, 160));
    SetBkColor(dc, RGB(255, 255, 0));
    SetBkMode(dc, OPAQUE);
    TextOutA(dc, 10, 10, "Sheetfold", 9);
    RECT box{5, 35, 150, 70};
    // One advance width per character, so the record carries a width array.
    INT dx[5] = {12, 11, 10, 12, 9};
    ExtTextOutW(dc, 10, 40, ETO_CLIPPED | ETO_OPAQUE, &box, L"Pages", 5, dx);
    // Baseline-centred alignment puts an alignment record before the last text.
    SetTextAlign(dc, TA_BASELINE | TA_CENTER);
    TextOutW(dc, 90, 120, L"centre", 6);
    SelectObject(dc, old);
    DeleteObject(font);
}

void DrawBitmaps(HDC dc)
{
    // Each depth is drawn once stretched and once set on the device, 24 bits first, so the 8-bit
    // records are the second of their type and faults reach them with nth = 1.
    for (int bits : {24, 8}) {
        TBytes dib = PackedDib(16, 12, bits);
        auto* info = reinterpret_cast<BITMAPINFO*>(dib.data());
        // Pixels start after the 40-byte header and biClrUsed palette entries.
        const void* pixels = dib.data() + 40 + 4 * info->bmiHeader.biClrUsed;
        StretchDIBits(dc, 10, bits == 24 ? 10 : 80, 64, 48, 0, 0, 16, 12, pixels, info, DIB_RGB_COLORS, SRCCOPY);
        SetDIBitsToDevice(dc, 100, bits == 24 ? 10 : 80, 16, 12, 0, 0, 0, 12, pixels, info, DIB_RGB_COLORS);
    }
    TBytes pattern = PackedDib(8, 8, 24);
    // An 8 by 8 DIB pattern brush fills a rectangle and a PatBlt, which has no source bitmap.
    HBRUSH brush = CreateDIBPatternBrushPt(pattern.data(), DIB_RGB_COLORS);
    HGDIOBJ old = SelectObject(dc, brush);
    Rectangle(dc, 130, 100, 190, 150);
    PatBlt(dc, 10, 140, 40, 20, PATCOPY);
    SelectObject(dc, old);
    DeleteObject(brush);
    // A white 20 by 20 memory bitmap gives BitBlt and StretchBlt a real source; the PatBlt above
    // comes first, so the first bit-block record in the enhanced recording has no source and the
    // second has one.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 20);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, 20, 20, WHITENESS);
    BitBlt(dc, 150, 10, 20, 20, memory, 0, 0, SRCCOPY);
    StretchBlt(dc, 150, 40, 40, 40, memory, 0, 0, 20, 20, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void DrawRegionsAndPaths(HDC dc)
{
    HRGN region = CreateRectRgn(10, 10, 60, 50);
    HRGN other = CreateEllipticRgn(30, 30, 100, 90);
    // The union of the rectangle and the ellipse is stored back into region.
    CombineRgn(region, region, other, RGN_OR);
    HBRUSH brush = CreateSolidBrush(RGB(0, 160, 0));
    FillRgn(dc, region, brush);
    // A frame whose height and width are no index of an object the metafile holds.
    FrameRgn(dc, region, brush, 12, 9);
    InvertRgn(dc, other);
    // The clip changes sit between one SaveDC and RestoreDC(-1), so the recording holds a single
    // saved level and a relative restore, which the restore faults below build on.
    SaveDC(dc);
    SelectClipRgn(dc, other);
    IntersectClipRect(dc, 0, 0, 120, 120);
    ExcludeClipRect(dc, 40, 40, 50, 50);
    Rectangle(dc, 0, 0, 200, 200);
    RestoreDC(dc, -1);
    // A path of an ellipse and a closed triangle, stroked and filled.
    BeginPath(dc);
    Ellipse(dc, 110, 10, 190, 80);
    MoveToEx(dc, 110, 100, nullptr);
    LineTo(dc, 190, 150);
    LineTo(dc, 110, 150);
    CloseFigure(dc);
    EndPath(dc);
    StrokeAndFillPath(dc);
    // One rectangle drawn rotated (cosine 0.8, sine 0.6) and shifted, which needs the advanced
    // graphics mode; the identity transform is set again after it.
    SetGraphicsMode(dc, GM_ADVANCED);
    XFORM turn{0.8f, 0.6f, -0.6f, 0.8f, 100.0f, 20.0f};
    SetWorldTransform(dc, &turn);
    Rectangle(dc, 0, 0, 40, 20);
    ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    // Two vertices, red to blue, used by one horizontal rectangle gradient.
    TRIVERTEX vertices[2] = {{10, 160, 0xFF00, 0, 0, 0}, {90, 190, 0, 0, 0xFF00, 0}};
    GRADIENT_RECT rect{0, 1};
    GdiGradientFill(dc, vertices, 2, &rect, 1, GRADIENT_FILL_RECT_H);
    // A LOGPALETTE of four entries laid out inline; it is selected, realised and deselected to put
    // palette records in the recording.
    struct {
        WORD Version, Count;
        PALETTEENTRY Entries[4];
    } palette{0x300, 4, {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}}};
    HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&palette));
    HPALETTE oldPal = SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
    SelectPalette(dc, oldPal, FALSE);
    DeleteObject(pal);
    DeleteObject(brush);
    DeleteObject(region);
    DeleteObject(other);
}

void DrawMapped(HDC dc)
{
    // 1000 logical units map to 200 pixels, one fifth; the 12-unit geometric pen is then 2.4
    // pixels wide, with a user-defined dash pattern of 30, 10, 5 and 10 units.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 1000, 1000, nullptr);
    SetViewportExtEx(dc, 200, 200, nullptr);
    LOGBRUSH logBrush{BS_SOLID, RGB(90, 0, 90), 0};
    DWORD style[4] = {30, 10, 5, 10};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 12, &logBrush, 4, style);
    HGDIOBJ old = SelectObject(dc, pen);
    Ellipse(dc, 0, 0, 900, 900);
    POINT line[4] = {{0, 950}, {300, 700}, {600, 950}, {950, 600}};
    Polyline(dc, line, 4);
    SelectObject(dc, old);
    DeleteObject(pen);
}

TBytes EnhancedBytes(HENHMETAFILE metafile)
{
    // The first call, without a buffer, returns the size; the second fills the buffer.
    TBytes bytes(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, UINT(bytes.size()), bytes.data());
    return bytes;
}

// Recorded against the screen, in a frame of 50 x 40 mm.
TBytes RecordEmf(const TDraw& draw)
{
    RECT frame{0, 0, 5000, 4000};
    // The screen DC serves as reference device, so the header's device size in pixels and
    // millimetres are the screen's.
    HDC dc = CreateEnhMetaFileA(TWindowDC().Get(), nullptr, &frame, nullptr);
    draw(dc);
    // Closing ends the recording; its bytes are copied before the handle is deleted.
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    TBytes bytes = EnhancedBytes(metafile);
    DeleteEnhMetaFile(metafile);
    return bytes;
}

TBytes Placeable(const TBytes& records, const RECT& box, int inch)
{
    TBytes bytes(PlaceableBytes + records.size(), 0);
    // The placeable key at offset 0; the handle word at 4 stays zero.
    Put32(bytes, 0, 0x9AC6CDD7);
    // The box as four 16-bit values, so coordinates outside -32768..32767 wrap.
    Put16(bytes, 6, uint16_t(box.left));
    Put16(bytes, 8, uint16_t(box.top));
    Put16(bytes, 10, uint16_t(box.right));
    Put16(bytes, 12, uint16_t(box.bottom));
    // Units per inch at 14; offsets 16 to 19 stay zero.
    Put16(bytes, 14, uint16_t(inch));
    uint16_t sum = 0;
    // The checksum is the XOR of the first ten 16-bit words, offsets 0 to 18, stored at 20.
    for (int i = 0; i < 10; ++i)
        sum ^= Get16(bytes, 2 * i);
    Put16(bytes, 20, sum);
    std::copy(records.begin(), records.end(), bytes.begin() + PlaceableBytes);
    return bytes;
}

TBytes RecordWmf(const TDraw& draw)
{
    HDC dc = CreateMetaFileA(nullptr);
    // The records start with a window origin of 0, 0 and an extent of 200 by 160 units.
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, 200, 160, nullptr);
    draw(dc);
    HMETAFILE metafile = CloseMetaFile(dc);
    TBytes records(GetMetaFileBitsEx(metafile, 0, nullptr));
    GetMetaFileBitsEx(metafile, UINT(records.size()), records.data());
    DeleteMetaFile(metafile);
    // The box spans 2000 by 1600 units at 1000 an inch: 2 by 1.6 inches.
    return Placeable(records, RECT{0, 0, 2000, 1600}, 1000);
}

// An enhanced metafile turned into a Windows one by GDI: it carries the enhanced copy in comments.
TBytes ConvertedWmf(const TBytes& emf)
{
    HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(emf.size()), emf.data());
    TBytes records;
    {
        TWindowDC screen;
        // Called once for the size and once to fill, then trimmed to what the second call
        // returned; the screen DC supplies the reference resolution.
        records.resize(GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, screen.Get()));
        records.resize(GetWinMetaFileBits(metafile, UINT(records.size()), records.data(), MM_ANISOTROPIC, screen.Get()));
    }
    DeleteEnhMetaFile(metafile);
    // 2835 by 2268 units at 1440 an inch are 1.96875 by 1.575 inches, about 50 by 40 mm, the
    // enhanced frame.
    return Placeable(records, RECT{0, 0, 2835, 2268}, 1440);
}

struct TSample {
    std::string Name;
    TBytes Bytes;
    // Marks a placeable Windows metafile, whose records are walked and checked from byte 22 on.
    bool Placeable = false;
};

const std::vector<TSample>& Samples()
{
    // Built on first use and kept for the whole run; tests copy a sample's bytes before changing
    // them.
    static const std::vector<TSample> samples = [] {
        std::vector<TSample> s;
        s.push_back({"emf shapes", RecordEmf(DrawShapes)});
        s.push_back({"emf text", RecordEmf(DrawText)});
        s.push_back({"emf bitmaps", RecordEmf(DrawBitmaps)});
        s.push_back({"emf regions and paths", RecordEmf(DrawRegionsAndPaths)});
        s.push_back({"emf mapped", RecordEmf(DrawMapped)});
        s.push_back({"wmf shapes", RecordWmf(DrawShapes), true});
        s.push_back({"wmf text", RecordWmf(DrawText), true});
        s.push_back({"wmf bitmaps", RecordWmf(DrawBitmaps), true});
        s.push_back({"wmf regions", RecordWmf(DrawRegionsAndPaths), true});
        s.push_back({"wmf converted", ConvertedWmf(RecordEmf(DrawShapes)), true});
        return s;
    }();
    return samples;
}

const TBytes& SampleBytes(const std::string& name)
{
    for (const TSample& sample : Samples())
        if (sample.Name == name)
            return sample.Bytes;
    // An unknown name throws rather than handing back an empty file.
    throw std::runtime_error("no sample " + name);
}

// ---------------------------------------------------------------- walking records

std::vector<size_t> EmfRecords(const TBytes& b)
{
    std::vector<size_t> at;
    // Offsets of each record, stepped by its size field and including the record the walk stops
    // at: the end-of-file record, or a size below 8, which could loop forever or land inside a
    // record's own header. Fewer than 8 bytes left also ends the walk.
    for (size_t pos = 0; pos + 8 <= b.size();) {
        at.push_back(pos);
        const uint32_t size = Get32(b, pos + 4);
        if (Get32(b, pos) == EMR_EOF || size < 8)
            break;
        pos += size;
    }
    return at;
}

size_t FindEmf(const TBytes& b, uint32_t type, int nth = 0)
{
    // nth is counted down at each match, so nth = 1 returns the second record of the type.
    for (size_t at : EmfRecords(b))
        if (Get32(b, at) == type && nth-- == 0)
            return at;
    return NotFound;
}

// Records of a placeable metafile, from its first after the headers.
std::vector<size_t> WmfRecords(const TBytes& b)
{
    std::vector<size_t> at;
    // Starts after the 22-byte placeable header and the 18-byte Windows header; a record's size at
    // +0 is in 16-bit words and its function at +4, and function 0, the end record, or a size
    // under three words stops the walk.
    for (size_t pos = PlaceableBytes + 18; pos + 6 <= b.size();) {
        at.push_back(pos);
        const size_t size = size_t(Get32(b, pos)) * 2;
        if (Get16(b, pos + 4) == 0 || size < 6)
            break;
        pos += size;
    }
    return at;
}

size_t FindWmf(const TBytes& b, uint16_t function, int nth = 0)
{
    for (size_t at : WmfRecords(b))
        if (Get16(b, at + 4) == function && nth-- == 0)
            return at;
    return NotFound;
}

// ---------------------------------------------------------------- loading, drawing, saving

using TMetafilePtr = std::unique_ptr<TMetafile, TObjectFree>;

TMetafilePtr LoadMetafile(const TBytes& bytes)
{
    // Loads from an in-memory stream; on a refused file EInvalidGraphic leaves through here, as
    // the tests expect.
    TStringStream stream(std::string(bytes.begin(), bytes.end()));
    TMetafilePtr metafile(New<TMetafile>());
    metafile->LoadFromStream(&stream);
    return metafile;
}

TBytes SaveMetafile(TMetafile* metafile)
{
    TStringStream stream;
    metafile->SaveToStream(&stream);
    // The saved bytes are copied out of the stream's string.
    const std::string& data = stream.GetDataString();
    return TBytes(data.begin(), data.end());
}

void DrawThroughCanvas(TMetafile* metafile, HDC dc, const RECT& r)
{
    std::unique_ptr<TCanvas, TObjectFree> canvas(New<TCanvas>());
    canvas->SetHandle(dc);
    canvas->StretchDraw(r, metafile);
    // The handle is reset to null before the canvas is freed, leaving the DC with the caller.
    canvas->SetHandle(nullptr);
}

struct TFault {
    const char* Name;
    const char* Sample;
    // Changes bytes in place; an ASSERT inside a damage lambda records a failure and returns from
    // the lambda only.
    std::function<void(TBytes&)> Damage;
};

// Each damage must be refused at load, by the check and by the metafile class, and quickly.
void ExpectRefused(const std::vector<TFault>& faults, bool placeable)
{
    TCaseWatch watch;
    for (const TFault& fault : faults) {
        SCOPED_TRACE(fault.Name);
        TBytes bytes = SampleBytes(fault.Sample);
        // The intact sample must load, so a refusal afterwards is due to the damage.
        ASSERT_NO_THROW(LoadMetafile(bytes)) << "the intact sample must load";
        fault.Damage(bytes);
        // The checks take the records without the placeable header.
        const uint8_t* records = bytes.data() + (placeable ? PlaceableBytes : 0);
        const size_t size = bytes.size() - (placeable ? PlaceableBytes : 0);
        // Only the check and the load are measured.
        watch.Begin(fault.Name);
        const std::string found = placeable ? WinMetafileFault(records, size) : EnhMetafileFault(records, size);
        EXPECT_FALSE(found.empty());
        EXPECT_THROW(LoadMetafile(bytes), EInvalidGraphic);
        // The watch's reading for the case must stay below 16 << 20.
        EXPECT_LT(watch.End(), size_t(16) << 20);
    }
}

} // namespace

// ---------------------------------------------------------------- sound metafiles

TEST(MetafileCheck, SoundMetafilesPassAndPlayAsBefore)
{
    for (const TSample& sample : Samples()) {
        SCOPED_TRACE(sample.Name);
        const uint8_t* records = sample.Bytes.data() + (sample.Placeable ? PlaceableBytes : 0);
        const size_t size = sample.Bytes.size() - (sample.Placeable ? PlaceableBytes : 0);
        // An empty string from a check means no fault found.
        EXPECT_EQ("", sample.Placeable ? WinMetafileFault(records, size) : EnhMetafileFault(records, size));
        TMetafilePtr metafile = LoadMetafile(sample.Bytes);
        ASSERT_FALSE(metafile->GetEmpty());
        // The bounded playback draws what GDI's own draws, pixel for pixel, at any size.
        for (RECT r : {RECT{0, 0, 200, 150}, RECT{7, 3, 44, 94}, RECT{-150, -100, 350, 300}}) {
            // Both surfaces are 200 by 150; the rectangles are the full view, a small one away
            // from the origin, and one reaching past every edge.
            TTestSurface plain(200, 150), bounded(200, 150);
            PlayEnhMetaFile(plain.DC(), metafile->GetHandle(), &r);
            ASSERT_TRUE(PlayEnhMetafileBounded(bounded.DC(), metafile->GetHandle(), r));
            // Only for the full-view rectangle must something be drawn.
            if (r.left == 0) {
                EXPECT_FALSE(plain.AllWhite());
            }
            EXPECT_EQ(plain.Pixels(), bounded.Pixels()) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
        // What is saved loads again, in the form it came in.
        TBytes saved = SaveMetafile(metafile.get());
        // A placeable sample saves with its key in front, an enhanced one with its header record
        // type first.
        EXPECT_EQ(sample.Placeable ? 0x9AC6CDD7u : uint32_t(EMR_HEADER), Get32(saved, 0));
        TMetafilePtr again = LoadMetafile(saved);
        // The size in millimetres must survive the round trip.
        EXPECT_EQ(metafile->GetMMWidth(), again->GetMMWidth());
        EXPECT_EQ(metafile->GetMMHeight(), again->GetMMHeight());
    }
}

namespace {

// Leaves the pattern where the locals of the calls that follow come to lie, and in freed memory.
__attribute__((noinline)) void SoilMemory(uint8_t pattern)
{
    // volatile keeps the 32 KiB fill from being dropped, and noinline gives the array a frame of
    // its own, lying where the next calls put their locals.
    volatile uint8_t stack[32768];
    for (size_t i = 0; i < sizeof(stack); ++i)
        stack[i] = pattern;
    // Heap blocks of 16 bytes to 64 KiB are filled, then all freed when the vector goes out of
    // scope.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    for (size_t size = 16; size <= 65536; size *= 2) {
        blocks.emplace_back(new uint8_t[size]);
        std::memset(blocks.back().get(), pattern, size);
    }
}

} // namespace

// A Windows metafile is the same picture at every load: what GDI makes of it, and what is saved of
// it, are the same bytes whatever the memory held before.
TEST(MetafileCheck, AWindowsMetafileGivesTheSameBytesAtEveryLoad)
{
    for (const TSample& sample : Samples()) {
        if (!sample.Placeable)
            continue;
        SCOPED_TRACE(sample.Name);
        TBytes enhanced[2], saved[2];
        for (int load = 0; load < 2; ++load) {
            // The two loads meet different leftovers, 0x3C then 0xA5, so any byte taken from
            // uninitialised memory makes them differ.
            SoilMemory(load ? 0xA5 : 0x3C);
            TMetafilePtr metafile = LoadMetafile(sample.Bytes);
            // Both the enhanced form GDI holds and the saved bytes are compared.
            enhanced[load] = EnhancedBytes(metafile->GetHandle());
            saved[load] = SaveMetafile(metafile.get());
        }
        EXPECT_TRUE(enhanced[0] == enhanced[1]);
        EXPECT_TRUE(saved[0] == saved[1]);
    }
}

TEST(MetafileCheck, ConvertedMetafilesCarryAnEnhancedCopyThatIsChecked)
{
    const TBytes& converted = SampleBytes("wmf converted");
    // The first escape record; its first parameter word, at +6, must be MFCOMMENT.
    const size_t comment = FindWmf(converted, META_ESCAPE);
    ASSERT_NE(NotFound, comment) << "GDI's conversion keeps the enhanced copy in comment escapes";
    ASSERT_EQ(MFCOMMENT, Get16(converted, comment + 6));
    // The copy's own object index damaged: the records around it are sound, the copy is not.
    TBytes damaged = converted;
    // The copy starts after the 6-byte record header, the escape's two parameter words and 34
    // further bytes; from there the rest of the file is walked as enhanced records.
    const size_t copyStart = comment + 6 + 4 + 34;
    const TBytes copy(damaged.begin() + copyStart, damaged.end());
    const size_t select = FindEmf(copy, EMR_SELECTOBJECT);
    ASSERT_NE(NotFound, select);
    // +8 in a select-object record is the object index; 0x7FFF lies far past this copy's table.
    Put32(damaged, copyStart + select + 8, 0x7FFF);
    const std::string fault = WinMetafileFault(damaged.data() + PlaceableBytes, damaged.size() - PlaceableBytes);
    // The fault message must name the embedded copy.
    EXPECT_NE(std::string::npos, fault.find("embedded")) << fault;
    EXPECT_THROW(LoadMetafile(damaged), EInvalidGraphic);
}

// A placeable box of any size that loads saves into one that loads again, however few hundredths
// of a millimetre it spans and however coarse the units the save has to take for its width.
TEST(MetafileCheck, PlaceableBoxesThatLoadSaveAndLoadAgain)
{
    const TBytes& sample = SampleBytes("wmf shapes");
    const TBytes records(sample.begin() + PlaceableBytes, sample.end());
    struct TBox {
        const char* Name;
        RECT Box;
        int Inch;
    };
    // In numbers: 1 unit at 61695 an inch is 25.4/61695, about 0.0004 mm; 65535 units at 100 an
    // inch are 655.35 inches, and one unit is 0.254 mm.
    const std::vector<TBox> boxes = {
        {"thinner than a hundredth of a millimetre", RECT{0, 0, 2000, 1}, 61695},
        {"one unit high and as wide as the box holds", RECT{-32768, 0, 32767, 1}, 100},
        {"one unit wide and as high as the box holds", RECT{0, -32768, 1, 32767}, 100},
    };
    for (const TBox& box : boxes) {
        SCOPED_TRACE(box.Name);
        TMetafilePtr metafile;
        // Only the placeable header changes; the records are those of the wmf shapes sample.
        ASSERT_NO_THROW(metafile = LoadMetafile(Placeable(records, box.Box, box.Inch)));
        const TBytes saved = SaveMetafile(metafile.get());
        // The save keeps the placeable form.
        EXPECT_EQ(0x9AC6CDD7u, Get32(saved, 0));
        EXPECT_NO_THROW(LoadMetafile(saved));
    }
}

// ---------------------------------------------------------------- the faults found, one by one

TEST(MetafileCheck, DamagedEnhancedMetafilesAreRefused)
{
    // Overwrites a 32-bit field offset bytes into the nth record of a type; a missing record fails
    // the assertion instead of leaving the bytes intact unnoticed.
    auto field = [](uint32_t type, size_t offset, uint32_t value, int nth = 0) {
        return [=](TBytes& b) {
            const size_t at = FindEmf(b, type, nth);
            ASSERT_NE(NotFound, at) << "record type " << type;
            Put32(b, at + offset, value);
        };
    };
    // Writes into the enhanced header; the ENHMETAHEADER fields used here are the frame at 24 to
    // 39, nBytes at 48, nRecords at 52, nHandles at 56 and the device width at 72.
    auto header = [](size_t offset, uint32_t value) { return [=](TBytes& b) { Put32(b, offset, value); }; };
    // Offsets follow the windows.h record layouts: +8 is an object index, +24 a polygon's point
    // count or a poly-polygon's figure count with the per-figure counts from +32, and in a text
    // record +44 the character count, +48 the string offset and +72 the width-array offset.
    const std::vector<TFault> faults = {
        {"object selected far past the table", "emf shapes", field(EMR_SELECTOBJECT, 8, 0x7FFF)},
        {"brush created past the table", "emf shapes", [](TBytes& b) {
             // The brush's index becomes the header's handle count, one past the highest index the
             // table holds.
             Put32(b, FindEmf(b, EMR_CREATEBRUSHINDIRECT) + 8, Get16(b, 56));
         }},
        {"stock object deleted", "emf shapes", field(EMR_DELETEOBJECT, 8, 0x80000000u | BLACK_PEN)},
        {"stock object past the last one", "emf shapes", field(EMR_SELECTOBJECT, 8, 0x80000000u | 200)},
        {"polygon of more points than its record", "emf shapes", field(EMR_POLYGON16, 24, 100000)},
        {"32-bit polygon of more points than its record", "emf shapes", field(EMR_POLYGON, 24, 0x20000000)},
        {"figures counting more points than there are", "emf shapes", field(EMR_POLYPOLYGON16, 32, 5000)},
        {"figure count past the record", "emf shapes", field(EMR_POLYPOLYGON16, 24, 0x40000000)},
        {"text longer than its record", "emf text", field(EMR_EXTTEXTOUTW, 44, 4000)},
        {"text offset past its record", "emf text", field(EMR_EXTTEXTOUTW, 48, 0x7FFFFFF0)},
        {"width array offset past its record", "emf text", field(EMR_EXTTEXTOUTW, 72, 0xFFFFFF00)},
        {"record size past the data", "emf shapes", field(EMR_ELLIPSE, 4, 0x10000000)},
        {"record size zero", "emf shapes", field(EMR_RECTANGLE, 4, 0)},
        {"record size not in whole words", "emf shapes", field(EMR_RECTANGLE, 4, 26)},
        {"record shorter than its type", "emf shapes", [](TBytes& b) {
             // An ellipse of 16 bytes followed by the rest made a record of its own.
             const size_t at = FindEmf(b, EMR_ELLIPSE);
             // Cut to 16 bytes, the ellipse keeps only half its rectangle; its last 8 bytes become
             // a set-map-mode record of 8 bytes, so the walk stays aligned and only the short
             // ellipse is wrong.
             Put32(b, at + 4, 16);
             Put32(b, at + 16, EMR_SETMAPMODE);
             Put32(b, at + 20, 8);
         }},
        {"announced size beyond the bytes present", "emf shapes", header(48, 0x01000000)},
        {"announced size inside the header", "emf shapes", header(48, 40)},
        {"no room for the metafile in the object table", "emf shapes", [](TBytes& b) { Put16(b, 56, 0); }},
        {"no end-of-file record", "emf shapes", [](TBytes& b) {
             const size_t eof = FindEmf(b, EMR_EOF);
             // Cutting at the end record and setting nBytes to the new length leave the missing
             // record as the only fault.
             b.resize(eof);
             Put32(b, 48, uint32_t(eof));
         }},
        {"record of an unknown type running past the data", "emf shapes", [](TBytes& b) {
             const size_t at = FindEmf(b, EMR_LINETO);
             // Type 200 is unknown to the check, and its size, 1 MiB, runs past the data.
             Put32(b, at, 200);
             Put32(b, at + 4, 0x00100000);
         }},
        {"second header", "emf shapes", field(EMR_RECTANGLE, 0, EMR_HEADER)},
        {"transform that is no number", "emf regions and paths", field(EMR_SETWORLDTRANSFORM, 8, 0x7FC00000)},
        {"bitmap pixels cut short", "emf bitmaps", field(EMR_STRETCHDIBITS, 60, 16)},
        {"bitmap header past its record", "emf bitmaps", field(EMR_STRETCHDIBITS, 48, 0x00FFFFFF)},
        {"bitmap of a depth that does not exist", "emf bitmaps", [](TBytes& b) {
             const size_t at = FindEmf(b, EMR_STRETCHDIBITS);
             // The bitmap header starts at the offset read from +48; its depth, 14 bytes in,
             // becomes 7.
             Put16(b, at + Get32(b, at + 48) + 14, 7);
         }},
        {"bitmap wider than its pixels", "emf bitmaps", [](TBytes& b) {
             const size_t at = FindEmf(b, EMR_STRETCHDIBITS);
             // +4 in the bitmap header is the width: 30000 pixels over the bytes of 16-pixel rows.
             Put32(b, at + Get32(b, at + 48) + 4, 30000);
         }},
        {"pattern brush without its bitmap", "emf bitmaps", field(EMR_CREATEDIBPATTERNBRUSHPT, 20, 0)},
        {"blit reading a source it does not have", "emf bitmaps", field(EMR_BITBLT, 40, SRCCOPY)},
        {"region rectangles past the record", "emf regions and paths", [](TBytes& b) {
             const size_t at = FindEmf(b, EMR_FILLRGN);
             // The region data starts at +32; its rectangle count, 8 bytes in, becomes a million.
             Put32(b, at + 32 + 8, 1000000);
         }},
        {"reference device without size", "emf shapes", header(72, 0)},
        {"frame beyond any picture", "emf shapes", header(32, 0x7FFFFFFF)},
        {"gradient shape naming a missing vertex", "emf regions and paths", [](TBytes& b) {
             const size_t at = FindEmf(b, EMR_GRADIENTFILL);
             // The vertex count is at +24 and the vertices start at +36, 16 bytes each; the first
             // gradient rectangle just after them is made to name vertex 9 of two.
             Put32(b, at + 36 + 16 * Get32(b, at + 24), 9);
         }},
        {"end record before a polyline of millions of points", "emf shapes", [](TBytes& b) {
             const size_t polyline = FindEmf(b, EMR_POLYLINE16);
             ASSERT_NE(NotFound, polyline);
             // 6226070 points at 4 bytes each would need about 24.9 million bytes of record.
             Put32(b, polyline + 24, 6226070);
             const size_t eof = FindEmf(b, EMR_EOF);
             const TBytes end(b.begin() + long(eof), b.begin() + long(eof + Get32(b, eof + 4)));
             // A copy of the end record goes in before the polyline and the header's byte and
             // record counts grow to match, so a walk that stops at the first end record never
             // reaches the polyline; the file must be refused even so.
             b.insert(b.begin() + long(polyline), end.begin(), end.end());
             Put32(b, 48, Get32(b, 48) + uint32_t(end.size()));
             Put32(b, 52, Get32(b, 52) + 1);
         }},
        {"state restored at the most negative level", "emf regions and paths", field(EMR_RESTOREDC, 8, 0x80000000u)},
        {"state restored deeper than those saved", "emf regions and paths", field(EMR_RESTOREDC, 8, uint32_t(-2))},
        {"state restored by an absolute level", "emf regions and paths", field(EMR_RESTOREDC, 8, 1)},
        // Source rectangles of a 16 x 12 bitmap (20 x 20 for the blits), one edge past it.
        {"stretched source wider than its bitmap by far", "emf bitmaps", field(EMR_STRETCHDIBITS, 40, 0x46000096)},
        {"stretched source a column past its bitmap", "emf bitmaps", field(EMR_STRETCHDIBITS, 32, 1)},
        {"stretched source a row past its bitmap", "emf bitmaps", field(EMR_STRETCHDIBITS, 36, 1, 1)},
        {"stretched source mirrored past its left edge", "emf bitmaps", field(EMR_STRETCHDIBITS, 40, uint32_t(-1))},
        {"stretched source starting left of its bitmap", "emf bitmaps", field(EMR_STRETCHDIBITS, 32, uint32_t(INT32_MIN))},
        {"source set on the device a column past its bitmap", "emf bitmaps", field(EMR_SETDIBITSTODEVICE, 40, 17)},
        {"source set on the device a row past its bitmap", "emf bitmaps", field(EMR_SETDIBITSTODEVICE, 36, 1)},
        {"blit source a column past its bitmap", "emf bitmaps", field(EMR_BITBLT, 44, 1, 1)},
        {"blit source transformed past its bitmap", "emf bitmaps", field(EMR_BITBLT, 52, 0x40000000, 1)},  // eM11 2.0
        {"blit source transform that is no number", "emf bitmaps", field(EMR_BITBLT, 52, 0x7FC00000, 1)},
        {"stretched blit source a row past its bitmap", "emf bitmaps", field(EMR_STRETCHBLT, 104, 21)},
        {"top-down bitmap a row higher than its bytes, set on the device by its scans", "emf bitmaps", [](TBytes& b) {
             // Height -13 makes the 12-row bitmap top-down and one row taller than its bytes hold.
             const size_t at = FindEmf(b, EMR_SETDIBITSTODEVICE);
             Put32(b, at + Get32(b, at + 48) + 8, uint32_t(-13));
         }},
    };
    // false: enhanced metafiles, checked from their first byte.
    ExpectRefused(faults, false);
}

// A source rectangle that ends on its bitmap's edge, or reads it mirrored, is the bitmap's own; a
// top-down bitmap whose bytes hold all its rows is whole.
TEST(MetafileCheck, SourcesInsideTheirBitmapsPass)
{
    // Like field above, but writes consecutive 32-bit values from offset on.
    auto fields = [](uint32_t type, size_t offset, std::vector<uint32_t> values, int nth = 0) {
        return [=](TBytes& b) {
            const size_t at = FindEmf(b, type, nth);
            ASSERT_NE(NotFound, at) << "record type " << type;
            for (size_t i = 0; i < values.size(); ++i)
                Put32(b, at + offset + 4 * i, values[i]);
        };
    };
    // In a stretched record the source's x, y, width and height are at +32 to +44: 4 + 12 ends on
    // the right edge of 16, 2 + 10 on the bottom of 12, and the mirrored source starts at 16, 12
    // and runs back by 16 and 12.
    const std::vector<TFault> fitting = {
        {"stretched source ending on the right edge", "emf bitmaps", fields(EMR_STRETCHDIBITS, 32, {4, 0, 12, 12})},
        {"stretched source ending on the last row", "emf bitmaps", fields(EMR_STRETCHDIBITS, 32, {0, 2, 16, 10}, 1)},
        {"stretched source mirrored", "emf bitmaps", fields(EMR_STRETCHDIBITS, 32, {16, 12, uint32_t(-16), uint32_t(-12)})},
        {"stretched source of no width on the edge", "emf bitmaps", fields(EMR_STRETCHDIBITS, 32, {16, 0, 0, 12})},
        {"source set on the device, its last column", "emf bitmaps", fields(EMR_SETDIBITSTODEVICE, 32, {15, 11, 1, 1})},
        {"blit source halved by its transform", "emf bitmaps", fields(EMR_BITBLT, 52, {0x3F000000}, 1)},
        {"top-down bitmap set on the device", "emf bitmaps", [](TBytes& b) {
             const size_t at = FindEmf(b, EMR_SETDIBITSTODEVICE);
             // Height -12: top-down, with exactly the rows its bytes hold.
             Put32(b, at + Get32(b, at + 48) + 8, uint32_t(-12));
         }},
        {"stretched blit source of one pixel in the far corner", "emf bitmaps", [&](TBytes& b) {
             // A stretched blit keeps its source corner at +44 and its size at +100, so a 1 by 1
             // source at 19, 19 is the last pixel of the 20 by 20 bitmap.
             fields(EMR_STRETCHBLT, 44, {19, 19})(b);
             fields(EMR_STRETCHBLT, 100, {1, 1})(b);
         }},
    };
    for (const TFault& change : fitting) {
        SCOPED_TRACE(change.Name);
        TBytes bytes = SampleBytes(change.Sample);
        change.Damage(bytes);
        // Each change must pass the check, load, and draw something.
        EXPECT_EQ("", EnhMetafileFault(bytes.data(), bytes.size()));
        TMetafilePtr metafile;
        ASSERT_NO_THROW(metafile = LoadMetafile(bytes));
        TTestSurface surface(200, 150);
        EXPECT_TRUE(PlayEnhMetafileBounded(surface.DC(), metafile->GetHandle(), RECT{0, 0, 200, 150}));
        EXPECT_FALSE(surface.AllWhite());
    }
}

TEST(MetafileCheck, DamagedWindowsMetafilesAreRefused)
{
    // Writes parameter word number word, counted after the record's 6-byte header, of the nth
    // record of a function.
    auto param = [](uint16_t function, size_t word, uint16_t value, int nth = 0) {
        return [=](TBytes& b) {
            const size_t at = FindWmf(b, function, nth);
            ASSERT_NE(NotFound, at) << "function " << function;
            Put16(b, at + 6 + 2 * word, value);
        };
    };
    // Sets a record's size, counted in 16-bit words.
    auto size = [](uint16_t function, uint32_t words) {
        return [=](TBytes& b) {
            const size_t at = FindWmf(b, function);
            ASSERT_NE(NotFound, at) << "function " << function;
            Put32(b, at, words);
        };
    };
    // Size 2 words is 4 bytes, less than the 6-byte record header; 5 words leave an arc room for
    // only two of its parameters.
    const std::vector<TFault> faults = {
        {"object selected past the table", "wmf shapes", param(META_SELECTOBJECT, 0, 0x7FFF)},
        {"object deleted past the table", "wmf shapes", param(META_DELETEOBJECT, 0, 0x7FFF)},
        {"object deleted twice", "wmf shapes", [](TBytes& b) {
             // The second delete is pointed at the object the first already deleted.
             const size_t first = FindWmf(b, META_DELETEOBJECT), second = FindWmf(b, META_DELETEOBJECT, 1);
             ASSERT_NE(NotFound, second);
             Put16(b, second + 6, Get16(b, first + 6));
         }},
        {"region filled with a brush that is not there", "wmf regions", param(META_FILLREGION, 1, 900)},
        {"region framed with a brush that is not there", "wmf regions", param(META_FRAMEREGION, 2, 900)},
        {"region framed with a brush past a table of 29,790 objects", "wmf regions", [](TBytes& b) {
             // Offset 10 of the Windows header is its object count; the brush index 46339 lies
             // past even this larger table.
             Put16(b, PlaceableBytes + 10, 29790);
             const size_t at = FindWmf(b, META_FRAMEREGION);
             ASSERT_NE(NotFound, at);
             Put16(b, at + 6 + 2 * 2, 46339);
         }},
        {"frame of a region that is not there", "wmf regions", param(META_FRAMEREGION, 3, 7)},
        {"record cut short", "wmf shapes", [](TBytes& b) { b.resize(FindWmf(b, META_ELLIPSE) + 8); }},
        {"record size zero", "wmf shapes", size(META_RECTANGLE, 0)},
        {"record size below its header", "wmf shapes", size(META_RECTANGLE, 2)},
        {"record size past the data", "wmf shapes", size(META_ELLIPSE, 0x00FFFFFF)},
        {"record shorter than its parameters", "wmf shapes", size(META_ARC, 5)},
        {"polygon of more points than its record", "wmf shapes", param(META_POLYGON, 0, 30000)},
        {"figures counting more points than there are", "wmf shapes", param(META_POLYPOLYGON, 1, 20000)},
        {"text longer than its record", "wmf text", param(META_EXTTEXTOUT, 2, 3000)},
        {"character widths cut short", "wmf text", [](TBytes& b) {
             const size_t at = FindWmf(b, META_EXTTEXTOUT);
             // The character count grows by two, so the string and width array it implies no
             // longer fit the record.
             Put16(b, at + 6 + 4, uint16_t(Get16(b, at + 6 + 4) + 2));
         }},
        {"escape longer than its record", "wmf converted", param(META_ESCAPE, 1, 60000)},
        {"object table too small", "wmf shapes", [](TBytes& b) { Put16(b, PlaceableBytes + 10, 0); }},
        {"announced size beyond the bytes present", "wmf shapes", [](TBytes& b) { Put32(b, PlaceableBytes + 6, 0x00FFFFFF); }},
        {"largest record beyond the metafile", "wmf shapes", [](TBytes& b) { Put32(b, PlaceableBytes + 12, 0x00FFFFFF); }},
        {"record of an unknown function past the data", "wmf shapes", [](TBytes& b) {
             // The first record gets an unknown function and a size of 16777215 words.
             Put16(b, WmfRecords(b).front() + 4, 0x0ABC);
             Put32(b, WmfRecords(b).front(), 0x00FFFFFF);
         }},
        {"end record left out and the last record cut short", "wmf shapes", [](TBytes& b) {
             // Removes the 6-byte end record and the last 4 bytes of the record before it, then
             // sets the header's size in words to what is left.
             b.resize(b.size() - 6 - 4);
             Put32(b, PlaceableBytes + 6, uint32_t((b.size() - PlaceableBytes) / 2));
         }},
        {"bitmap pixels cut short", "wmf bitmaps", [](TBytes& b) {
             const size_t at = FindWmf(b, META_STRETCHDIB);
             Put32(b, at + 6 + 22 + 8, 400);  // the bitmap's height
         }},
        {"top-down bitmap of more rows than its bytes, set on the device by its scans", "wmf bitmaps", [](TBytes& b) {
             const size_t at = FindWmf(b, META_SETDIBTODEV, 1);
             ASSERT_NE(NotFound, at);
             Put32(b, at + 6 + 18 + 8, uint32_t(-65524));  // the bitmap's height; 12 scans
         }},
        {"region scans past the record", "wmf regions", param(META_CREATEREGION, 5, 5000)},
        {"embedded copy's chunk sizes that do not add up", "wmf converted", [](TBytes& b) {
             const size_t at = FindWmf(b, META_ESCAPE);
             // A 32-bit value 30 bytes into the first escape's comment data grows by 64, so the
             // embedded copy's chunk sizes disagree.
             Put32(b, at + 6 + 4 + 30, Get32(b, at + 6 + 4 + 30) + 64);
         }},
    };
    // true: the checks start after the 22-byte placeable header.
    ExpectRefused(faults, true);
}

// Other programs write record types of their own and leave out the end record of a Windows
// metafile; such files load and draw as GDI draws the same records without them.
TEST(MetafileCheck, RecordsOfUnknownTypesAndAMissingEndRecordArePassedOver)
{
    auto insertEmf = [](TBytes& b, uint32_t type) {
        // Before the end-of-file record: a record of 16 bytes of a type no one here knows.
        const size_t eof = FindEmf(b, EMR_EOF);
        // 16 bytes: type, size, and eight bytes of 0xA5.
        TBytes record(16, 0xA5);
        Put32(record, 0, type);
        Put32(record, 4, 16);
        b.insert(b.begin() + long(eof), record.begin(), record.end());
        // The header's byte and record counts grow to match, so only the unknown type is new.
        Put32(b, 48, Get32(b, 48) + 16);
        Put32(b, 52, Get32(b, 52) + 1);
    };
    auto insertWmf = [](TBytes& b, uint16_t function) {
        // Goes in front of the first record after the headers.
        const size_t at = WmfRecords(b).front();
        // Five words: the size, the function and two parameter words of 0x5A.
        TBytes record(10, 0x5A);
        Put32(record, 0, 5);
        Put16(record, 4, function);
        b.insert(b.begin() + long(at), record.begin(), record.end());
        // The Windows header's size, in words, grows by five.
        Put32(b, PlaceableBytes + 6, Get32(b, PlaceableBytes + 6) + 5);
    };
    const std::vector<TFault> passed = {
        {"enhanced record of a type beyond the known ones", "emf shapes", [&](TBytes& b) { insertEmf(b, 200); }},
        {"enhanced record of a reserved type", "emf text", [&](TBytes& b) { insertEmf(b, 69); }},
        {"enhanced record of type 0", "emf bitmaps", [&](TBytes& b) { insertEmf(b, 0); }},
        {"Windows record of an unknown function", "wmf shapes", [&](TBytes& b) { insertWmf(b, 0x0ABC); }},
        {"Windows record of an unknown function among bitmaps", "wmf bitmaps", [&](TBytes& b) { insertWmf(b, 0x07FE); }},
        {"Windows metafile without its end record", "wmf regions", [](TBytes& b) {
             // Drops the 6-byte end record and corrects the size, so nothing else is wrong.
             b.resize(b.size() - 6);
             Put32(b, PlaceableBytes + 6, uint32_t((b.size() - PlaceableBytes) / 2));
         }},
    };
    for (const TFault& change : passed) {
        SCOPED_TRACE(change.Name);
        const TBytes& original = SampleBytes(change.Sample);
        TBytes bytes = original;
        change.Damage(bytes);
        // Only an enhanced file starts with the header record type; a placeable one starts with
        // its key.
        const bool placeable = Get32(bytes, 0) != EMR_HEADER;
        const uint8_t* records = bytes.data() + (placeable ? PlaceableBytes : 0);
        const size_t size = bytes.size() - (placeable ? PlaceableBytes : 0);
        EXPECT_EQ("", placeable ? WinMetafileFault(records, size) : EnhMetafileFault(records, size));
        TMetafilePtr reference = LoadMetafile(original);
        TMetafilePtr metafile;
        ASSERT_NO_THROW(metafile = LoadMetafile(bytes));
        const RECT r{0, 0, 200, 150};
        TTestSurface gdi(200, 150), ours(200, 150);
        // GDI plays the unchanged sample and the bounded playback the changed one; equal pixels
        // show the unknown or missing record changes nothing drawn.
        PlayEnhMetaFile(gdi.DC(), reference->GetHandle(), &r);
        ASSERT_TRUE(PlayEnhMetafileBounded(ours.DC(), metafile->GetHandle(), r));
        EXPECT_FALSE(gdi.AllWhite());
        EXPECT_EQ(gdi.Pixels(), ours.Pixels());
    }
}

// Metafiles made by another program (tests/platform/metafiles, see make-corpus.sh there) pass the
// checks, load, and draw as GDI draws them, at the size of the view and past its edges.
TEST(MetafileCorpus, MetafilesOfAnotherProgramLoadAndDrawAsGdiDrawsThem)
{
    int count = 0;
    for (int id = 1;; ++id) {
        // Resources of type METAFILECORPUS are numbered from 1; the first missing id ends the
        // loop, and at least 30 must have been found.
        HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "METAFILECORPUS");
        if (!found)
            break;
        ++count;
        SCOPED_TRACE("corpus metafile " + std::to_string(id));
        const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
        ASSERT_NE(data, nullptr);
        const TBytes bytes(data, data + SizeofResource(nullptr, found));
        EXPECT_EQ("", EnhMetafileFault(bytes.data(), bytes.size()));
        TMetafilePtr metafile;
        ASSERT_NO_THROW(metafile = LoadMetafile(bytes));
        // GDI gets its own handle on the same bytes, as reference.
        HENHMETAFILE raw = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
        ASSERT_NE(raw, nullptr);
        // The view's size, and a rectangle reaching past every edge of the 200 by 150 surface.
        for (RECT r : {RECT{0, 0, 200, 150}, RECT{-60, -40, 330, 250}}) {
            TTestSurface gdi(200, 150), ours(200, 150);
            PlayEnhMetaFile(gdi.DC(), raw, &r);
            EXPECT_TRUE(PlayEnhMetafileBounded(ours.DC(), metafile->GetHandle(), r));
            EXPECT_FALSE(gdi.AllWhite());
            EXPECT_EQ(gdi.Pixels(), ours.Pixels()) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
        DeleteEnhMetaFile(raw);
    }
    EXPECT_GE(count, 30);
}

// ---------------------------------------------------------------- damage at random

namespace {

// One to four damaged fields, mostly inside one record and mostly in its first words, where sizes,
// counts, offsets and indexes live; sometimes the data is also cut short.
TBytes Damage(const TSample& sample, std::mt19937& random)
{
    TBytes bytes = sample.Bytes;
    const std::vector<size_t> records = sample.Placeable ? WmfRecords(bytes) : EmfRecords(bytes);
    // Small counts, the limits of 8-, 16- and 32-bit signed and unsigned fields, and two large
    // powers of two.
    static const uint32_t boundaries[] = {0, 1, 2, 3, 0x7F, 0xFF, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF,
                                          0x80000000u, 0xFFFFFFFFu, 0x40000000, 0x00100000};
    const int changes = 1 + int(random() % 4);
    for (int i = 0; i < changes; ++i) {
        // Each change picks its own record, so several changes can land in different records.
        const size_t record = records[random() % records.size()];
        // Changes fall within the record's first 48 bytes, fewer where the data ends sooner.
        const size_t span = std::min<size_t>(48, bytes.size() - record);
        size_t at = record + (random() % span);
        switch (random() % 3) {
        case 0:
            bytes[at] = uint8_t(random());
            break;
        case 1:
            // 32-bit writes are moved to an even offset within the record.
            at -= (at - record) % 2;
            // Writes that would run past the end are skipped.
            if (at + 4 <= bytes.size())
                Put32(bytes, at, boundaries[random() % std::size(boundaries)]);
            break;
        default:
            if (at + 2 <= bytes.size())
                Put16(bytes, at, uint16_t(boundaries[random() % std::size(boundaries)]));
            break;
        }
    }
    // One time in eight, between 1 byte and half the length is cut off the end.
    if (random() % 8 == 0)
        bytes.resize(bytes.size() - 1 - random() % (bytes.size() / 2));
    return bytes;
}

} // namespace

// Damaged metafiles of every kind through what the program does with one: load, draw at the size of
// the view and far larger, save, and load what was saved. Nothing crashes, no step takes a second,
// none allocates more than a few megabytes, and a loaded metafile always saves into one that loads.
TEST(MetafileMutation, DamagedMetafilesNeverCrashHangOrExhaustMemory)
{
    // A fixed seed makes every run damage the same bytes.
    std::mt19937 random(20261209);
    TCaseWatch watch;
    int loaded = 0, refused = 0;
    for (const TSample& sample : Samples()) {
        // 150 rounds for each of the ten samples: 1500 damaged files.
        for (int round = 0; round < 150; ++round) {
            const TBytes bytes = Damage(sample, random);
            const std::string name = sample.Name + " #" + std::to_string(round);
            SCOPED_TRACE(name);
            TMetafilePtr metafile;
            watch.Begin(name + " load");
            // A refusal is expected; any other exception fails the test.
            try {
                metafile = LoadMetafile(bytes);
            } catch (const EInvalidGraphic&) {
            }
            EXPECT_LT(watch.End(), size_t(16) << 20);
            if (!metafile) {
                ++refused;
                continue;
            }
            ++loaded;
            TTestSurface surface(160, 120);
            // Drawn at the view's size and into a rectangle of 39000 by 32000 reaching far past
            // it.
            for (RECT r : {RECT{0, 0, 160, 120}, RECT{-9000, -7000, 30000, 25000}}) {
                watch.Begin(name + " draw");
                DrawThroughCanvas(metafile.get(), surface.DC(), r);
                EXPECT_LT(watch.End(), size_t(64) << 20);
            }
            watch.Begin(name + " save");
            const TBytes saved = SaveMetafile(metafile.get());
            EXPECT_LT(watch.End(), size_t(16) << 20);
            // Whatever loaded must save into bytes that load again.
            EXPECT_NO_THROW(LoadMetafile(saved));
        }
    }
    // More than 100 loads and more than 100 refusals, so both paths are exercised.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
    // The counts go into the test's XML report.
    RecordProperty("loaded", loaded);
    RecordProperty("refused", refused);
    EXPECT_LT(watch.WorstBytes(), size_t(64) << 20) << watch.WorstCase();
}

// ---------------------------------------------------------------- bounded playback

TEST(MetafilePlayback, DrawingBeyondWhatGdiBoundsIsLeftOutAndTheRestDrawn)
{
    // 2^21 = 2097152 units, at one unit a pixel far beyond the 100 by 100 surface.
    const LONG distant = 1 << 21;
    struct TCase {
        const char* Name;
        TDraw Draw;
    };
    const std::vector<TCase> cases = {
        {"ellipse", [&](HDC dc) { Ellipse(dc, -distant, -distant, distant, distant); }},
        {"arc", [&](HDC dc) { Arc(dc, -distant, -distant, distant, distant, 0, 0, distant, distant); }},
        {"pie", [&](HDC dc) { Pie(dc, -distant, -distant, distant, distant, 0, 0, distant, distant); }},
        {"rounded rectangle", [&](HDC dc) { RoundRect(dc, -distant, -distant, distant, distant, distant, distant); }},
        {"polygon", [&](HDC dc) {
             POINT p[3] = {{-1 << 22, -1 << 22}, {1 << 22, 0}, {0, 1 << 22}};
             Polygon(dc, p, 3);
         }},
        {"wide pen", [&](HDC dc) {
             HPEN pen = CreatePen(PS_SOLID, distant, RGB(0, 0, 0));
             HGDIOBJ old = SelectObject(dc, pen);
             MoveToEx(dc, 0, 0, nullptr);
             LineTo(dc, 100, 100);
             SelectObject(dc, old);
             DeleteObject(pen);
         }},
        {"pen of the most negative width", [&](HDC dc) {
             // Scaled down to millions of device pixels, a width GDI draws, slowly.
             SaveDC(dc);
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 256, 256, nullptr);
             SetViewportExtEx(dc, 1, 1, nullptr);
             // INT_MIN units at 1/256 come to 8388608 device pixels.
             HPEN pen = CreatePen(PS_SOLID, INT_MIN, RGB(0, 0, 0));
             HGDIOBJ old = SelectObject(dc, pen);
             MoveToEx(dc, 0, 0, nullptr);
             LineTo(dc, 25600, 25600);
             SelectObject(dc, old);
             DeleteObject(pen);
             RestoreDC(dc, -1);
         }},
        {"huge text", [&](HDC dc) {
             // A font 40000 units high.
             HFONT font = CreateFontA(-40000, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
             HGDIOBJ old = SelectObject(dc, font);
             TextOutA(dc, 0, 0, "Wm", 2);
             SelectObject(dc, old);
             DeleteObject(font);
         }},
        {"path of a huge ellipse", [&](HDC dc) {
             BeginPath(dc);
             Ellipse(dc, -distant, -distant, distant, distant);
             EndPath(dc);
             FillPath(dc);
         }},
        {"many large circles", [&](HDC dc) {
             // 3000 ellipses of 20000 by 20000, each one unit lower than the last.
             for (int i = 0; i < 3000; ++i)
                 Ellipse(dc, -10000, -10000 + i, 10000, 10000 + i);
         }},
    };
    TCaseWatch watch;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Recorded at one logical unit per device pixel, then a small square that must still show.
        const TBytes bytes = RecordEmf([&](HDC dc) {
            c.Draw(dc);
            // The red square is recorded after the oversized drawing.
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
            RECT square{20, 20, 40, 40};
            FillRect(dc, &square, red);
            DeleteObject(red);
        });
        // The recording must pass the check, so only the playback is measured.
        ASSERT_EQ("", EnhMetafileFault(bytes.data(), bytes.size()));
        HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
        ENHMETAHEADER header{};
        // The header supplies the frame, in hundredths of a millimetre, and the reference device's
        // size in pixels and millimetres: a 5000 frame on a device of 1920 pixels over 500 mm
        // plays 5000*1920/50000 = 192 pixels wide.
        GetEnhMetaFileHeader(metafile, sizeof(header), &header);
        // Played into its frame's size on the reference device: its units stay device pixels.
        const RECT r{0, 0, MulDiv(header.rclFrame.right, header.szlDevice.cx, header.szlMillimeters.cx * 100),
                     MulDiv(header.rclFrame.bottom, header.szlDevice.cy, header.szlMillimeters.cy * 100)};
        TTestSurface surface(100, 100);
        watch.Begin(c.Name);
        EXPECT_TRUE(PlayEnhMetafileBounded(surface.DC(), metafile, r));
        EXPECT_LT(watch.End(), size_t(64) << 20);
        DeleteEnhMetaFile(metafile);
        // The pixel at 30, 30 lies in the square, which must read as red whatever was drawn before
        // it.
        EXPECT_EQ(0xFF0000u, surface.At(30, 30));
    }
}

TEST(MetafilePlayback, AFrameDamagedToScaleTheDrawingUpIsDrawnInBoundedTime)
{
    TBytes bytes = SampleBytes("emf shapes");
    // A frame of a hundredth of a millimetre: every record is scaled some thousand times.
    Put32(bytes, 24, 0);
    Put32(bytes, 28, 0);
    Put32(bytes, 32, 1);
    Put32(bytes, 36, 1);
    // The tiny frame is no fault: the check passes and the load succeeds, so only the drawing time
    // is under test.
    ASSERT_EQ("", EnhMetafileFault(bytes.data(), bytes.size()));
    TMetafilePtr metafile = LoadMetafile(bytes);
    TCaseWatch watch;
    TTestSurface surface(200, 150);
    // The view's size, and a 10000 by 10000 rectangle around it.
    for (RECT r : {RECT{0, 0, 200, 150}, RECT{-5000, -5000, 5000, 5000}}) {
        watch.Begin("scaled frame");
        DrawThroughCanvas(metafile.get(), surface.DC(), r);
        EXPECT_LT(watch.End(), size_t(64) << 20);
    }
}
