/*
 * Builds picture files byte by byte for the imaging tests: BMP (palettes, bit fields, several
 * header sizes), PCX (plain or run-length packed), PSD (raw or PackBits), a one-row RGBA PNG,
 * run-length BMPs from given codes and 16-bit TIFFs, plus a four-colour picture that WIC encodes
 * in a given container. The builders draw from PatternColour and PaletteIndex, and BmpColour,
 * PcxColour and PsdColour return the colour their builder stored at a pixel, so a test can compare
 * it with what a decoder reads back. PixelPointer, PixelAt and SetPixelAt address library bitmaps
 * by display row in either row order. Little-endian Put helpers serve BMP and TIFF, big-endian
 * ones PSD and PNG.
 */
#include "ImagingTestFiles.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wincodec.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

COLORREF PatternColour(int32_t x, int32_t y)
{
    // Each channel is a different linear mix of x and y, kept to its low 8 bits; at (1, 2) it
    // gives red 59, green 111 and blue 155. One step in x or in y changes all three channels, so a
    // pixel shifted by one place shows.
    return RGB((x * 37 + y * 11) & 0xFF, (x * 5 + y * 53) & 0xFF, (x * 101 + y * 7 + 40) & 0xFF);
}

TILBitmapHandle MakePatternBitmap(int32_t width, int32_t height, int32_t perspective)
{
    // The bitmap is created 24 bits deep in the requested row order; a failed creation is recorded
    // by EXPECT_EQ, but the function goes on and fills the pixels anyway.
    TILBitmapHandle bitmap;
    EXPECT_EQ(IL_SUCCESS, IL_CreateBitmap(&bitmap, IL_MEMORY_OWNED, width, height, 24, 1, nullptr, perspective, nullptr, 0));
    // Pixels are written through SetPixelAt, which maps display rows to memory rows itself;
    // IL_BitmapChanged is called once, only after every pixel is written.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            SetPixelAt(bitmap, x, y, PatternColour(x, y));
    IL_BitmapChanged(&bitmap);
    return bitmap;
}

static uint8_t* PixelPointer(const TILBitmapHandle& bitmap, int32_t x, int32_t y)
{
    // For a bottom-up bitmap, display row y lives in memory row Height-1-y, so in a 10-row bitmap
    // y = 0 is memory row 9.
    int32_t row = bitmap.ViewPerspective == IL_BOTTOM_UP ? bitmap.Height - 1 - y : y;
    // The offset is the row times BytesPerLine plus x times whole bytes per pixel; the x term only
    // holds at 8 bits or more, which is why PixelAt passes x = 0 below that and finds the bits
    // itself.
    return bitmap.Pixels + size_t(row) * bitmap.BytesPerLine + size_t(x) * (bitmap.BitsPerPixel / 8);
}

COLORREF PixelAt(const TILBitmapHandle& bitmap, int32_t x, int32_t y)
{
    const int32_t bits = bitmap.BitsPerPixel;
    // Above 8 bits the pixel's first three bytes are blue, green and red.
    if (bits > 8) {
        const uint8_t* p = PixelPointer(bitmap, x, y);
        return RGB(p[2], p[1], p[0]);
    }
    const uint8_t* row = PixelPointer(bitmap, 0, y);
    // Byte x*bits/8 holds the pixel, and a right shift of 8-bits-(x*bits)%8 brings its field down,
    // most significant bit first: at 4 bits, x = 3 reads byte 1 with shift 0, the low nibble; at 1
    // bit, x = 10 reads byte 1 with shift 5.
    const uint32_t index = (row[x * bits / 8] >> (8 - bits - x * bits % 8)) & ((1u << bits) - 1);
    RGBQUAD colour = {};
    // The index is turned into a colour through one entry of the bitmap's own palette.
    EXPECT_EQ(IL_SUCCESS, IL_GetBitmapColors(&bitmap, int32_t(index), 1, &colour));
    return RGB(colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
}

void SetPixelAt(TILBitmapHandle& bitmap, int32_t x, int32_t y, COLORREF colour)
{
    // Writes blue, green and red into the first three bytes, the order PixelAt reads back; a
    // fourth byte, if the pixel has one, keeps its value.
    uint8_t* p = PixelPointer(bitmap, x, y);
    p[0] = GetBValue(colour);
    p[1] = GetGValue(colour);
    p[2] = GetRValue(colour);
}

namespace {

void Put16(TBytes& out, uint32_t v)
{
    // Little-endian, as BMP and the little-endian TIFF need; only the low 16 bits of v are
    // written.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(TBytes& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutBE16(TBytes& out, uint32_t v)
{
    // Big-endian, as PSD and PNG need.
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutBE32(TBytes& out, uint32_t v)
{
    PutBE16(out, v >> 16);
    PutBE16(out, v & 0xFFFF);
}

uint32_t PaletteIndex(int32_t x, int32_t y, int32_t bits)
{
    // x*3+y*5 masked to the depth's index range: at 2 bits, (1, 1) gives 8 & 3 = 0.
    return uint32_t(x * 3 + y * 5) & ((1u << bits) - 1);
}

uint8_t GreyOf(uint32_t index, int32_t bits)
{
    // Spreads the indexes evenly over 0..255, so the top index is white: at 2 bits, index 2 gives
    // 2*255/3 = 170; at 8 bits every index is its own grey.
    return uint8_t(index * 255 / ((1u << bits) - 1));
}

// Masks used when bit fields are on and the caller gives none: red, green, blue, and no alpha.
const uint32_t Masks565[4] = {0xF800, 0x07E0, 0x001F, 0};
const uint32_t Masks888[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};

} // namespace

COLORREF BmpColour(int32_t x, int32_t y, int32_t bits)
{
    // Up to 8 bits BuildBmp stores a palette index into its grey palette, so the expected colour
    // is that grey.
    if (bits <= 8) {
        uint8_t v = GreyOf(PaletteIndex(x, y, bits), bits);
        return RGB(v, v, v);
    }
    COLORREF c = PatternColour(x, y);
    if (bits == 16) // 5-6-5 keeps the high bits; decoders widen them back
        return RGB(GetRValue(c) & 0xF8, GetGValue(c) & 0xFC, GetBValue(c) & 0xF8);
    return c;
}

uint8_t BmpAlpha(int32_t x, int32_t y)
{
    // Wraps to 8 bits: at (5, 2) it comes to 215+38+7 = 260, stored as 4.
    return uint8_t(x * 43 + y * 19 + 7);
}

namespace {

// An 8-bit value under a contiguous mask: its high bits in a narrower one, repeated in a wider one.
uint32_t UnderMask(uint8_t value, uint32_t mask)
{
    // A zero mask, such as an alpha mask that is not used, takes no bits.
    if (!mask)
        return 0;
    // Shift becomes the mask's lowest set bit and width its run of set bits: 0x07E0 gives shift 5
    // and width 6.
    int shift = 0, width = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1))
        ++width;
    // Five copies of the byte make 40 bits, whose top width bits are the byte's high bits, then
    // its own bits again: 0xB4 under 0xF800 (width 5, shift 11) gives 10110, placed at 0xB000;
    // under a 10-bit mask the same byte gives 0x2D2, the byte followed by its top two bits.
    const uint64_t repeated = uint64_t(value) * 0x0101010101ull;
    return uint32_t((repeated >> (40 - width)) << shift) & mask;
}

} // namespace

TBytes BuildBmp(int32_t width, int32_t height, const TBmpOptions& options)
{
    const int32_t bits = options.Bits;
    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits take 15 bytes, stored as 16; at 1
    // bit they take one byte, stored as 4.
    const uint32_t stride = ((uint32_t(width) * bits + 31) / 32) * 4;
    // Only depths up to 8 bits get a palette, of 2^bits entries.
    const uint32_t colours = bits <= 8 ? (1u << bits) : 0;
    const uint32_t header = options.HeaderSize;
    // With a 40-byte header the three masks follow it as 12 separate bytes; larger headers hold
    // the masks inside and add nothing here.
    const uint32_t masksAfter = options.BitFields && header == 40 ? 12 : 0;
    // The data offset adds the 14-byte file header, the info header, separate masks and the
    // palette: 24 bits with a 40-byte header gives 54, 8 bits gives 14+40+1024 = 1078.
    const uint32_t offset = 14 + header + masksAfter + colours * 4;
    // Any nonzero mask means the caller chose all four; all-zero masks fall back to 5-6-5 for 16
    // bits and 8-8-8 otherwise.
    const bool given = options.Masks[0] || options.Masks[1] || options.Masks[2] || options.Masks[3];
    const uint32_t* masks = given ? options.Masks : bits == 16 ? Masks565 : Masks888;
    TBytes out;
    out.push_back('B');
    out.push_back('M');
    // File size, the two reserved words as one zero, then the data offset.
    Put32(out, offset + stride * height);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, header);
    Put32(out, uint32_t(width));
    // A negative height marks top-down row order.
    Put32(out, uint32_t(options.TopDown ? -height : height));
    Put16(out, 1);
    Put16(out, uint32_t(bits));
    Put32(out, options.BitFields ? BI_BITFIELDS : BI_RGB);
    // Image size is stride times rows, exactly the bytes the row loop appends.
    Put32(out, stride * height);
    Put32(out, options.PixelsPerMetre);
    Put32(out, options.PixelsPerMetre);
    Put32(out, colours);
    Put32(out, 0);
    // Headers beyond 40 bytes carry the four masks (zero unless bit fields are on) and a
    // colour-space word, then are cut or padded with zeros to exactly 14+header bytes; a 56-byte
    // header ends just after the masks, so the resize drops the colour-space word again.
    if (header > 40) {
        for (int i = 0; i < 4; ++i)
            Put32(out, options.BitFields ? masks[i] : 0);
        Put32(out, 0x73524742); // sRGB
        out.resize(14 + header, 0);
    } else if (options.BitFields) {
        for (int i = 0; i < 3; ++i)
            Put32(out, masks[i]);
    }
    // Grey entries in blue, green, red, reserved order, so index i reads back as GreyOf(i).
    for (uint32_t i = 0; i < colours; ++i) {
        uint8_t v = GreyOf(i, bits);
        out.insert(out.end(), {v, v, v, 0});
    }
    // The alpha mask counts only when the header is large enough to carry it; otherwise its bits
    // count as uncovered.
    const uint32_t alphaMask = header >= 56 ? masks[3] : 0;
    // Bits outside every mask get 0xA5 bytes, so a decoder that reads them shows wrong colours.
    const uint32_t uncovered = ~(masks[0] | masks[1] | masks[2] | alphaMask);
    for (int32_t row = 0; row < height; ++row) {
        // A bottom-up file stores the last display row first.
        int32_t y = options.TopDown ? row : height - 1 - row;
        TBytes line(stride, 0);
        for (int32_t x = 0; x < width; ++x) {
            COLORREF c = PatternColour(x, y);
            if (bits <= 8) {
                int32_t bit = x * bits;
                // Indexes are packed most significant bit first, the layout PixelAt reads.
                line[bit >> 3] |= uint8_t(PaletteIndex(x, y, bits) << (8 - bits - (bit & 7)));
            } else if (options.BitFields) {
                // UnderMask places each channel, and the alpha of BmpAlpha, under its mask; the
                // value is stored low byte first, so at 16 bits only the low two bytes are kept
                // and junk above bit 15 is dropped.
                const uint32_t v = UnderMask(GetRValue(c), masks[0]) | UnderMask(GetGValue(c), masks[1]) |
                                   UnderMask(GetBValue(c), masks[2]) | UnderMask(BmpAlpha(x, y), alphaMask) |
                                   (0xA5A5A5A5u & uncovered);
                for (int32_t i = 0; i < bits / 8; ++i)
                    line[size_t(x) * size_t(bits / 8) + size_t(i)] = uint8_t(v >> (8 * i));
            } else if (bits == 16) {
                // Plain 16-bit pixels are 5-5-5 with the top bit clear, each channel keeping its
                // high five bits.
                uint32_t v = ((GetRValue(c) >> 3) << 10) | ((GetGValue(c) >> 3) << 5) | (GetBValue(c) >> 3);
                line[x * 2] = uint8_t(v);
                line[x * 2 + 1] = uint8_t(v >> 8);
            } else {
                uint8_t* p = &line[size_t(x) * (bits / 8)];
                p[0] = GetBValue(c);
                p[1] = GetGValue(c);
                p[2] = GetRValue(c);
                // A plain 32-bit pixel gets 0xFF in its fourth byte.
                if (bits == 32)
                    p[3] = 0xFF;
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

COLORREF PcxColour(int32_t x, int32_t y, int32_t bits)
{
    // At 1 bit every third diagonal is white and the rest black; at 8 bits the colour is the
    // palette entry BuildPcx writes for index (x*7+y*3)&0xFF; at 24 bits it is the pattern.
    if (bits == 1)
        return ((x + y) % 3 == 0) ? RGB(255, 255, 255) : RGB(0, 0, 0);
    if (bits == 8) {
        uint32_t i = uint32_t(x * 7 + y * 3) & 0xFF;
        return RGB(i, 255 - i, (i * 3) & 0xFF);
    }
    return PatternColour(x, y);
}

namespace {

void PcxPack(TBytes& out, const TBytes& line, bool encoded)
{
    if (!encoded) {
        out.insert(out.end(), line.begin(), line.end());
        return;
    }
    // Equal bytes, up to 63 at a time, become a count byte 0xC0|run and the value; a lone byte is
    // written as itself unless its top two bits are set, since it would then read as a count, so a
    // lone 0xC5 becomes C1 C5. A run of 100 equal bytes becomes FF, value, E5, value.
    for (size_t i = 0; i < line.size();) {
        size_t run = 1;
        while (i + run < line.size() && line[i + run] == line[i] && run < 63)
            ++run;
        if (run > 1 || (line[i] & 0xC0) == 0xC0) {
            out.push_back(uint8_t(0xC0 | run));
            out.push_back(line[i]);
        } else {
            out.push_back(line[i]);
        }
        i += run;
    }
}

} // namespace

TBytes BuildPcx(int32_t width, int32_t height, const TPcxOptions& options)
{
    // 24 bits are stored as three 8-bit planes; 1 and 8 bits as a single plane.
    const int32_t bits = options.Bits == 24 ? 8 : options.Bits;
    const int32_t planes = options.Bits == 24 ? 3 : 1;
    // Bytes per plane line are rounded up to an even count: 5 pixels at 1 bit take 1 byte, stored
    // as 2; at 8 bits, 5 become 6.
    uint32_t bytesPerLine = (uint32_t(width) * bits + 7) / 8;
    bytesPerLine += bytesPerLine & 1;
    // A 128-byte header, zero where nothing is set: the window's minimum corner stays 0, 0 and its
    // maximum is width-1, height-1, low byte first.
    TBytes out(128, 0);
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = options.Encoded ? 1 : 0;
    out[3] = uint8_t(bits);
    out[8] = uint8_t(width - 1);
    out[9] = uint8_t((width - 1) >> 8);
    out[10] = uint8_t(height - 1);
    out[11] = uint8_t((height - 1) >> 8);
    // The same dpi goes into both resolution words.
    out[12] = uint8_t(options.Dpi);
    out[13] = uint8_t(options.Dpi >> 8);
    out[14] = uint8_t(options.Dpi);
    out[15] = uint8_t(options.Dpi >> 8);
    out[65] = uint8_t(planes);
    out[66] = uint8_t(bytesPerLine);
    out[67] = uint8_t(bytesPerLine >> 8);
    out[68] = 1;
    for (int32_t y = 0; y < height; ++y) {
        // One scan line holds its planes back to back, red then green then blue for 24 bits, and
        // is packed as a whole, so a run may cross from one plane into the next.
        TBytes line(size_t(bytesPerLine) * planes, 0);
        for (int32_t x = 0; x < width; ++x) {
            COLORREF c = PcxColour(x, y, options.Bits);
            if (options.Bits == 1) {
                // A white pixel sets its bit, most significant first; a black one leaves it 0.
                if (c == RGB(255, 255, 255))
                    line[x >> 3] |= uint8_t(0x80 >> (x & 7));
            } else if (options.Bits == 8) {
                line[x] = uint8_t((x * 7 + y * 3) & 0xFF);
            } else {
                line[x] = GetRValue(c);
                line[bytesPerLine + x] = GetGValue(c);
                line[2 * bytesPerLine + x] = GetBValue(c);
            }
        }
        PcxPack(out, line, options.Encoded);
    }
    // After the pixels, a 0x0C byte and 256 red, green, blue entries that match PcxColour's 8-bit
    // colours.
    if (options.Bits == 8) {
        out.push_back(0x0C);
        for (uint32_t i = 0; i < 256; ++i)
            out.insert(out.end(), {uint8_t(i), uint8_t(255 - i), uint8_t((i * 3) & 0xFF)});
    }
    return out;
}

COLORREF PsdColour(int32_t x, int32_t y, bool grey)
{
    // Even rows repeat one colour from x = 4 on, so packed rows hold repeat runs as well as literals.
    COLORREF c = PatternColour(y % 2 == 0 && x >= 4 ? 4 : x, y);
    // Grey takes the pattern's green channel for all three.
    if (grey)
        return RGB(GetGValue(c), GetGValue(c), GetGValue(c));
    return c;
}

namespace {

// PackBits with both literal and repeat runs.
TBytes PackBits(const TBytes& row)
{
    // A repeat of n equal bytes (2 to 128) becomes the signed byte 1-n and the value; other bytes
    // go out in literal runs of up to 128, a count byte of n-1 followed by the bytes. The row 5 5
    // 5 7 8 packs to FE 05 01 07 08.
    TBytes out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (i + run < row.size() && row[i + run] == row[i] && run < 128)
            ++run;
        if (run >= 2) {
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t start = i, count = 0;
        // A literal run stops before a byte that equals the one after it, leaving that pair to
        // start a repeat run.
        while (i < row.size() && count < 128 && !(i + 1 < row.size() && row[i + 1] == row[i])) {
            ++i;
            ++count;
        }
        if (count == 0) {
            ++i;
            count = 1;
        }
        out.push_back(uint8_t(count - 1));
        out.insert(out.end(), row.begin() + long(start), row.begin() + long(start + count));
    }
    return out;
}

} // namespace

TBytes BuildPsd(int32_t width, int32_t height, const TPsdOptions& options)
{
    const int32_t colourChannels = options.Grey ? 1 : 3;
    const int32_t channels = colourChannels + (options.ExtraChannel ? 1 : 0);
    // Signature, version 1 and six reserved bytes; then channel count, height, width, 8 bits a
    // channel and the colour mode, 1 for grey and 3 for RGB, all big-endian.
    TBytes out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutBE16(out, uint32_t(channels));
    PutBE32(out, uint32_t(height));
    PutBE32(out, uint32_t(width));
    PutBE16(out, 8);
    PutBE16(out, options.Grey ? 1 : 3);
    PutBE32(out, 0); // colour mode data
    TBytes resources;
    // An unrelated resource first, with an odd-length name and odd data, to exercise padding.
    resources.insert(resources.end(), {'8', 'B', 'I', 'M'});
    // Each resource is a signature, a 16-bit id, a Pascal name padded to even length, a 32-bit
    // data length, then the data padded to even length, which is why the three data bytes take a
    // zero after them.
    PutBE16(resources, 0x0400);
    resources.insert(resources.end(), {1, 'a'});
    PutBE32(resources, 3);
    resources.insert(resources.end(), {1, 2, 3, 0});
    // Resolutions are 16.16 fixed point: 300 dpi is stored as 0x012C0000, once for each direction,
    // each followed by two unit words.
    if (options.Dpi) {
        resources.insert(resources.end(), {'8', 'B', 'I', 'M'});
        PutBE16(resources, 0x03ED);
        resources.insert(resources.end(), {0, 0});
        PutBE32(resources, 16);
        PutBE32(resources, uint32_t(options.Dpi) << 16);
        PutBE16(resources, 1);
        PutBE16(resources, 1);
        PutBE32(resources, uint32_t(options.Dpi) << 16);
        PutBE16(resources, 1);
        PutBE16(resources, 1);
    }
    // The resource section is preceded by its length, which is why both resources are built apart
    // first.
    PutBE32(out, uint32_t(resources.size()));
    out.insert(out.end(), resources.begin(), resources.end());
    PutBE32(out, 4); // layer and mask section, skipped
    PutBE32(out, 0);
    // Compression 1 marks packed rows, 0 raw rows.
    PutBE16(out, options.Packed ? 1 : 0);
    // Data runs channel by channel, each channel's rows in order; an extra channel is a flat 0x80,
    // the colour channels the red, green and blue of PsdColour, or its grey.
    std::vector<TBytes> rows;
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t y = 0; y < height; ++y) {
            TBytes row(static_cast<size_t>(width));
            for (int32_t x = 0; x < width; ++x) {
                COLORREF colour = PsdColour(x, y, options.Grey);
                if (c >= colourChannels)
                    row[x] = 0x80;
                else if (options.Grey)
                    row[x] = GetGValue(colour);
                else
                    row[x] = c == 0 ? GetRValue(colour) : c == 1 ? GetGValue(colour) : GetBValue(colour);
            }
            rows.push_back(options.Packed ? PackBits(row) : row);
        }
    // Packed data starts with a table of every row's byte count across all channels, so all rows
    // are packed and kept before any is written.
    if (options.Packed)
        for (const TBytes& row : rows)
            PutBE16(out, uint32_t(row.size()));
    for (const TBytes& row : rows)
        out.insert(out.end(), row.begin(), row.end());
    return out;
}

namespace {

void PutPngChunk(TBytes& out, const char* type, const TBytes& data)
{
    // The length counts only the data; the CRC covers the type and the data, from start on.
    PutBE32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

} // namespace

TBytes BuildRgbaPng(const std::vector<std::vector<uint8_t>>& pixels)
{
    TBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    TBytes header;
    // Width is the number of pixels, height 1; then depth 8, colour type 6 (RGBA in the PNG
    // standard) and zero compression, filter and interlace methods. Each pixel's bytes are
    // appended as given, so each should hold four.
    PutBE32(header, uint32_t(pixels.size()));
    PutBE32(header, 1);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutPngChunk(out, "IHDR", header);
    // The one row starts with filter type 0, then its bytes unchanged.
    TBytes raw = {0};
    for (const auto& p : pixels)
        raw.insert(raw.end(), p.begin(), p.end());
    // Room for zlib's worst case is reserved, then trimmed to what compress wrote.
    uLongf packedSize = compressBound(uLong(raw.size()));
    TBytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    PutPngChunk(out, "IDAT", packed);
    PutPngChunk(out, "IEND", {});
    return out;
}

TBytes RunLengthBmp(int32_t bits, int32_t width, int32_t height, const std::vector<COLORREF>& colours, const TBytes& codes)
{
    TBytes out;
    // Writes the low bytes of value, least significant first.
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    // The codes start after the 14-byte file header, the 40-byte info header and four bytes for
    // each palette entry.
    const uint32_t offBits = 14 + 40 + 4 * uint32_t(colours.size());
    put('B' | 'M' << 8, 2);
    put(offBits + uint32_t(codes.size()), 4);
    put(0, 4);
    put(offBits, 4);
    put(40, 4);
    put(uint32_t(width), 4);
    // Height is stored positive, so rows run bottom-up.
    put(uint32_t(height), 4);
    put(1, 2);
    put(uint32_t(bits), 2);
    put(bits == 8 ? BI_RLE8 : BI_RLE4, 4);
    // Image size is the length of the code stream, which is appended unchanged after the palette.
    put(uint32_t(codes.size()), 4);
    // Eight zero bytes fill both resolution fields.
    put(0, 8);
    put(uint32_t(colours.size()), 4);
    put(0, 4);
    // Palette entries as blue, green, red, zero.
    for (COLORREF c : colours)
        put(GetBValue(c) | GetGValue(c) << 8 | GetRValue(c) << 16, 4);
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

void DirtyTheHeap()
{
    // Seventeen sizes from 16 bytes to 1 MiB, doubling; each is taken four times from the C
    // runtime heap and four times from the process heap, filled and freed.
    for (size_t size = 16; size <= (size_t(1) << 20); size *= 2)
        for (int i = 0; i < 4; ++i) {
            void* block = std::malloc(size);
            std::memset(block, 0xCD, size);
            std::free(block);
            block = HeapAlloc(GetProcessHeap(), 0, size);
            std::memset(block, 0xCD, size);
            HeapFree(GetProcessHeap(), 0, block);
        }
}

void WriteFileBytes(const std::string& path, const TBytes& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    // A failed open records a fatal failure and returns from this helper only; the caller carries
    // on.
    ASSERT_NE(nullptr, file);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

TBytes ReadFileBytes(const std::string& path)
{
    TBytes bytes;
    FILE* file = fopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty result, the same as an empty file.
    if (!file)
        return bytes;
    fseek(file, 0, SEEK_END);
    // Sized from the end position, then trimmed to what fread actually read.
    bytes.resize(size_t(ftell(file)));
    fseek(file, 0, SEEK_SET);
    size_t got = fread(bytes.data(), 1, bytes.size(), file);
    bytes.resize(got);
    fclose(file);
    return bytes;
}

// A file image written by WIC itself, for the formats our saver does not write.
TBytes EncodeWithWic(const GUID& container, int32_t width, int32_t height, int32_t dpi)
{
    TBytes out;
    IWICImagingFactory* factory = nullptr;
    // Without a WIC factory, as when COM is not initialised on this thread, the result is empty.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return out;
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* options = nullptr;
    // Each later step runs only if every step before it succeeded; the stream is in memory and its
    // HGLOBAL is freed when the stream is released.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (SUCCEEDED(hr))
        hr = factory->CreateEncoder(container, nullptr, &encoder);
    if (SUCCEEDED(hr))
        hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr))
        hr = encoder->CreateNewFrame(&frame, &options);
    if (SUCCEEDED(hr))
        hr = frame->Initialize(options);
    if (SUCCEEDED(hr))
        hr = frame->SetSize(UINT(width), UINT(height));
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // SetPixelFormat may replace the requested format with one the encoder supports; anything
    // other than 24-bit BGR coming back is treated as one byte a pixel of palette index.
    if (SUCCEEDED(hr))
        hr = frame->SetPixelFormat(&format);
    bool indexed = !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR);
    // A zero dpi leaves the encoder's own resolution.
    if (SUCCEEDED(hr) && dpi)
        hr = frame->SetResolution(dpi, dpi);
    // Four colours only, so that a palette format keeps them exactly.
    const uint32_t stride = indexed ? uint32_t((width + 3) & ~3) : uint32_t((width * 3 + 3) & ~3);
    // Rows are padded to four bytes: width 5 takes 8 bytes indexed, or 16 bytes as BGR.
    TBytes pixels(size_t(stride) * height);
    IWICPalette* palette = nullptr;
    if (SUCCEEDED(hr) && indexed) {
        // Red, green, blue and white, all opaque, as WIC's ARGB values.
        WICColor colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        hr = factory->CreatePalette(&palette);
        if (SUCCEEDED(hr))
            hr = palette->InitializeCustom(colours, 4);
        if (SUCCEEDED(hr))
            hr = frame->SetPalette(palette);
    }
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Each colour covers two columns and moves on by one each row; the BGR table lists the
            // same four colours in the palette's order.
            int32_t index = (x / 2 + y) % 4;
            if (indexed) {
                pixels[size_t(y) * stride + x] = uint8_t(index);
            } else {
                static const uint8_t bgr[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
                memcpy(&pixels[size_t(y) * stride + size_t(x) * 3], bgr[index], 3);
            }
        }
    if (SUCCEEDED(hr))
        hr = frame->WritePixels(UINT(height), stride, UINT(pixels.size()), pixels.data());
    if (SUCCEEDED(hr))
        hr = frame->Commit();
    if (SUCCEEDED(hr))
        hr = encoder->Commit();
    HGLOBAL memory = nullptr;
    STATSTG stat = {};
    // The stream's bytes are copied out only after both commits succeeded; Stat supplies its
    // length.
    if (SUCCEEDED(hr) && SUCCEEDED(GetHGlobalFromStream(stream, &memory)) && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
        const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
        out.assign(bytes, bytes + size_t(stat.cbSize.QuadPart));
        GlobalUnlock(memory);
    }
    // Everything created is released, skipping any object that was never made.
    for (IUnknown* object : std::initializer_list<IUnknown*>{palette, options, frame, encoder, stream, factory})
        if (object)
            object->Release();
    return out;
}

TBytes BuildTiff16(int32_t width, int32_t height, bool grey, COLORREF (*colour)(int32_t x, int32_t y))
{
    const uint32_t samples = grey ? 1 : 3;
    // Twelve directory entries of 12 bytes each, in ascending tag order as TIFF requires.
    const uint32_t entries = 12;
    const uint32_t ifd = 8;
    const uint32_t extra = ifd + 2 + entries * 12 + 4;  // bits per sample (RGB), then the resolutions
    // Values too big for an entry's four bytes follow the directory: from offset 158 the
    // bits-per-sample shorts in 8 bytes, two 8-byte rationals, then the pixels at 182.
    const uint32_t bitsAt = extra, xResAt = extra + 8, yResAt = extra + 16, pixelsAt = extra + 24;
    // One strip holds the whole image at two bytes a sample: 4 by 3 RGB pixels take 72 bytes.
    const uint32_t size = uint32_t(width) * uint32_t(height) * samples * 2;
    TBytes out = {'I', 'I'};
    Put16(out, 42);
    Put32(out, ifd);
    Put16(out, entries);
    auto entry = [&out](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        Put16(out, tag);
        Put16(out, type);
        Put32(out, count);
        Put32(out, value);
    };
    constexpr uint32_t Short = 3, Long = 4, Rational = 5;
    entry(256, Long, 1, uint32_t(width));
    entry(257, Long, 1, uint32_t(height));
    // Grey's single short fits in the entry itself, so 16 is stored there; RGB's three shorts do
    // not, so the entry points to bitsAt.
    entry(258, Short, samples, grey ? 16 : bitsAt);
    entry(259, Short, 1, 1);
    entry(262, Short, 1, grey ? 1 : 2);
    entry(273, Long, 1, pixelsAt);
    entry(277, Short, 1, samples);
    entry(278, Long, 1, uint32_t(height));
    entry(279, Long, 1, size);
    entry(282, Rational, 1, xResAt);
    entry(283, Rational, 1, yResAt);
    entry(296, Short, 1, 2);
    // A zero next-directory offset: the file holds one image.
    Put32(out, 0);
    // Four 16s fill the 8 reserved bytes, of which an RGB reader takes three.
    for (int i = 0; i < 4; ++i)
        Put16(out, 16);
    // Both resolutions are 72/1.
    for (int i = 0; i < 2; ++i) {
        Put32(out, 72);
        Put32(out, 1);
    }
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            COLORREF c = colour(x, y);
            if (grey) {
                // Multiplying by 257 repeats the byte, so 200 becomes 0xC8C8; a grey file stores
                // the colour's red channel.
                Put16(out, GetRValue(c) * 257u);
                continue;
            }
            Put16(out, GetRValue(c) * 257u);
            Put16(out, GetGValue(c) * 257u);
            Put16(out, GetBValue(c) * 257u);
        }
    return out;
}
