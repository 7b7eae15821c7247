/*
 * Checks enhanced and Windows metafiles record by record before GDI plays them, and plays enhanced
 * metafiles under a cost budget. EnhMetafileFault and WinMetafileFault validate the header, then
 * walk the records by their stated sizes within the announced total. Each record's contents go to
 * a per-type check: points, object indexes, embedded bitmaps with the rectangles read from them,
 * text, regions and escapes. Every read goes through TRecordView, which yields 0 outside its
 * bytes, and a fault comes back as text, empty when sound. PlayEnhMetafileBounded enumerates the
 * records through TBoundedPlayback, which maps each drawing's extent to the device, skips drawings
 * that reach too far or would overrun the budget, and plays the rest.
 */
#include "platform/MetafileCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ImagingCodec.h"

using ImagingCodec::ReadLE16;
using ImagingCodec::ReadLE32;

namespace {

// ---------------------------------------------------------------- reading records

// One record's bytes; every read is checked against its size, and reads past it give 0, so a
// check that forgot a bound reads nothing it should not.
class TRecordView {
public:
    // The view only points at the bytes and owns none of them: the caller keeps them alive as long
    // as the view and any view made from it.
    TRecordView(const uint8_t* data, uint64_t size) : FData(data), FSize(size) {}

    uint64_t Size() const { return FSize; }
    const uint8_t* Data() const { return FData; }
    // The offset is tested first so that FSize - offset cannot wrap, and the sum offset + length
    // is never formed. Holds(FSize, 0) is true: an empty span at the very end fits.
    bool Holds(uint64_t offset, uint64_t length) const { return offset <= FSize && length <= FSize - offset; }
    // Gives 0 unless all four bytes lie inside; a view of 6 bytes read at 4 gives 0.
    uint32_t U32(uint64_t at) const { return Holds(at, 4) ? ReadLE32(FData + at) : 0; }
    // The same four bytes taken as two's complement, so an absent value is 0 here too.
    int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
    uint16_t U16(uint64_t at) const { return Holds(at, 2) ? ReadLE16(FData + at) : 0; }
    int16_t I16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
    // Copies the bit pattern rather than casting the pointer; a value outside the view reads as
    // 0.0, which is finite.
    float F32(uint64_t at) const
    {
        uint32_t bits = U32(at);
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

private:
    const uint8_t* FData;
    uint64_t FSize;
};

// For example index 3, type 84 and "text lies outside the record" give "record 3 (type 84): text
// lies outside the record".
std::string RecordFault(size_t index, uint32_t type, const std::string& what)
{
    return "record " + std::to_string(index) + " (type " + std::to_string(type) + "): " + what;
}

// ---------------------------------------------------------------- device-independent bitmaps

struct TDibInfo {
    int64_t Width = 0;
    // Rows is the magnitude of the header's height. TopDown holds its sign, and it stays false for
    // the 12-byte core header, whose height is unsigned.
    int64_t Rows = 0;
    bool TopDown = false;
    uint32_t Bits = 0;
    uint32_t Compression = 0;
    uint32_t ImageSize = 0;
    uint64_t HeaderBytes = 0;  // header, masks and colour table
};

// The header and colour table of a DIB of cbBmi bytes; usage is DIB_RGB_COLORS or DIB_PAL_COLORS.
std::string DibHeaderFault(const TRecordView& dib, uint32_t usage, TDibInfo& info)
{
    // Any other usage value is refused before the header is read.
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)
        return "bitmap colour usage " + std::to_string(usage) + " is unknown";
    // U32 gives 0 when fewer than four bytes are present, so a short view fails the Holds tests
    // that follow.
    const uint32_t headerSize = dib.U32(0);
    if (!dib.Holds(0, 12) || !dib.Holds(0, headerSize))
        return "bitmap header lies outside its bytes";
    uint32_t colours = 0;
    // Colour-table entries are 16-bit palette indexes for DIB_PAL_COLORS and 4-byte RGBQUADs
    // otherwise; the core header's RGB table uses 3-byte triples instead.
    uint64_t entryBytes = usage == DIB_PAL_COLORS ? 2 : 4;
    // The core header carries 16-bit width, height, planes and depth, and no compression or colour
    // count, so colours stays 0 and the table size follows from the depth.
    if (headerSize == 12) {
        info.Width = dib.U16(4);
        info.Rows = dib.U16(6);
        info.Bits = dib.U16(10);
        if (dib.U16(8) != 1)
            return "bitmap has other than one plane";
        if (usage == DIB_RGB_COLORS)
            entryBytes = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        const int32_t height = dib.I32(8);
        info.Width = dib.I32(4);
        // INT32_MIN becomes 0 rows, which the test below refuses as "no pixels".
        info.Rows = height == INT32_MIN ? 0 : std::abs(int64_t{height});
        info.TopDown = height < 0;
        info.Bits = dib.U16(14);
        info.Compression = dib.U32(16);
        info.ImageSize = dib.U32(20);
        // The header's count of colours used; 0 means the full table for the depth.
        colours = dib.U32(32);
        if (dib.U16(12) != 1)
            return "bitmap has other than one plane";
    } else {
        return "bitmap header size " + std::to_string(headerSize) + " is unknown";
    }
    // Width and rows are 64-bit here, so a negative width read from a 32-bit field stays negative
    // and is refused.
    if (info.Width <= 0 || info.Rows <= 0)
        return "bitmap has no pixels";
    const uint32_t b = info.Bits;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return "bitmap depth " + std::to_string(b) + " is unknown";
    const uint32_t c = info.Compression;
    // Run-length coding is accepted only at its own depth (RLE8 at 8 bits, RLE4 at 4) and bit
    // fields only at 16 or 32 bits; every other compression value is refused.
    const bool sound = c == BI_RGB || (c == BI_RLE8 && b == 8) || (c == BI_RLE4 && b == 4) ||
                       (c == BI_BITFIELDS && (b == 16 || b == 32));
    if (!sound)
        return "bitmap compression " + std::to_string(c) + " does not fit its depth";
    // An 8-bit bitmap may list at most 256 colours; a count of 0 is taken as the full 256.
    if (b <= 8 && colours > (1u << b))
        return "bitmap has more colours than its depth holds";
    if (b <= 8 && colours == 0)
        colours = 1u << b;
    // Above 8 bits the count is whatever the header states, so it is capped: 65536 RGB entries
    // already need 262144 bytes.
    if (colours > 65536)
        return "bitmap colour table is too large";
    // Only the 40-byte header keeps its three 4-byte bit-field masks after itself; the larger
    // headers hold the masks inside.
    const uint64_t masks = (c == BI_BITFIELDS && headerSize == 40) ? 12 : 0;
    // For example a 40-byte header at 8 bits with a count of 0 under RGB usage needs 40 + 0 + 256
    // * 4 = 1064 bytes. 64-bit arithmetic keeps the sum from wrapping.
    info.HeaderBytes = uint64_t{headerSize} + masks + uint64_t{colours} * entryBytes;
    if (!dib.Holds(0, info.HeaderBytes))
        return "bitmap colour table lies outside its bytes";
    return {};
}

// The pixels of rows rows (all when 0) of a DIB, in cbBits bytes. GDI copies a top-down DIB
// whole, whatever number of rows the record gives.
std::string DibBitsFault(const TDibInfo& info, uint64_t cbBits, uint64_t rows)
{
    // A row count of 0, one beyond the height, or any top-down bitmap means all rows. With a
    // height of 100, a bottom-up bitmap asked for 30 rows needs 30 rows of bytes, a top-down one
    // all 100.
    if (rows == 0 || rows > uint64_t(info.Rows) || info.TopDown)
        rows = uint64_t(info.Rows);
    // Coded bitmaps are checked against ImageSize, the coded byte count, over all rows whatever
    // rows says. The count must be nonzero and lie within cbBits.
    if (info.Compression == BI_RLE8 || info.Compression == BI_RLE4) {
        if (info.ImageSize == 0 || info.ImageSize > cbBits)
            return "compressed bitmap is larger than its bytes";
        // Passes the pixel count of the whole bitmap and the coded size to
        // ImagingCodec::CodedSizeJustified; a false answer is a fault.
        if (!ImagingCodec::CodedSizeJustified(uint64_t(info.Width) * uint64_t(info.Rows), info.ImageSize))
            return "compressed bitmap announces more pixels than its bytes can describe";
        return {};
    }
    // A stride of 0 counts as a fault. Otherwise, for example, a stride of 32 over 30 rows needs
    // 960 bytes, and 900 present fails.
    const uint32_t stride = ImagingCodec::AlignedStride(info.Width, int32_t(info.Bits));
    if (stride == 0 || uint64_t{stride} * rows > cbBits)
        return "bitmap has fewer pixel bytes than its size needs";
    // GDI copies as many bytes as the header's image size says, when it says any.
    if (info.ImageSize != 0 && (info.ImageSize > cbBits || info.ImageSize < uint64_t{stride} * rows))
        return "bitmap's image size disagrees with its pixels";
    return {};
}

// Whether a raster operation reads its source: GDI then builds the source bitmap whatever sizes
// the record gives for it.
bool RopUsesSource(uint32_t rop)
{
    return (((rop >> 2) ^ rop) & 0x330000) != 0;
}

// Where a record reads its bitmap: a rectangle at X, Y of Width by Height (negative when the
// picture is mirrored), in the source's logical units that Transform takes to the bitmap's pixels.
struct TSourceArea {
    // Sixty-four bits so that X + Width and Y + Height in SourceAreaFault cannot overflow, as the
    // fields come from 32-bit values.
    int64_t X = 0, Y = 0, Width = 0, Height = 0;
    double Transform[6] = {1, 0, 0, 1, 0, 0};  // eM11, eM12, eM21, eM22, eDx, eDy
};

// The rectangle given by the x, y pair at atX and the width, height pair at atWidth; by the
// record's source transform at atTransform, when it has one.
TSourceArea SourceArea(const TRecordView& r, uint64_t atX, uint64_t atWidth, uint64_t atTransform = 0)
{
    // The four values are signed 32-bit fields. The size is read separately because a plain blit's
    // source takes the destination's size while stretching records keep their own.
    TSourceArea area{r.I32(atX), r.I32(atX + 4), r.I32(atWidth), r.I32(atWidth + 4)};
    // Offset 0 stands for "no transform", since a record's first bytes are its type; the identity
    // default then stays.
    if (atTransform)
        for (uint64_t i = 0; i < 6; ++i)
            area.Transform[i] = r.F32(atTransform + 4 * i);
    return area;
}

// GDI reads a record's source rectangle from its bitmap trusting the record's sizes: a rectangle
// past the bitmap reads, and stretched writes, past the memory that holds it. Its corners are
// rounded to pixels as GDI maps them; a transform that is no number places them nowhere.
std::string SourceAreaFault(const TDibInfo& info, const TSourceArea& area)
{
    const double* t = area.Transform;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (int64_t x : {area.X, area.X + area.Width})
        for (int64_t y : {area.Y, area.Y + area.Height}) {
            // Each of the four corners is transformed and rounded, and the box is their minimum
            // and maximum. For example X 0 and Width 10 under the identity give 0 .. 10, which
            // fails against a bitmap 8 pixels wide.
            const double px = std::round(t[0] * double(x) + t[2] * double(y) + t[4]);
            const double py = std::round(t[1] * double(x) + t[3] * double(y) + t[5]);
            left = first ? px : std::min(left, px);
            right = first ? px : std::max(right, px);
            top = first ? py : std::min(top, py);
            bottom = first ? py : std::max(bottom, py);
            first = false;
        }
    // Written as a negated conjunction so that a NaN corner, whose comparisons are all false,
    // falls into the fault.
    if (!(left >= 0 && top >= 0 && right <= double(info.Width) && bottom <= double(info.Rows)))
        return "source rectangle lies outside its bitmap";
    return {};
}

// A DIB given by offsets into a record; a record may have none (both sizes 0) unless it is required.
// The record reads the part of it that source gives, when it gives one.
std::string RecordDibFault(const TRecordView& record, uint64_t atUsage, uint64_t atBmi, uint64_t atCbBmi,
                           uint64_t atBits, uint64_t atCbBits, bool required, const TSourceArea* source = nullptr,
                           uint64_t rows = 0)
{
    // The offsets and byte counts of the header and the pixels, read from the record's own fields
    // at the given offsets.
    const uint32_t offBmi = record.U32(atBmi), cbBmi = record.U32(atCbBmi);
    const uint32_t offBits = record.U32(atBits), cbBits = record.U32(atCbBits);
    // Both spans must lie inside the record before either is read. A zero-length span passes with
    // any offset up to the record's size.
    if (!record.Holds(offBmi, cbBmi) || !record.Holds(offBits, cbBits))
        return "bitmap lies outside the record";
    // Only both counts being 0 means "no bitmap"; a header without pixels, or pixels without a
    // header, goes on to the checks below and fails there.
    if (cbBmi == 0 && cbBits == 0)
        return required ? "bitmap the record draws from is missing" : std::string();
    TDibInfo info;
    // An atUsage of 0 means the record has no usage field, and RGB colours are assumed.
    const uint32_t usage = atUsage ? record.U32(atUsage) : DIB_RGB_COLORS;
    // The header's view is limited to cbBmi bytes, so the header and colour table must both fit in
    // what the record assigns to them.
    if (std::string fault = DibHeaderFault(TRecordView(record.Data() + offBmi, cbBmi), usage, info); !fault.empty())
        return fault;
    if (std::string fault = DibBitsFault(info, cbBits, rows); !fault.empty())
        return fault;
    // Only records that read a rectangle of the bitmap pass one; brushes and pens do not.
    return source ? SourceAreaFault(info, *source) : std::string();
}

// A DIB whose pixels follow its colour table, in the bytes left in a record.
std::string PackedDibFault(const TRecordView& dib, uint32_t usage, uint64_t rows = 0)
{
    TDibInfo info;
    if (std::string fault = DibHeaderFault(dib, usage, info); !fault.empty())
        return fault;
    // Pixels fill what is left after the header and table. DibHeaderFault has already ensured
    // HeaderBytes <= Size, so the subtraction cannot wrap.
    return DibBitsFault(info, dib.Size() - info.HeaderBytes, rows);
}

// ---------------------------------------------------------------- enhanced metafiles

constexpr uint32_t EmfLastType = 122;
// The high bit of an object index marks a stock object rather than a slot of the table.
constexpr uint32_t StockFlag = 0x80000000u;
constexpr uint32_t LastStockObject = 19;  // DC_PEN
// Text options of the records: widths given in pairs, and the small text record's own two.
constexpr uint32_t TextPairedWidths = 0x2000;
constexpr uint32_t SmallTextNoRect = 0x100;
constexpr uint32_t SmallTextBytes = 0x200;
// Record types the system's headers leave out.
constexpr uint32_t EmrDrawEscape = 105;
constexpr uint32_t EmrExtEscape = 106;
constexpr uint32_t EmrSmallTextOut = 108;
constexpr uint32_t EmrNamedEscape = 110;
constexpr uint32_t EmrSetLinkedUfis = 119;

// The smallest size of each record type, header included; 0 for types that do not exist.
constexpr uint16_t EmfMinimumSize[EmfLastType + 1] = {
    0,   88,  28,  28,  28,  28,  28,  32,  32,  16,  16,  16,  16,  16,  20,  20,  12,  12,  12,  12,  //   0- 19
    12,  12,  12,  32,  12,  12,  16,  16,  8,   24,  24,  24,  24,  8,   12,  32,  36,  12,  28,  24,  //  20- 39
    12,  28,  24,  24,  32,  40,  40,  40,  12,  16,  20,  16,  8,   24,  16,  40,  28,  12,  12,  8,   //  40- 59
    8,   8,   24,  24,  24,  8,   8,   12,  8,   0,   12,  32,  40,  28,  28,  16,  100, 108, 128, 140, //  60- 79
    76,  80,  104, 76,  76,  28,  28,  28,  28,  28,  32,  32,  28,  32,  32,  52,  40,  40,  12,  336, //  80- 99
    12,  12,  12,  28,  48,  16,  16,  0,   36,  16,  20,  24,  20,  20,  108, 12,  108, 0,   36,  12,  // 100-119
    16,  24,  608,                                                                                       // 120-122
};

// Checks count consecutive 32-bit floats from 'from'. Floats outside the record read as 0.0 and
// pass, since the record's minimum size already covers them.
bool Finite(const TRecordView& r, uint64_t from, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(r.F32(from + 4 * uint64_t(i))))
            return false;
    return true;
}

// An object index a record uses: a stock object (high bit) or a slot of the object table; slot 0
// is the metafile itself.
bool ObjectIndexFits(uint32_t index, uint32_t handles, bool stockAllowed)
{
    // A stock index passes only where the record may select one, and only up to the last stock
    // object.
    if (index & StockFlag)
        return stockAllowed && (index & ~StockFlag) <= LastStockObject;
    // handles is the header's object count, so the slots run from 1 to handles - 1; slot 0 is
    // refused.
    return index >= 1 && index < handles;
}

std::string RegionDataFault(const TRecordView& r, uint64_t at, uint32_t bytes)
{
    // The region's bytes must lie inside the record, and they hold at least the 32-byte region
    // header.
    if (!r.Holds(at, bytes))
        return "region lies outside the record";
    if (bytes < 32)
        return "region header is cut short";
    const uint32_t headerSize = r.U32(at), kind = r.U32(at + 4), count = r.U32(at + 8);
    // The header must be 32 bytes of rectangle kind, and the 16-byte rectangles must fit after it;
    // 64 region bytes hold at most two. The product is 64-bit so a huge count cannot wrap.
    if (headerSize != 32 || kind != RDH_RECTANGLES || uint64_t{count} * 16 > bytes - 32)
        return "region rectangles lie outside the region";
    return {};
}

// The text of one EMRTEXT at 'at' (its offsets count from the record's start).
std::string EmrTextFault(const TRecordView& r, uint64_t at, bool wide)
{
    // With no characters, neither the string nor the widths are read, so their offsets go
    // unchecked.
    const uint64_t chars = r.U32(at + 8);
    const uint32_t offString = r.U32(at + 12), options = r.U32(at + 16), offDx = r.U32(at + 36);
    if (chars == 0)
        return {};
    // Wide text takes two bytes per character.
    if (!r.Holds(offString, chars * (wide ? 2 : 1)))
        return "text lies outside the record";
    // Four bytes of width per character, eight when widths come in x, y pairs: five characters
    // with paired widths need 40 bytes.
    if (!r.Holds(offDx, chars * 4 * ((options & TextPairedWidths) ? 2 : 1)))
        return "character widths lie outside the record";
    return {};
}

std::string PointsFault(const TRecordView& r, uint64_t countAt, uint64_t pointBytes, uint64_t extraPerPoint = 0)
{
    // extraPerPoint covers the one type byte per point that the poly-draw records add; three
    // 16-bit poly-draw points need 3 * (4 + 1) = 15 bytes after the count.
    const uint64_t count = r.U32(countAt);
    if (!r.Holds(countAt + 4, count * (pointBytes + extraPerPoint)))
        return std::to_string(count) + " points do not fit the record";
    return {};
}

std::string PolyPolyFault(const TRecordView& r, uint64_t pointBytes)
{
    // The per-figure point counts start at 32, four bytes each, and the points follow them.
    const uint64_t polys = r.U32(24), points = r.U32(28);
    if (!r.Holds(32, polys * 4) || !r.Holds(32 + polys * 4, points * pointBytes))
        return std::to_string(polys) + " figures of " + std::to_string(points) + " points do not fit the record";
    // Each count is 32-bit and there are at most as many as the record holds, so the 64-bit sum
    // cannot overflow. Figures may claim fewer points than are present, but not more.
    uint64_t sum = 0;
    for (uint64_t i = 0; i < polys; ++i)
        sum += r.U32(32 + 4 * i);
    if (sum > points)
        return "figures count more points than the record holds";
    return {};
}

std::string GradientFault(const TRecordView& r)
{
    // Each vertex takes 16 bytes from 36; the shapes follow the vertices.
    const uint64_t vertices = r.U32(24), shapes = r.U32(28);
    const uint32_t mode = r.U32(32);
    // The three modes run from 0 to GRADIENT_FILL_TRIANGLE; anything above is refused.
    if (mode > GRADIENT_FILL_TRIANGLE)
        return "gradient mode " + std::to_string(mode) + " is unknown";
    // A triangle names three vertices and a rectangle two. Four vertices and two triangles put the
    // shapes at 36 + 64 = 100 and take 24 bytes.
    const uint64_t indexes = mode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
    const uint64_t shapesAt = 36 + vertices * 16;
    if (!r.Holds(36, vertices * 16) || !r.Holds(shapesAt, shapes * indexes * 4))
        return "gradient vertices or shapes lie outside the record";
    // Every vertex index of every shape must name one of the record's vertices.
    for (uint64_t i = 0; i < shapes * indexes; ++i)
        if (r.U32(shapesAt + 4 * i) >= vertices)
            return "gradient shape names a vertex that does not exist";
    return {};
}

// What one record of an enhanced metafile holds beyond its fixed size.
std::string EmfRecordFault(const TRecordView& r, uint32_t type, uint32_t handles)
{
    // Types not listed here need only their minimum size, which the caller has already checked.
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
        return PointsFault(r, 24, 8);
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16:
        return PointsFault(r, 24, 4);
    case EMR_POLYDRAW:
        return PointsFault(r, 24, 8, 1);
    case EMR_POLYDRAW16:
        return PointsFault(r, 24, 4, 1);
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON:
        return PolyPolyFault(r, 8);
    case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
        return PolyPolyFault(r, 4);
    // The end record may carry a palette: the entry count at 8, its offset at 12, four bytes per
    // entry.
    case EMR_EOF: {
        const uint64_t entries = r.U32(8);
        return entries && !r.Holds(r.U32(12), entries * 4) ? "palette lies outside the record" : std::string();
    }
    case EMR_SETWORLDTRANSFORM:
        return Finite(r, 8, 6) ? std::string() : "transform is not a number";
    case EMR_MODIFYWORLDTRANSFORM:
        if (!Finite(r, 8, 6))
            return "transform is not a number";
        // The mode at 32 must lie between 1 and 4.
        return r.U32(32) >= 1 && r.U32(32) <= 4 ? std::string() : "transform mode is unknown";
    case EMR_ANGLEARC:
        return Finite(r, 20, 2) ? std::string() : "angle is not a number";
    case EMR_SETMITERLIMIT:
        return Finite(r, 8, 1) ? std::string() : "miter limit is not a number";
    case EMR_CREATEPEN: case EMR_CREATEBRUSHINDIRECT: case EMR_EXTCREATEFONTINDIRECTW: case EMR_CREATECOLORSPACE:
        // Creating records must fill a real slot: stock indexes and slot 0 are refused.
        return ObjectIndexFits(r.U32(8), handles, false) ? std::string() : "object index lies outside the object table";
    case EMR_CREATEPALETTE:
        if (!ObjectIndexFits(r.U32(8), handles, false))
            return "object index lies outside the object table";
        // The entry count is the 16-bit value at 14, and the four-byte entries start at 16.
        return r.Holds(16, uint64_t{r.U16(14)} * 4) ? std::string() : "palette entries lie outside the record";
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT:
        if (!ObjectIndexFits(r.U32(8), handles, false))
            return "object index lies outside the object table";
        // Usage, header offset, header size, pixel offset and pixel size at 12 to 28; a brush is
        // made from its bitmap, so one must be present.
        return RecordDibFault(r, 12, 16, 20, 24, 28, true);
    case EMR_EXTCREATEPEN: {
        if (!ObjectIndexFits(r.U32(8), handles, false))
            return "object index lies outside the object table";
        // The count of style entries is at 48, and the four-byte entries start at 52.
        if (!r.Holds(52, uint64_t{r.U32(48)} * 4))
            return "pen style entries lie outside the record";
        const uint32_t brush = r.U32(36);
        // This record has no usage field (0), and a bitmap is required only for the two DIB
        // pattern brush styles.
        return RecordDibFault(r, 0, 12, 16, 20, 24, brush == BS_DIBPATTERN || brush == BS_DIBPATTERNPT);
    }
    case EMR_CREATECOLORSPACEW:
        if (!ObjectIndexFits(r.U32(8), handles, false))
            return "object index lies outside the object table";
        // The colour-space data size is at 604, and the data starts at 608.
        return r.Holds(608, r.U32(604)) ? std::string() : "colour space data lies outside the record";
    case EMR_SELECTOBJECT: case EMR_SETCOLORSPACE:
        // Selection may name stock objects, unlike creation.
        return ObjectIndexFits(r.U32(8), handles, true) ? std::string() : "object index lies outside the object table";
    case EMR_SELECTPALETTE:
        // For palettes the only stock index allowed is the default palette.
        return r.U32(8) == (StockFlag | DEFAULT_PALETTE) || ObjectIndexFits(r.U32(8), handles, false)
                   ? std::string()
                   : "palette index lies outside the object table";
    case EMR_DELETEOBJECT: case EMR_DELETECOLORSPACE: case EMR_SETPALETTEENTRIES: case EMR_RESIZEPALETTE:
    case EMR_COLORCORRECTPALETTE:
        if (!ObjectIndexFits(r.U32(8), handles, false))
            return "object index lies outside the object table";
        // The palette entries' count is at 16, and the entries start at 20.
        if (type == EMR_SETPALETTEENTRIES && !r.Holds(20, uint64_t{r.U32(16)} * 4))
            return "palette entries lie outside the record";
        // The new size must stay within 65535 entries.
        if (type == EMR_RESIZEPALETTE && r.U32(12) > 65535)
            return "palette size is beyond what a palette holds";
        return {};
    case EMR_GDICOMMENT:
        // The comment's size is at 8, and its data starts at 12.
        return r.Holds(12, r.U32(8)) ? std::string() : "comment lies outside the record";
    case EMR_FILLRGN: case EMR_FRAMERGN:
        // Both region fill records keep their brush index at 28 and the region size at 24; framing
        // has eight more bytes of frame size before its region.
        if (!ObjectIndexFits(r.U32(28), handles, true))
            return "brush index lies outside the object table";
        return RegionDataFault(r, type == EMR_FILLRGN ? 32 : 40, r.U32(24));
    case EMR_INVERTRGN: case EMR_PAINTRGN:
        return RegionDataFault(r, 28, r.U32(24));
    case EMR_EXTSELECTCLIPRGN:
        if (r.U32(12) < RGN_AND || r.U32(12) > RGN_COPY)
            return "clip mode is unknown";
        // A region size of 0 is allowed; then no region is read.
        return r.U32(8) == 0 ? std::string() : RegionDataFault(r, 16, r.U32(8));
    case EMR_BITBLT: {
        // A plain blit reads as much of its source as it draws.
        const TSourceArea source = SourceArea(r, 44, 32, 52);
        // The raster operation at 40 decides whether a source bitmap must be present.
        return RecordDibFault(r, 80, 84, 88, 92, 96, RopUsesSource(r.U32(40)), &source);
    }
    case EMR_STRETCHBLT: {
        // A stretching blit reads a source of its own size, kept at 100.
        const TSourceArea source = SourceArea(r, 44, 100, 52);
        return RecordDibFault(r, 80, 84, 88, 92, 96, RopUsesSource(r.U32(40)), &source);
    }
    case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: {
        const TSourceArea source = SourceArea(r, 44, 100, 52);
        // These records always read their source, whatever else they state.
        return RecordDibFault(r, 80, 84, 88, 92, 96, true, &source);
    }
    case EMR_MASKBLT: {
        // The mask is read in its own pixels, as much of it as the blit draws.
        const TSourceArea source = SourceArea(r, 44, 32, 52), mask = SourceArea(r, 100, 32);
        if (std::string fault = RecordDibFault(r, 80, 84, 88, 92, 96, RopUsesSource(r.U32(40)), &source); !fault.empty())
            return fault;
        // The mask is optional. Its origin is at 100 with the blit's size at 32, and it has no
        // transform of its own.
        return RecordDibFault(r, 108, 112, 116, 120, 124, false, &mask);
    }
    case EMR_PLGBLT: {
        // The parallelogram blit keeps its source origin at 48, its size at 56 and its transform
        // at 64; the mask origin is at 112 and shares the size.
        const TSourceArea source = SourceArea(r, 48, 56, 64), mask = SourceArea(r, 112, 56);
        if (std::string fault = RecordDibFault(r, 92, 96, 100, 104, 108, true, &source); !fault.empty())
            return fault;
        return RecordDibFault(r, 120, 124, 128, 132, 136, false, &mask);
    }
    case EMR_SETDIBITSTODEVICE: {
        const TSourceArea source = SourceArea(r, 32, 40);
        // The record's scan count at 72 is raised to at least 1, so a stated 0 is checked as one
        // row rather than all rows.
        return RecordDibFault(r, 64, 48, 52, 56, 60, true, &source, std::max<uint32_t>(r.U32(72), 1));
    }
    case EMR_STRETCHDIBITS: {
        const TSourceArea source = SourceArea(r, 32, 40);
        // Whether a source is needed follows the raster operation at 68.
        return RecordDibFault(r, 64, 48, 52, 56, 60, RopUsesSource(r.U32(68)), &source);
    }
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        // The two scale factors at 28 must be finite.
        if (!Finite(r, 28, 2))
            return "text scale is not a number";
        return EmrTextFault(r, 36, type == EMR_EXTTEXTOUTW);
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: {
        const uint64_t strings = r.U32(36);
        if (!Finite(r, 28, 2))
            return "text scale is not a number";
        // Each text entry takes 40 bytes from 40.
        if (!r.Holds(40, strings * 40))
            return "texts lie outside the record";
        for (uint64_t i = 0; i < strings; ++i)
            if (std::string fault = EmrTextFault(r, 40 + 40 * i, type == EMR_POLYTEXTOUTW); !fault.empty())
                return fault;
        return {};
    }
    case EmrSmallTextOut: {
        const uint32_t options = r.U32(20);
        // The text starts at 36 without a rectangle and at 52 with the 16-byte rectangle.
        const uint64_t textAt = (options & SmallTextNoRect) ? 36 : 52;
        // The count at 16 is of characters: two bytes each unless the options mark 8-bit text.
        const uint64_t bytes = uint64_t{r.U32(16)} * ((options & SmallTextBytes) ? 1 : 2);
        if (!Finite(r, 28, 2))
            return "text scale is not a number";
        return r.Holds(textAt, bytes) ? std::string() : "text lies outside the record";
    }
    case EMR_GRADIENTFILL:
        return GradientFault(r);
    case EmrDrawEscape: case EmrExtEscape:
        // The escape's data size is at 12, and the data starts at 16.
        return r.Holds(16, r.U32(12)) ? std::string() : "escape data lies outside the record";
    case EmrNamedEscape:
        // Two sizes at 12 and 16 are summed in 64 bits, so their total cannot wrap.
        return r.Holds(20, uint64_t{r.U32(12)} + r.U32(16)) ? std::string() : "escape data lies outside the record";
    case EMR_SETICMPROFILEA: case EMR_SETICMPROFILEW:
        // The name size and data size at 12 and 16 are summed as for the named escape.
        return r.Holds(20, uint64_t{r.U32(12)} + r.U32(16)) ? std::string() : "profile lies outside the record";
    case EMR_COLORMATCHTOTARGETW:
        // The same with the two sizes at 16 and 20 and the data from 24.
        return r.Holds(24, uint64_t{r.U32(16)} + r.U32(20)) ? std::string() : "profile lies outside the record";
    case EMR_GLSRECORD:
        return r.Holds(12, r.U32(8)) ? std::string() : "data lies outside the record";
    case EMR_GLSBOUNDEDRECORD:
        return r.Holds(28, r.U32(24)) ? std::string() : "data lies outside the record";
    case EmrSetLinkedUfis:
        // Eight bytes per font identifier, counted at 8.
        return r.Holds(12, uint64_t{r.U32(8)} * 8) ? std::string() : "font identifiers lie outside the record";
    default:
        return {};
    }
}

// The device context states the records save and restore, counted in saved: a restore names a
// state relative to the current one, and only one saved before it.
std::string SavedStateFault(const TRecordView& r, uint32_t type, int64_t& saved)
{
    // Each save adds one state to the count.
    if (type == EMR_SAVEDC) {
        ++saved;
        return {};
    }
    if (type != EMR_RESTOREDC)
        return {};
    const int64_t relative = r.I32(8);
    // The value must be negative and reach back no further than what was saved. With two saved, -3
    // fails and -2 leaves none; 0 and positive values are refused.
    if (relative >= 0 || -relative > saved)
        return "restores a state that was never saved";
    saved += relative;
    return {};
}

// Frames and reference sizes are kept in 32-bit sums and products downstream: anything beyond
// this is no picture.
constexpr int64_t MaxFrameCoordinate = int64_t(1) << 28;

std::string EmfHeaderFault(const TRecordView& h, size_t size)
{
    const uint32_t headerSize = h.U32(4);
    // The record type at 0 must be the header's.
    if (h.U32(0) != EMR_HEADER)
        return "the first record is no header";
    // The header record's size is at least 88 and a multiple of 4.
    if (headerSize < 88 || headerSize % 4 != 0)
        return "header size " + std::to_string(headerSize) + " is not a header's";
    // The signature at 40 and the version at 44 must both match.
    if (h.U32(40) != ENHMETA_SIGNATURE || h.U32(44) != 0x10000)
        return "header signature or version is unknown";
    // The total at 48 is the metafile's bytes as announced. It may be smaller than the buffer, and
    // bytes past it are never read.
    const uint32_t total = h.U32(48);
    if (total < headerSize || total % 4 != 0)
        return "announced size " + std::to_string(total) + " is smaller than its header";
    if (total > size)
        return "announced size " + std::to_string(total) + " is larger than the " + std::to_string(size) + " bytes present";
    // The object count at 56 must leave room for slot 0.
    if (h.U16(56) == 0)
        return "object table has no room for the metafile itself";
    const uint64_t description = h.U32(60);
    // The description is a count of 16-bit characters at 60 and an offset at 64, and it must lie
    // within the header record.
    if (description && !h.Holds(h.U32(64), description * 2))
        return "description lies outside the header";
    // The reference device's size in pixels and in millimetres, at 72 to 84, must be positive.
    if (h.I32(72) <= 0 || h.I32(76) <= 0 || h.I32(80) <= 0 || h.I32(84) <= 0)
        return "reference device has no size";
    // Both rectangles at 24 to 36 must stay within 2^28 in magnitude.
    for (uint64_t at = 24; at < 40; at += 4)
        if (std::abs(int64_t{h.I32(at)}) > MaxFrameCoordinate)
            return "frame lies beyond any picture's size";
    // Pixel format fields exist only in headers of 100 bytes or more: its size at 88 and its
    // offset at 92.
    if (headerSize >= 100 && h.U32(88) && !h.Holds(h.U32(92), h.U32(88)))
        return "pixel format lies outside the header";
    return {};
}

// ---------------------------------------------------------------- Windows metafiles

constexpr size_t WmfHeaderBytes = 18;

// The object table as records create and delete objects: a new object takes the lowest free slot.
class TWmfObjects {
public:
    // All slots start free; their count comes from the header's object count.
    explicit TWmfObjects(uint32_t slots) : FUsed(slots, false) {}
    bool Create()
    {
        // The first free slot found is the lowest, which is the one a new object takes.
        auto free = std::find(FUsed.begin(), FUsed.end(), false);
        if (free == FUsed.end())
            return false;
        *free = true;
        return true;
    }
    // An index beyond the table names no object, just as a free slot does.
    bool Uses(uint32_t index) const { return index < FUsed.size() && FUsed[index]; }
    // Deleting a free slot fails, so the same object cannot be deleted twice.
    bool Delete(uint32_t index)
    {
        if (!Uses(index))
            return false;
        FUsed[index] = false;
        return true;
    }

private:
    std::vector<bool> FUsed;
};

// The enhanced copy that a converted Windows metafile carries in comment escapes, gathered chunk
// by chunk.
class TEmbeddedEmf {
public:
    static constexpr uint32_t Signature = 0x43464D57;  // "WMFC"
    static constexpr uint64_t ChunkHeader = 34;

    bool IsChunk(const TRecordView& escape) const
    {
        // The escape's function, byte count, signature and the value at 8 must all match before
        // the escape counts as a chunk.
        return escape.U16(0) == MFCOMMENT && escape.U16(2) >= 8 && escape.U32(4) == Signature && escape.U32(8) == 1;
    }
    std::string Add(const TRecordView& escape)
    {
        // bytes is the escape's declared byte count. The chunk view starts after the two escape
        // words and is clipped to the bytes present.
        const uint64_t bytes = escape.U16(2);
        const TRecordView chunk(escape.Data() + 4, std::min<uint64_t>(bytes, escape.Size() - 4));
        // The record count, this chunk's size, the bytes still to come and the total, each read
        // inside the chunk.
        const uint32_t records = chunk.U32(18), current = chunk.U32(22), remaining = chunk.U32(26), total = chunk.U32(30);
        // The chunk must hold its 34-byte header, and its data size must fit after it.
        if (bytes < ChunkHeader || current > bytes - ChunkHeader)
            return "embedded metafile chunk lies outside its comment";
        // The first chunk fixes the total and the record count that every later chunk must repeat.
        if (FChunks == 0) {
            FTotal = total;
            FRecords = records;
        }
        // The remaining count must equal what is left after this chunk: with a total of 1000, 600
        // gathered and 300 in this chunk, 100 must remain.
        if (total != FTotal || records != FRecords || FData.size() + current > FTotal ||
            remaining != FTotal - FData.size() - current)
            return "embedded metafile chunks do not add up";
        // Appends this chunk's data after the 34-byte header to what earlier chunks gave.
        FData.insert(FData.end(), chunk.Data() + ChunkHeader, chunk.Data() + ChunkHeader + current);
        ++FChunks;
        return {};
    }
    std::string Fault() const
    {
        // With no chunks there is no embedded metafile, and nothing is wrong.
        if (FChunks == 0)
            return {};
        // Every announced byte must have arrived, in as many chunks as the first chunk announced.
        if (FData.size() != FTotal || FChunks != FRecords)
            return "embedded metafile is cut short";
        // The gathered bytes are checked as a metafile of their own, with the same checks as any
        // other.
        if (std::string fault = EnhMetafileFault(FData.data(), FData.size()); !fault.empty())
            return "embedded metafile: " + fault;
        return {};
    }

private:
    std::vector<uint8_t> FData;
    uint32_t FTotal = 0;
    uint32_t FRecords = 0;
    uint32_t FChunks = 0;
};

// An old-style bitmap of a Windows metafile record, its bits right after its 14-byte header
// (and 'gap' more bytes).
std::string Bitmap16Fault(const TRecordView& b, uint64_t gap = 0)
{
    // The 14-byte header and the gap must both fit before any field is read.
    if (!b.Holds(0, 14 + gap))
        return "bitmap header lies outside the record";
    const uint64_t width = b.U16(2), height = b.U16(4), widthBytes = b.U16(6);
    // Planes and depth are single bytes at 8 and 9; Holds above ensures both lie inside.
    const uint32_t planes = b.Data()[8], bits = b.Data()[9];
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return "bitmap depth is unknown";
    // Each row must hold at least width * bits rounded up to an even byte count: 10 pixels of 1
    // bit need (10 + 15) / 16 * 2 = 2 bytes. All rows must then fit after the header and gap.
    if (widthBytes < (width * bits + 15) / 16 * 2 || !b.Holds(14 + gap, widthBytes * height))
        return "bitmap pixels lie outside the record";
    return {};
}

// The record's parameters after its size and function, in 16-bit words.
class TWmfParams : public TRecordView {
public:
    using TRecordView::TRecordView;
    // Whole words only: an odd trailing byte is not counted.
    uint64_t Words() const { return Size() / 2; }
    uint16_t W(uint64_t index) const { return U16(2 * index); }
    bool HasWords(uint64_t from, uint64_t count) const { return Holds(2 * from, 2 * count); }
    // The view starts at the given word; an offset beyond the bytes gives an empty view at the
    // end.
    TRecordView From(uint64_t word) const
    {
        const uint64_t at = std::min(2 * word, Size());
        return TRecordView(Data() + at, Size() - at);
    }
};

// A record with a bitmap or none: GDI tells them apart by the record's size.
bool WithoutBitmap(const TWmfParams& p, uint16_t function)
{
    // The function's high byte is its count of parameter words without a bitmap; a record of
    // exactly that size carries none.
    return p.Words() == uint64_t(function >> 8);
}

std::string RegionFault(const TWmfParams& p)
{
    // A region has an 11-word header, with the scan count at word 5.
    if (!p.HasWords(0, 11))
        return "region header lies outside the record";
    uint64_t at = 11;
    for (uint32_t scan = 0, scans = p.W(5); scan < scans; ++scan) {
        const uint64_t count = p.W(at);
        // Each scan has its count word, two words of top and bottom, count x coordinates and the
        // count repeated; a count of 4 spans 8 words. An odd count or an unequal repeat is a
        // fault.
        if (count % 2 != 0 || !p.HasWords(at, count + 4) || p.W(at + 3 + count) != count)
            return "region scan " + std::to_string(scan) + " lies outside the record";
        at += count + 4;
    }
    return {};
}

std::string WmfTextFault(const TWmfParams& p, bool extended)
{
    if (!extended) {
        const uint64_t count = p.W(0);
        // The character count, the string padded to whole words, and then two coordinates: five
        // characters take 1 + 3 + 2 = 6 words.
        return p.HasWords(0, 1 + (count + 1) / 2 + 2) ? std::string() : "text lies outside the record";
    }
    const uint64_t count = p.W(2);
    // Two coordinates, the count and the options come first; an opaque or clipped rectangle adds
    // four words before the string.
    const uint64_t rect = (p.W(3) & (ETO_OPAQUE | ETO_CLIPPED)) ? 4 : 0;
    const uint64_t used = 4 + rect + (count + 1) / 2;
    if (!p.HasWords(0, used))
        return "text lies outside the record";
    // Words after the string are widths: either none, or at least one per character.
    const uint64_t widths = p.Words() - used;
    return widths == 0 || widths >= count ? std::string() : "character widths are cut short";
}

std::string WmfFontFault(const TWmfParams& p)
{
    // The fixed part of the font takes 18 bytes; the face name after it takes at most 32.
    constexpr uint64_t fixedBytes = 18, faceBytes = 32;
    if (!p.Holds(0, fixedBytes))
        return "font lies outside the record";
    // A full 32-byte face needs no terminator; a shorter one must end in a zero byte among the
    // bytes present.
    if (p.Holds(0, fixedBytes + faceBytes))
        return {};
    const uint8_t* face = p.Data() + fixedBytes;
    return std::memchr(face, 0, p.Size() - fixedBytes) ? std::string() : "font name runs past the record";
}

// The bounds of each record a Windows metafile may hold; records of unknown functions need only fit.
std::string WmfRecordFault(const TWmfParams& p, uint16_t function, TWmfObjects& objects, TEmbeddedEmf& embedded)
{
    // Each helper returns a fault text or empty, so every case returns a helper's result directly.
    auto words = [&](uint64_t count) { return p.HasWords(0, count) ? std::string() : "parameters are cut short"; };
    auto counted = [&](uint64_t countAt, uint64_t wordsEach) {
        // A count word at countAt, then that many entries of wordsEach words.
        return p.HasWords(0, countAt + 1) && p.HasWords(countAt + 1, p.W(countAt) * wordsEach)
                   ? std::string()
                   : "entries lie outside the record";
    };
    auto uses = [&](std::initializer_list<uint64_t> at) {
        for (uint64_t i : at)
            if (!p.HasWords(i, 1) || !objects.Uses(p.W(i)))
                return std::string("object index names no object");
        return std::string();
    };
    auto creates = [&](const std::string& fault) {
        if (!fault.empty())
            return fault;
        // A sound creation still fails when no slot is free; otherwise it takes the lowest one.
        return objects.Create() ? std::string() : std::string("object table is full");
    };
    switch (function) {
    case META_SAVEDC: case META_REALIZEPALETTE:
        return {};
    case META_SETBKMODE: case META_SETMAPMODE: case META_SETROP2: case META_SETRELABS: case META_SETPOLYFILLMODE:
    case META_SETSTRETCHBLTMODE: case META_SETTEXTCHAREXTRA: case META_RESTOREDC: case META_SETTEXTALIGN:
    case META_RESIZEPALETTE:
        return words(1);
    case META_SETBKCOLOR: case META_SETTEXTCOLOR: case META_SETTEXTJUSTIFICATION: case META_SETWINDOWORG:
    case META_SETWINDOWEXT: case META_SETVIEWPORTORG: case META_SETVIEWPORTEXT: case META_OFFSETWINDOWORG:
    case META_OFFSETVIEWPORTORG: case META_LINETO: case META_MOVETO: case META_OFFSETCLIPRGN: case META_SETMAPPERFLAGS:
    case META_SETLAYOUT:
        return words(2);
    case META_SCALEWINDOWEXT: case META_SCALEVIEWPORTEXT: case META_EXCLUDECLIPRECT: case META_INTERSECTCLIPRECT:
    case META_ELLIPSE: case META_FLOODFILL: case META_RECTANGLE: case META_SETPIXEL:
        return words(4);
    case META_EXTFLOODFILL:
        return words(5);
    case META_ROUNDRECT: case META_PATBLT:
        return words(6);
    case META_ARC: case META_PIE: case META_CHORD:
        return words(8);
    case META_SETPALENTRIES: case META_ANIMATEPALETTE:
        return counted(1, 2);
    case META_POLYGON: case META_POLYLINE:
        return counted(0, 2);
    case META_POLYPOLYGON: {
        // The figure count is in word 0, and each figure's point count follows it.
        const uint64_t polys = p.W(0);
        if (!p.HasWords(0, 1 + polys))
            return "figures lie outside the record";
        uint64_t points = 0;
        for (uint64_t i = 0; i < polys; ++i)
            points += p.W(1 + i);
        // Each point takes two words after the counts; the 64-bit sum of 16-bit counts cannot
        // wrap.
        return p.HasWords(1 + polys, 2 * points) ? std::string() : "points lie outside the record";
    }
    case META_TEXTOUT:
        return WmfTextFault(p, false);
    case META_EXTTEXTOUT:
        return WmfTextFault(p, true);
    case META_ESCAPE:
        // Word 0 is the escape's function and word 1 its byte count; the data starts at byte 4.
        if (!p.HasWords(0, 2) || !p.Holds(4, p.W(1)))
            return "escape data lies outside the record";
        // Only a comment carrying a chunk of an embedded enhanced metafile is gathered; any other
        // escape passes.
        return embedded.IsChunk(p) ? embedded.Add(p) : std::string();
    case META_SELECTOBJECT: case META_SELECTPALETTE: case META_SELECTCLIPREGION: case META_INVERTREGION:
    case META_PAINTREGION:
        return uses({0});
    case META_FILLREGION:
        return uses({0, 1});
    case META_FRAMEREGION:
        // The frame's height and width come first, then the brush and the region.
        return p.HasWords(0, 4) ? uses({2, 3}) : "parameters are cut short";
    case META_DELETEOBJECT:
        // Deleting frees the slot, so a later creation may reuse it.
        return p.HasWords(0, 1) && objects.Delete(p.W(0)) ? std::string() : "object index names no object";
    case META_CREATEPALETTE:
        return creates(counted(1, 2));
    case META_CREATEPENINDIRECT:
        return creates(words(5));
    case META_CREATEBRUSHINDIRECT:
        return creates(words(4));
    case META_CREATEFONTINDIRECT:
        return creates(WmfFontFault(p));
    case META_CREATEREGION:
        return creates(RegionFault(p));
    case META_CREATEPATTERNBRUSH:
        // The pattern's bitmap header is followed by 18 more bytes before its bits.
        return creates(Bitmap16Fault(p, 18));
    case META_DIBCREATEPATTERNBRUSH:
        // Word 1 holds the colour usage, and the packed DIB starts at word 2.
        return creates(p.HasWords(0, 2) ? PackedDibFault(p.From(2), p.W(1)) : "parameters are cut short");
    case META_BITBLT:
        // A blit's bitmap follows its 8 parameter words, or 10 for a stretching one.
        return WithoutBitmap(p, function) ? std::string() : Bitmap16Fault(p.From(8));
    case META_STRETCHBLT:
        return WithoutBitmap(p, function) ? std::string() : Bitmap16Fault(p.From(10));
    case META_DIBBITBLT:
        return WithoutBitmap(p, function) ? std::string() : PackedDibFault(p.From(8), DIB_RGB_COLORS);
    case META_DIBSTRETCHBLT:
        return WithoutBitmap(p, function) ? std::string() : PackedDibFault(p.From(10), DIB_RGB_COLORS);
    case META_SETDIBTODEV:
        // Usage is in word 0 and the scan count in word 1, with 0 checked as one row; the DIB
        // starts at word 9.
        return p.HasWords(0, 9) ? PackedDibFault(p.From(9), p.W(0), std::max<uint16_t>(p.W(1), 1))
                                : "parameters are cut short";
    case META_STRETCHDIB:
        // Usage is in word 2, and the DIB starts at word 11.
        return p.HasWords(0, 11) ? PackedDibFault(p.From(11), p.W(2)) : "parameters are cut short";
    default:
        // A function not known here is passed over, as the system passes over one it does not know.
        return {};
    }
}

} // namespace

std::string EnhMetafileFault(const uint8_t* data, size_t size)
{
    // 88 bytes are the least an enhanced header takes.
    if (!data || size < 88)
        return "too short for a header";
    const TRecordView header(data, size);
    if (std::string fault = EmfHeaderFault(header, size); !fault.empty())
        return fault;
    // The walk keeps within the announced total, which the header check has shown to fit the
    // buffer.
    const uint32_t total = header.U32(48);
    const uint32_t handles = header.U16(56);
    int64_t savedStates = 0;
    uint64_t at = 0;
    for (size_t index = 0;; ++index) {
        // at never passes total, so the difference cannot wrap; fewer than 8 bytes cannot hold a
        // record's type and size.
        if (total - at < 8)
            return "the records end without an end-of-file record";
        const uint32_t type = ReadLE32(data + at), recordSize = ReadLE32(data + at + 4);
        // A size under 8, not a multiple of 4, or reaching past the total is refused before the
        // record is read.
        if (recordSize < 8 || recordSize % 4 != 0 || recordSize > total - at)
            return RecordFault(index, type, "size " + std::to_string(recordSize) + " does not fit the data");
        // A header is allowed only as the first record, and the first record must be one.
        if ((type == EMR_HEADER) != (index == 0))
            return RecordFault(index, type, index == 0 ? "the first record is no header" : "a second header");
        // Programs write record types of their own, and newer systems add types: a record of a type
        // not known here is sound as long as it fits, and is passed over (the system plays no record
        // it does not know either).
        if (type > EmfLastType || EmfMinimumSize[type] == 0) {
            at += recordSize;
            continue;
        }
        // The minimum size covers every fixed field the type's check reads.
        if (recordSize < EmfMinimumSize[type])
            return RecordFault(index, type, "size " + std::to_string(recordSize) + " is too small for the type");
        const TRecordView record(data + at, recordSize);
        if (std::string fault = EmfRecordFault(record, type, handles); !fault.empty())
            return RecordFault(index, type, fault);
        // Run after the contents check, so a restore is counted only in an otherwise sound record.
        if (std::string fault = SavedStateFault(record, type, savedStates); !fault.empty())
            return RecordFault(index, type, fault);
        // GDI plays every record up to the announced size, past an end record too: one that is
        // not the last would let unchecked records through.
        if (type == EMR_EOF && recordSize != total - at)
            return RecordFault(index, type, "records follow the end-of-file record");
        // The end record was shown to be last, so the walk ends with the metafile sound.
        if (type == EMR_EOF)
            return {};
        at += recordSize;
    }
}

size_t WinMetafileSize(const uint8_t* data, size_t size)
{
    if (!data || size < WmfHeaderBytes)
        return 0;
    // The word count at byte 6, doubled into bytes; only the header's length is checked here, not
    // its values.
    return size_t(uint64_t{ReadLE32(data + 6)} * 2);
}

std::string WinMetafileFault(const uint8_t* data, size_t size)
{
    if (!data || size < WmfHeaderBytes)
        return "too short for a header";
    const TRecordView h(data, size);
    // The type, the header's size in words and the version.
    const uint16_t type = h.U16(0), headerWords = h.U16(2), version = h.U16(4);
    const uint64_t total = uint64_t{h.U32(6)} * 2;
    if ((type != 1 && type != 2) || headerWords != WmfHeaderBytes / 2 || (version != 0x100 && version != 0x300))
        return "header type, size or version is unknown";
    // The total must hold the header plus at least one 6-byte record, and fit the bytes present.
    if (total < WmfHeaderBytes + 6 || total > size)
        return "announced size " + std::to_string(total) + " does not fit the " + std::to_string(size) + " bytes present";
    // The largest record's size in words is at 12 and may not exceed the whole.
    if (uint64_t{h.U32(12)} * 2 > total)
        return "largest record is announced larger than the metafile";
    // The object table has as many slots as the header's count at 10.
    TWmfObjects objects(h.U16(10));
    TEmbeddedEmf embedded;
    uint64_t at = WmfHeaderBytes;
    for (size_t index = 0;; ++index) {
        // Some programs leave out the end record: the announced size ends the records as well.
        if (total == at)
            return embedded.Fault();
        // Fewer than six bytes cannot hold a record's size and function.
        if (total - at < 6)
            return RecordFault(index, 0, "record is cut short");
        // Record sizes are in 16-bit words, read in 32 bits and doubled in 64, so they cannot
        // wrap.
        const uint64_t recordSize = uint64_t{ReadLE32(data + at)} * 2;
        const uint16_t function = ReadLE16(data + at + 4);
        if (recordSize < 6 || recordSize > total - at)
            return RecordFault(index, function, "size " + std::to_string(recordSize) + " does not fit the data");
        // Function 0 ends the records; what follows within the total is not read.
        if (function == 0)
            return embedded.Fault();
        // The parameter view leaves out the 6-byte size and function.
        const TWmfParams params(data + at + 6, recordSize - 6);
        if (std::string fault = WmfRecordFault(params, function, objects, embedded); !fault.empty())
            return RecordFault(index, function, fault);
        at += recordSize;
    }
}

// ---------------------------------------------------------------- bounded playback

namespace {

// The extent of a drawing record in the metafile's logical units, as the record says it.
struct TLogicalBox {
    // Doubles, so that sums such as x + width from 32-bit fields cannot overflow.
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty = true;
    // The first point sets all four edges; later ones only widen them.
    void Add(double x, double y)
    {
        if (Empty) {
            Left = Right = x;
            Top = Bottom = y;
            Empty = false;
            return;
        }
        Left = std::min(Left, x);
        Right = std::max(Right, x);
        Top = std::min(Top, y);
        Bottom = std::max(Bottom, y);
    }
};

enum class TDrawKind { None, Shape, Curve, Text };

struct TDrawing {
    TDrawKind Kind = TDrawKind::None;
    TLogicalBox Box;
    // Stroked drawings also pay for the pen's width when weighed.
    bool Stroked = false;        // drawn with the current pen
    bool FromPosition = false;   // starts at the current position
    bool MovesPosition = false;  // leaves the current position at End
    POINT End = {};
    uint64_t Characters = 0;
};

void AddPoints(TDrawing& d, const TRecordView& r, uint64_t countAt, bool sixteen)
{
    const uint64_t count = r.U32(countAt), size = sixteen ? 4 : 8;
    // Stops at the stated count or at the end of the record, whichever comes first; End keeps the
    // last point read.
    for (uint64_t i = 0, at = countAt + 4; i < count && r.Holds(at, size); ++i, at += size) {
        const double x = sixteen ? r.I16(at) : r.I32(at);
        const double y = sixteen ? r.I16(at + 2) : r.I32(at + 4);
        d.Box.Add(x, y);
        d.End = POINT{LONG(x), LONG(y)};
    }
}

void AddPolyPoints(TDrawing& d, const TRecordView& r, bool sixteen)
{
    const uint64_t polys = r.U32(24), count = r.U32(28), size = sixteen ? 4 : 8;
    // The points start after the per-figure counts; only the extent matters here, so the figures
    // are not told apart.
    for (uint64_t i = 0, at = 32 + polys * 4; i < count && r.Holds(at, size); ++i, at += size)
        d.Box.Add(sixteen ? r.I16(at) : r.I32(at), sixteen ? r.I16(at + 2) : r.I32(at + 4));
}

void AddRect(TDrawing& d, const TRecordView& r, uint64_t at)
{
    d.Box.Add(r.I32(at), r.I32(at + 4));
    d.Box.Add(r.I32(at + 8), r.I32(at + 12));
}

void AddSizedRect(TDrawing& d, const TRecordView& r, uint64_t xAt, uint64_t cxAt)
{
    const double x = r.I32(xAt), y = r.I32(xAt + 4);
    d.Box.Add(x, y);
    d.Box.Add(x + r.I32(cxAt), y + r.I32(cxAt + 4));
}

void AddRegion(TDrawing& d, const TRecordView& r, uint64_t at)
{
    const uint64_t count = r.U32(at + 8);
    for (uint64_t i = 0, rect = at + 32; i < count && r.Holds(rect, 16); ++i, rect += 16)
        AddRect(d, r, rect);
}

void AddText(TDrawing& d, const TRecordView& r, uint64_t at)
{
    d.Box.Add(r.I32(at), r.I32(at + 4));
    if (r.U32(at + 16) & (ETO_OPAQUE | ETO_CLIPPED))
        AddRect(d, r, at + 20);
    d.Characters += r.U32(at + 8);
}

// What a record draws, for the records that draw.
TDrawing DescribeDrawing(const TRecordView& r, uint32_t type)
{
    TDrawing d;
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYBEZIERTO: case EMR_POLYBEZIER16: case EMR_POLYBEZIERTO16:
    case EMR_POLYDRAW: case EMR_POLYDRAW16:
        d.Kind = TDrawKind::Curve;
        // Curves set their kind and share the point reading with straight figures below.
        [[fallthrough]];
    case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYLINETO: case EMR_POLYGON16: case EMR_POLYLINE16:
    case EMR_POLYLINETO16: {
        // The 16-bit point types are all numbered from EMR_POLYBEZIER16 up and the 32-bit ones
        // below it, so one comparison tells them apart.
        const bool sixteen = type >= EMR_POLYBEZIER16;
        if (d.Kind == TDrawKind::None)
            d.Kind = TDrawKind::Shape;
        AddPoints(d, r, 24, sixteen);
        d.Stroked = true;
        // The "to" records and poly-draw start at the current position and leave it at their last
        // point.
        d.FromPosition = d.MovesPosition = type == EMR_POLYBEZIERTO || type == EMR_POLYLINETO ||
                                           type == EMR_POLYBEZIERTO16 || type == EMR_POLYLINETO16 ||
                                           type == EMR_POLYDRAW || type == EMR_POLYDRAW16;
        break;
    }
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
        d.Kind = TDrawKind::Shape;
        d.Stroked = true;
        AddPolyPoints(d, r, type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16);
        break;
    case EMR_LINETO:
        d.Kind = TDrawKind::Shape;
        d.Stroked = d.FromPosition = d.MovesPosition = true;
        d.End = POINT{r.I32(8), r.I32(12)};
        d.Box.Add(d.End.x, d.End.y);
        break;
    case EMR_RECTANGLE:
        d.Kind = TDrawKind::Shape;
        d.Stroked = true;
        AddRect(d, r, 8);
        break;
    case EMR_ELLIPSE: case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO:
        d.Kind = TDrawKind::Curve;
        d.Stroked = true;
        d.FromPosition = type == EMR_ARCTO;
        AddRect(d, r, 8);
        break;
    case EMR_ANGLEARC: {
        // The radius is read unsigned, so the box always runs from centre minus radius to centre
        // plus radius.
        const double x = r.I32(8), y = r.I32(12), radius = r.U32(16);
        d.Kind = TDrawKind::Curve;
        d.Stroked = d.FromPosition = true;
        d.Box.Add(x - radius, y - radius);
        d.Box.Add(x + radius, y + radius);
        break;
    }
    case EMR_SETPIXELV: case EMR_EXTFLOODFILL:
        d.Kind = TDrawKind::Shape;
        d.Box.Add(r.I32(8), r.I32(12));
        break;
    case EMR_FILLPATH: case EMR_STROKEPATH: case EMR_STROKEANDFILLPATH: case EMR_WIDENPATH:
        // The path's own figures were weighed as they were added; the pen is what is left.
        d.Kind = TDrawKind::Shape;
        // Filling uses no pen; stroking, stroking and filling, and widening all use it.
        d.Stroked = type != EMR_FILLPATH;
        break;
    case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN:
        d.Kind = TDrawKind::Shape;
        // The region data offsets are the same as those the record check uses.
        AddRegion(d, r, type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28);
        break;
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
        d.Kind = TDrawKind::Shape;
        // The destination origin is at 24 and its size at 32 for all these blits.
        AddSizedRect(d, r, 24, 32);
        break;
    case EMR_STRETCHDIBITS:
        d.Kind = TDrawKind::Shape;
        // The destination size of STRETCHDIBITS is at 72.
        AddSizedRect(d, r, 24, 72);
        break;
    case EMR_SETDIBITSTODEVICE:
        d.Kind = TDrawKind::Shape;
        AddSizedRect(d, r, 24, 40);
        break;
    case EMR_PLGBLT:
        d.Kind = TDrawKind::Shape;
        // Three points of the parallelogram, at 24, 32 and 40.
        for (uint64_t at = 24; at < 48; at += 8)
            d.Box.Add(r.I32(at), r.I32(at + 4));
        break;
    case EMR_GRADIENTFILL:
        d.Kind = TDrawKind::Shape;
        // Vertices are 16 bytes apart with x and y first; colour fields are not read.
        for (uint64_t i = 0, n = r.U32(24), at = 36; i < n && r.Holds(at, 8); ++i, at += 16)
            d.Box.Add(r.I32(at), r.I32(at + 4));
        break;
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        d.Kind = TDrawKind::Text;
        AddText(d, r, 36);
        break;
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW:
        d.Kind = TDrawKind::Text;
        for (uint64_t i = 0, n = r.U32(36); i < n && r.Holds(40 + 40 * i, 40); ++i)
            AddText(d, r, 40 + 40 * i);
        break;
    case EmrSmallTextOut:
        d.Kind = TDrawKind::Text;
        d.Box.Add(r.I32(8), r.I32(12));
        if (!(r.U32(20) & SmallTextNoRect))
            AddRect(d, r, 36);
        // The character count from 16, paid for in TextFits.
        d.Characters = r.U32(16);
        break;
    default:
        break;
    }
    return d;
}

// Logical to device coordinates of the device context as the playback has set it up: world
// transform, then the window-to-viewport mapping.
class TDeviceMapping {
public:
    explicit TDeviceMapping(HDC dc)
    {
        // Valid only when every query succeeds and both window extents are nonzero, since Map and
        // Scale divide by them.
        FValid = GetWorldTransform(dc, &FWorld) && GetWindowOrgEx(dc, &FWindowOrg) && GetWindowExtEx(dc, &FWindowExt) &&
                 GetViewportOrgEx(dc, &FViewportOrg) && GetViewportExtEx(dc, &FViewportExt) && FWindowExt.cx != 0 &&
                 FWindowExt.cy != 0;
    }
    bool Valid() const { return FValid; }
    void Map(double x, double y, double& dx, double& dy) const
    {
        const double wx = FWorld.eM11 * x + FWorld.eM21 * y + FWorld.eDx;
        const double wy = FWorld.eM12 * x + FWorld.eM22 * y + FWorld.eDy;
        // For example window origin 0 and extent 1000 with viewport origin 0 and extent 100 map x
        // = 500 to 50.
        dx = FViewportOrg.x + (wx - FWindowOrg.x) * FViewportExt.cx / FWindowExt.cx;
        dy = FViewportOrg.y + (wy - FWindowOrg.y) * FViewportExt.cy / FWindowExt.cy;
    }
    // How long a logical length becomes on the device, along its longest direction.
    double Scale() const
    {
        // The longer of the two mapped unit vectors: under the identity world transform with
        // viewport 100 over window 1000, the scale is 0.1.
        const double sx = double(FViewportExt.cx) / FWindowExt.cx, sy = double(FViewportExt.cy) / FWindowExt.cy;
        const double a = FWorld.eM11 * sx, b = FWorld.eM12 * sy, c = FWorld.eM21 * sx, d = FWorld.eM22 * sy;
        return std::max(std::hypot(a, b), std::hypot(c, d));
    }

private:
    bool FValid = false;
    XFORM FWorld = {};
    POINT FWindowOrg = {}, FViewportOrg = {};
    SIZE FWindowExt = {}, FViewportExt = {};
};

// The current pen's width in logical units (0 for a cosmetic pen).
double PenWidth(HDC dc)
{
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    if (!pen)
        return 0;
    // A plain pen's width is in its LOGPEN; extended pens need their variable-size record.
    if (GetObjectType(pen) == OBJ_PEN) {
        // GDI draws a negative width as its magnitude; the most negative one has none in 32 bits
        // and is the widest of all.
        LOGPEN logical = {};
        return GetObjectA(pen, sizeof(logical), &logical) ? std::abs(double(logical.lopnWidth.x)) : 0;
    }
    // Asking with no buffer gives the size of the extended pen's record.
    const int bytes = GetObjectA(pen, 0, nullptr);
    if (bytes <= 0)
        return 0;
    // The buffer is at least one EXTLOGPEN, so its fields can be read whatever size is reported.
    std::vector<uint8_t> buffer(std::max(size_t(bytes), sizeof(EXTLOGPEN)));
    auto* extended = reinterpret_cast<EXTLOGPEN*>(buffer.data());
    // Cosmetic extended pens count as width 0.
    if (!GetObjectA(pen, bytes, extended) || (extended->elpPenStyle & PS_TYPE_MASK) != PS_GEOMETRIC)
        return 0;
    return extended->elpWidth;
}

// The current font's glyph size in logical units.
double FontSize(HDC dc)
{
    LOGFONTW font = {};
    HGDIOBJ handle = GetCurrentObject(dc, OBJ_FONT);
    if (!handle || !GetObjectW(handle, sizeof(font), &font))
        return 0;
    // The larger of height and width magnitudes; a font that cannot be read counts as 0 and is
    // never paid for.
    return std::max(std::abs(double(font.lfHeight)), std::abs(double(font.lfWidth)));
}

// Glyphs and curves are paid per device pixel: small ones cost too little to count.
constexpr double CountedCurve = 256;
constexpr double CountedGlyph = 1024;
constexpr double MaxGlyph = 4096;

class TBoundedPlayback {
public:
    // Curved outlines cost GDI about half a microsecond per device pixel of their extent: the budget
    // keeps a playback within a fraction of a second, and grows with the picture drawn.
    explicit TBoundedPlayback(const RECT& rect)
        : FBudget(double(1 << 19) + 8.0 * (std::abs(double(rect.right) - rect.left) + std::abs(double(rect.bottom) - rect.top)))
    {
    }

    // Whether the record may be played; a drawing left out still moves the current position.
    bool Admit(HDC dc, const ENHMETARECORD* record)
    {
        // The view spans the record's stated size, so the description reads nothing past it.
        const TRecordView r(reinterpret_cast<const uint8_t*>(record), record->nSize);
        // Path state is followed before the description, as path brackets draw nothing and are
        // always played.
        if (record->iType == EMR_BEGINPATH)
            FInPath = true;
        else if (record->iType == EMR_ENDPATH || record->iType == EMR_ABORTPATH)
            FInPath = false;
        const TDrawing drawing = DescribeDrawing(r, record->iType);
        // Records that draw nothing (state, objects, transforms) are always played.
        if (drawing.Kind == TDrawKind::None)
            return true;
        if (Fits(dc, drawing))
            return true;
        // A skipped drawing still moves the current position, so the following "to" records start
        // where they would have.
        if (drawing.MovesPosition)
            MoveToEx(dc, drawing.End.x, drawing.End.y, nullptr);
        return false;
    }

private:
    bool Fits(HDC dc, TDrawing drawing)
    {
        // The mapping is read anew for every record, as the records played before this one may
        // change it.
        const TDeviceMapping mapping(dc);
        // Without a usable mapping the extent cannot be weighed, and the drawing is skipped.
        if (!mapping.Valid())
            return false;
        const double scale = mapping.Scale();
        // A drawing that starts at the current position also reaches it, so the box includes it.
        if (drawing.FromPosition) {
            POINT position = {};
            GetCurrentPositionEx(dc, &position);
            drawing.Box.Add(position.x, position.y);
        }
        // A wide pen's joins and ends are drawn as curves are, per pixel of its width.
        const double pen = drawing.Stroked ? PenWidth(dc) * scale : 0;
        // Inside a path every figure is weighed as a curve.
        const bool curved = drawing.Kind == TDrawKind::Curve || FInPath;
        const double reach = curved ? MetafileCurveReach : MetafileShapeReach;
        // Negated, so a NaN pen width is refused too.
        if (!(pen <= MetafileCurveReach))
            return false;
        double width = pen;
        double height = pen;
        // A drawing with no box, such as a path fill, is weighed by its pen alone.
        if (!drawing.Box.Empty && !BoxFits(mapping, drawing.Box, pen / 2, reach, width, height))
            return false;
        // Text pays by glyphs, not by its box.
        if (drawing.Kind == TDrawKind::Text)
            return TextFits(dc, scale, drawing.Characters);
        // Curves cost their larger device extent, and a pen of at least CountedCurve adds its
        // width. A curve of 300 by 100 device units with a 2-unit pen costs 300; a straight shape
        // with a 10-unit pen costs 0 and is played free.
        const double work = (curved ? std::max(width, height) : 0) + (pen >= CountedCurve ? pen : 0);
        return work < CountedCurve || Spend(work);
    }

    bool BoxFits(const TDeviceMapping& mapping, const TLogicalBox& box, double margin, double reach, double& width,
                 double& height) const
    {
        double left = 0, top = 0, right = 0, bottom = 0;
        bool first = true;
        for (double x : {box.Left, box.Right})
            for (double y : {box.Top, box.Bottom}) {
                double dx, dy;
                mapping.Map(x, y, dx, dy);
                left = first ? dx : std::min(left, dx);
                right = first ? dx : std::max(right, dx);
                top = first ? dy : std::min(top, dy);
                bottom = first ? dy : std::max(bottom, dy);
                first = false;
            }
        left -= margin;
        top -= margin;
        right += margin;
        bottom += margin;
        // Each edge, widened by half the pen on every side, must lie within plus or minus reach; a
        // NaN edge fails.
        if (!(left >= -reach && right <= reach && top >= -reach && bottom <= reach))
            return false;
        width = right - left;
        height = bottom - top;
        return true;
    }

    bool TextFits(HDC dc, double scale, uint64_t characters)
    {
        const double glyph = FontSize(dc) * scale;
        // Glyphs larger than MaxGlyph device units are refused outright, as is a NaN size.
        if (!(glyph <= MaxGlyph))
            return false;
        // Small glyphs are played free.
        if (glyph < CountedGlyph)
            return true;
        // Ten characters at 1024 units cost 10 * 1024 * 1024 / 64 = 163840.
        return Spend(double(characters) * glyph * glyph / 64);
    }

    bool Spend(double work)
    {
        // Work that would overrun the budget is refused and not counted, so later smaller drawings
        // may still fit.
        if (FSpent + work > FBudget)
            return false;
        FSpent += work;
        return true;
    }

    // Fixed at construction from the target rectangle's size.
    double FBudget;
    double FSpent = 0;
    bool FInPath = false;
};

struct TPlayContext {
    TBoundedPlayback* Playback;
    // Set when the callback caught an exception, so the playback reports failure.
    bool Failed = false;
};

// Called by GDI for every record: nothing may leave it but its answer.
int CALLBACK PlayBoundedRecord(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM data) noexcept
{
    // The context comes through the enumeration's data argument.
    auto* context = reinterpret_cast<TPlayContext*>(data);
    try {
        // Refused records are skipped, but the enumeration goes on: the callback returns 1 either
        // way.
        if (context->Playback->Admit(dc, record))
            PlayEnhMetaFileRecord(dc, table, record, UINT(handles));
        return 1;
    } catch (...) {
        // Returning 0 stops the enumeration; Failed marks the playback as failed.
        context->Failed = true;
        return 0;
    }
}

} // namespace

bool PlayEnhMetafileBounded(HDC dc, HENHMETAFILE metafile, const RECT& rect)
{
    TBoundedPlayback playback(rect);
    TPlayContext context{&playback};
    // The rectangle is where GDI places the picture; the budget grows with its size.
    const BOOL played = EnumEnhMetaFile(dc, metafile, &PlayBoundedRecord, &context, &rect);
    // Fails when GDI reports failure or the callback caught an exception; skipped records alone do
    // not make it fail.
    return played && !context.Failed;
}
