// What the imaging library's own readers share: the header a reader reports, the size limits every
// reader checks before it allocates, and bounds-checked little- and big-endian reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace ImagingCodec {

// No picture larger than this is decoded: 2^28 pixels, 1 GiB at 32 bits per pixel.
constexpr uint64_t MaxPixels = uint64_t(1) << 28;
constexpr int32_t MaxSide = 1 << 20;

struct TImageHeader {
    int32_t Format = 0;         // IL_FILE_ code
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t XResolution = 0;    // dots per inch, 0 when unknown
    int32_t YResolution = 0;
    int32_t FileBitsPerPixel = 0;
};

// IL_SUCCESS when a picture of this size may be allocated, else the error result for it.
int32_t CheckImageSize(int64_t width, int64_t height);

// Bytes of a row of width pixels at bitsPerPixel, aligned to four bytes; 0 when it does not fit 31 bits.
uint32_t AlignedStride(int64_t width, int32_t bitsPerPixel);

// A ceiling below what the system offers (0: none), as a host with less memory would give; returns
// the previous ceiling.
uint64_t SetPictureMemoryCeiling(uint64_t bytes);
// IL_SUCCESS when blocks of these sizes can all be had at once (in a 32-bit process each a run of
// addresses of its own), else IL_ERROR_NO_MEMORY. Checked before anything is allocated for a
// picture; a small picture is only held against the ceiling.
int32_t CheckBlocksFit(std::initializer_list<uint64_t> blocks);
// CheckBlocksFit for one block of width x height at bytesPerPixel, after CheckImageSize.
int32_t CheckDecodedFits(int64_t width, int64_t height, uint32_t bytesPerPixel);

// Whether codedBytes of run-length coding (runs of at most 255 pixels per two bytes, with rows and
// areas it may skip) can stand for a picture of pixels pixels. Small pictures always can; a large
// one needs codes in proportion.
bool CodedSizeJustified(uint64_t pixels, uint64_t codedBytes);
// The most bytes deflated data of compressedBytes can inflate to: one byte of deflate stands for at
// most 1032.
uint64_t InflatedSizeBound(uint64_t compressedBytes);
// Whether deflated data of compressedBytes can inflate to rawBytes.
bool InflatedSizeJustified(uint64_t rawBytes, uint64_t compressedBytes);

inline uint16_t ReadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline uint16_t ReadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t ReadBE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]); }

// One channel of a bit-field pixel (a 16- or 32-bit BMP or DIB with a mask per channel), scaled to
// 0..255. Any mask reads: a channel without one is 0, and the bits under a mask that is not
// contiguous read as a number up to the mask's own value.
struct TMaskChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    uint32_t Max = 0;   // the largest value read, 0 without a mask

    TMaskChannel() = default;
    explicit TMaskChannel(uint32_t mask);
    uint8_t Get(uint32_t pixel) const { return Max ? uint8_t(((pixel & Mask) >> Shift) * 255u / Max) : 0; }
};

// Dots per inch from pixels per metre, rounded; 0 stays unknown.
int32_t MetreToInch(uint32_t pixelsPerMetre);
// Pixels per metre for dots per inch, rounded.
uint32_t InchToMetre(int32_t dotsPerInch);

} // namespace ImagingCodec

namespace ImagingCodec {

// An area (box) filter: each destination pixel is the mean of the source pixels that fall into it,
// so reductions keep fine detail as grey instead of aliasing; an enlarged axis repeats pixels.
// Rows are taken in stored order: source rows sy .. sy+sh-1 become destination rows 0 .. dh-1.
// Pixels are 3 (BGR) or 4 (BGRX) bytes; a 4-byte destination gets 255 in its fourth byte.
void BoxResample(const uint8_t* src, int32_t srcStride, int32_t srcBytes, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                 uint8_t* dst, int32_t dstStride, int32_t dstBytes, int32_t dw, int32_t dh);
// The same with the source rows handed over one at a time: sourceRow(r) gives row r of the sw x sh
// source area, valid until the next call.
using TSourceRow = std::function<const uint8_t*(int32_t row)>;
void BoxResampleRows(const TSourceRow& sourceRow, int32_t srcBytes, int32_t sw, int32_t sh, uint8_t* dst, int32_t dstStride,
                     int32_t dstBytes, int32_t dw, int32_t dh);

} // namespace ImagingCodec
