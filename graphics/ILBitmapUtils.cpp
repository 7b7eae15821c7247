/*
 * Wraps imaging-library bitmaps held behind the IILBitmap interface. GetILBitmap exposes the
 * library record that the paint and copy calls take, and CopyILBitmapToDib and LoadThumbnail fill
 * a bitmap from a library record or from a file. The error helpers turn library results into
 * HRESULTs and short user text. Interface calls go through OleCheck, while the paint, copy and
 * thumbnail results are handed back to the caller unchanged.
 */
#include "graphics/ILBitmapUtils.h"

#include "graphics/ILHandles.h"
#include "platform/ComObj.h"

// The tests run in order, so success is matched before the literal codes. In the range branch, -5
// gives 511 + 5 = 516 = 0x204 and so 0x80040204, and -999 gives 0x800405E6; every code in the
// range stays within the low 16 bits.
HRESULT ILErrorToHResult(int32_t code)
{
    if (code == IL_SUCCESS)
        return S_OK;
    if (code == 0)
        return E_FAIL;
    if (code == 2)
        return E_ABORT;
    if (code >= -999 && code <= -1)
        return static_cast<HRESULT>(0x80040000u | static_cast<uint32_t>(511 - code));
    return E_UNEXPECTED;
}

std::string ILErrorText(int32_t code)
{
    // A code without a case, success included, falls to the default wording with its number
    // appended.
    switch (code) {
    case IL_ERROR_NO_MEMORY:
        return "not enough memory";
    case IL_ERROR_NO_BITMAP:
        return "there is no picture";
    case IL_ERROR_FILE_WRITE:
        return "the file cannot be written";
    case IL_ERROR_FILE_READ:
        return "the file cannot be read";
    case IL_ERROR_FILE_FORMAT:
        return "the picture's format is unknown or its data is damaged";
    case IL_ERROR_FILENOTFOUND:
        return "the file is not found";
    case IL_ERROR_FEATURE_NOT_SUPPORTED:
        return "this kind of picture is not supported";
    case IL_ERROR_CLIPBOARD:
        return "the clipboard holds no picture or cannot be opened";
    case IL_ERROR_INV_FILENAME:
        return "the file name is not valid";
    case IL_ERROR_FILE_OPEN:
        return "the file cannot be created";
    case IL_ERROR_INV_PARAMETER:
        return "the picture cannot be held";
    case IL_FAILURE:
        return "the operation failed";
    default:
        return "unexpected failure " + std::to_string(code);
    }
}

TILBitmapHandle* GetILBitmap(IILBitmap* bitmap)
{
    TILBitmapHandle* handle = nullptr;
    // A failing interface result raises through OleCheck instead of coming back as a null handle.
    OleCheck(bitmap->GetBitmapHandle(&handle));
    return handle;
}

int32_t CopyILBitmapToDib(IILBitmap* dest, TILBitmapHandle& source)
{
    // Turning comes before SetFormat, so a failed turn returns with Dest untouched; Source stays
    // turned in place after any later step.
    if (source.ViewPerspective != IL_BOTTOM_UP) {
        int32_t turned = IL_ChangeBitmapViewPerspective(nullptr, &source, IL_BOTTOM_UP);
        if (turned != IL_SUCCESS)
            return turned;
    }
    // Dest takes Source's width, height and depth before the pixel copy so that the target
    // matches. The resolution is set after the copy, whatever the copy returned.
    OleCheck(dest->SetFormat(source.Width, source.Height, source.BitsPerPixel, 0));
    int32_t result = IL_CopyBitmapData(GetILBitmap(dest), &source);
    OleCheck(dest->SetResolution(POINT{source.XResolution, source.YResolution}));
    return result;
}

int32_t DrawBitmap(HDC dc, const RECT& destRect, IILBitmap* bitmap)
{
    if (!bitmap)
        return IL_ERROR_INV_PARAMETER;
    // The null source and clip arguments let the library paint the whole bitmap stretched to
    // destRect.
    return IL_PaintDC(dc, GetILBitmap(bitmap), nullptr, nullptr, &destRect, nullptr, SRCCOPY);
}

int32_t DrawBitmapAt(HDC dc, POINT topLeft, IILBitmap* bitmap)
{
    if (!bitmap)
        return IL_ERROR_INV_PARAMETER;
    LONG width = 0, height = 0;
    // The bitmap's own pixel size becomes the destination size, so no stretching happens.
    OleCheck(bitmap->GetSize(&width, &height));
    RECT destRect{topLeft.x, topLeft.y, topLeft.x + width, topLeft.y + height};
    return DrawBitmap(dc, destRect, bitmap);
}

int32_t LoadThumbnail(IILBitmap* dest, const std::string& fileName, COLORREF background, TILFileInfo* info)
{
    TILBitmapGuard thumbnail;
    // The record is reset first so that fields the library does not set stay zero; the result of
    // IL_FileInfo is not checked, so the thumbnail is tried either way.
    if (info) {
        *info = TILFileInfo{};
        IL_FileInfo(fileName.c_str(), info, 0, 0);
    }
    LONG width = 0, height = 0;
    WORD bitCount = 0;
    // Dest's current size and bit count shape the thumbnail the library is asked for.
    OleCheck(dest->GetSize(&width, &height));
    OleCheck(dest->GetBitCount(&bitCount));
    TILThumbOptions options{width, height, bitCount, 6, 1, 1, background, 0, 0};
    int32_t result = IL_CreateThumbnailFromFile(fileName.c_str(), &thumbnail.Get(), &options, nullptr, nullptr,
                                                nullptr, nullptr);
    // Returning here, before CopyILBitmapToDib, is what leaves Dest as it was on failure.
    if (result != IL_SUCCESS)
        return result;
    return CopyILBitmapToDib(dest, thumbnail.Get());
}
