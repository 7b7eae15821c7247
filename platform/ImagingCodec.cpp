#include "platform/ImagingCodec.h"

#include "platform/ImagingLib.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace ImagingCodec {

namespace {

std::atomic<uint64_t> g_PictureMemoryCeiling{0};

// Up to this many bytes a picture is simply allocated: asking the system what is left would cost
// more than decoding a small picture, and an allocation that fails is reported the same way.
constexpr uint64_t UncheckedBytes = uint64_t(16) << 20;

// What the system can still commit, and never more than half the machine's memory.
uint64_t SystemBound()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return std::min<uint64_t>({status.ullAvailVirtual, status.ullAvailPageFile, status.ullTotalPhys / 2});
}

#if !defined(_WIN64)
// Whether runs of free addresses of these sizes can be had at once, each one whole: they are
// reserved, never committed, and given back. What the system tells of its free regions cannot
// stand in for this: Wine shows most of a 32-bit process's addresses as taken, and grants them.
bool CanReserve(std::initializer_list<uint64_t> blocks)
{
    std::vector<void*> reserved;
    bool all = true;
    for (uint64_t bytes : blocks) {
        void* block = bytes > 0 && bytes < SIZE_MAX ? VirtualAlloc(nullptr, SIZE_T(bytes), MEM_RESERVE, PAGE_NOACCESS) : nullptr;
        if (bytes > 0 && !block) {
            all = false;
            break;
        }
        if (block)
            reserved.push_back(block);
    }
    for (void* block : reserved)
        VirtualFree(block, 0, MEM_RELEASE);
    return all;
}
#endif

} // namespace

uint64_t SetPictureMemoryCeiling(uint64_t bytes)
{
    return g_PictureMemoryCeiling.exchange(bytes);
}

int32_t CheckBlocksFit(std::initializer_list<uint64_t> blocks)
{
    uint64_t total = 0;
    for (uint64_t bytes : blocks)
        total += bytes;
    if (uint64_t ceiling = g_PictureMemoryCeiling.load(); ceiling && total > ceiling)
        return IL_ERROR_NO_MEMORY;
    if (total <= UncheckedBytes)
        return IL_SUCCESS;
    if (total > SystemBound())
        return IL_ERROR_NO_MEMORY;
#if !defined(_WIN64)
    if (!CanReserve(blocks))
        return IL_ERROR_NO_MEMORY;
#endif
    return IL_SUCCESS;
}

int32_t CheckDecodedFits(int64_t width, int64_t height, uint32_t bytesPerPixel)
{
    if (int32_t check = CheckImageSize(width, height); check != IL_SUCCESS)
        return check;
    return CheckBlocksFit({uint64_t(width) * uint64_t(height) * bytesPerPixel});
}

bool CodedSizeJustified(uint64_t pixels, uint64_t codedBytes)
{
    constexpr uint64_t AlwaysJustified = uint64_t(1) << 22;
    constexpr uint64_t PixelsPerByte = 256;
    return pixels <= std::max(AlwaysJustified, codedBytes * PixelsPerByte);
}

uint64_t InflatedSizeBound(uint64_t compressedBytes)
{
    return compressedBytes * 1032 + 258;
}

bool InflatedSizeJustified(uint64_t rawBytes, uint64_t compressedBytes)
{
    return rawBytes <= InflatedSizeBound(compressedBytes);
}

int32_t CheckImageSize(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return IL_ERROR_FILE_FORMAT;
    if (width > MaxSide || height > MaxSide || uint64_t(width) * uint64_t(height) > MaxPixels)
        return IL_ERROR_NO_MEMORY;
    return IL_SUCCESS;
}

uint32_t AlignedStride(int64_t width, int32_t bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    uint64_t bits = uint64_t(width) * uint64_t(bitsPerPixel);
    uint64_t stride = ((bits + 31) / 32) * 4;
    return stride > 0x7FFFFFFFu ? 0 : uint32_t(stride);
}

TMaskChannel::TMaskChannel(uint32_t mask) : Mask(mask)
{
    if (!mask)
        return;
    while (!((mask >> Shift) & 1))
        ++Shift;
    Max = mask >> Shift;
    // A channel wider than 24 bits keeps its top 24, so that scaling it stays within 32 bits.
    while (Max > 0xFFFFFFu) {
        ++Shift;
        Max >>= 1;
    }
}

int32_t MetreToInch(uint32_t pixelsPerMetre)
{
    if (pixelsPerMetre == 0)
        return 0;
    return int32_t((uint64_t(pixelsPerMetre) * 254 + 5000) / 10000);
}

uint32_t InchToMetre(int32_t dotsPerInch)
{
    if (dotsPerInch <= 0)
        return 0;
    return uint32_t((uint64_t(dotsPerInch) * 10000 + 127) / 254);
}

} // namespace ImagingCodec

#include <algorithm>
#include <vector>

namespace ImagingCodec {

namespace {

// Span boundaries: destination i covers source [edges[i], edges[i+1]), never empty.
std::vector<int32_t> SpanEdges(int32_t sourceLength, int32_t destLength)
{
    std::vector<int32_t> edges(size_t(destLength) + 1);
    for (int32_t i = 0; i <= destLength; ++i)
        edges[i] = int32_t(int64_t(i) * sourceLength / destLength);
    for (int32_t i = 0; i < destLength; ++i) {
        if (edges[i + 1] <= edges[i])
            edges[i + 1] = edges[i] + 1;
        if (edges[i + 1] > sourceLength) {
            edges[i + 1] = sourceLength;
            edges[i] = sourceLength - 1;
        }
    }
    return edges;
}

template <int SrcBytes>
void AccumulateRow(const uint8_t* row, const int32_t* edges, int32_t dw, uint32_t* acc)
{
    for (int32_t i = 0; i < dw; ++i, acc += 3) {
        uint32_t b = 0, g = 0, r = 0;
        const uint8_t* p = row + edges[i] * SrcBytes;
        const uint8_t* end = row + edges[i + 1] * SrcBytes;
        for (; p < end; p += SrcBytes) {
            b += p[0];
            g += p[1];
            r += p[2];
        }
        acc[0] += b;
        acc[1] += g;
        acc[2] += r;
    }
}

} // namespace

void BoxResample(const uint8_t* src, int32_t srcStride, int32_t srcBytes, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                 uint8_t* dst, int32_t dstStride, int32_t dstBytes, int32_t dw, int32_t dh)
{
    BoxResampleRows([&](int32_t r) { return src + int64_t(sy + r) * srcStride + int64_t(sx) * srcBytes; }, srcBytes, sw,
                    sh, dst, dstStride, dstBytes, dw, dh);
}

void BoxResampleRows(const TSourceRow& sourceRow, int32_t srcBytes, int32_t sw, int32_t sh, uint8_t* dst, int32_t dstStride,
                     int32_t dstBytes, int32_t dw, int32_t dh)
{
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    std::vector<int32_t> xEdges = SpanEdges(sw, dw);
    std::vector<int32_t> yEdges = SpanEdges(sh, dh);
    std::vector<uint32_t> acc(static_cast<size_t>(dw) * 3);
    std::vector<uint64_t> inverse(static_cast<size_t>(dw));
    // Sums stay below 2^32 while no destination pixel covers more than 2^24 source pixels; beyond
    // that (a huge picture into a tiny box) only every rowStep-th source row is summed.
    int32_t maxSpanX = 0, maxSpanY = 0;
    for (int32_t i = 0; i < dw; ++i)
        maxSpanX = std::max(maxSpanX, xEdges[i + 1] - xEdges[i]);
    for (int32_t j = 0; j < dh; ++j)
        maxSpanY = std::max(maxSpanY, yEdges[j + 1] - yEdges[j]);
    const int64_t limit = int64_t(1) << 24;
    const int32_t rowStep = int32_t((int64_t(maxSpanX) * maxSpanY + limit - 1) / limit);
    for (int32_t j = 0; j < dh; ++j) {
        std::fill(acc.begin(), acc.end(), 0u);
        uint32_t rows = 0;
        for (int32_t r = yEdges[j]; r < yEdges[j + 1]; r += rowStep, ++rows) {
            const uint8_t* row = sourceRow(r);
            if (srcBytes == 4)
                AccumulateRow<4>(row, xEdges.data(), dw, acc.data());
            else
                AccumulateRow<3>(row, xEdges.data(), dw, acc.data());
        }
        for (int32_t i = 0; i < dw; ++i)
            inverse[i] = (uint64_t(1) << 32) / (uint64_t(xEdges[i + 1] - xEdges[i]) * rows);
        uint8_t* out = dst + int64_t(j) * dstStride;
        for (int32_t i = 0; i < dw; ++i, out += dstBytes) {
            const uint32_t* a = &acc[size_t(i) * 3];
            uint64_t inv = inverse[i];
            for (int c = 0; c < 3; ++c) {
                uint64_t v = (uint64_t(a[c]) * inv + (uint64_t(1) << 31)) >> 32;
                out[c] = uint8_t(v > 255 ? 255 : v);
            }
            if (dstBytes == 4)
                out[3] = 255;
        }
    }
}

} // namespace ImagingCodec
