/*
 * Implements the stream classes declared in Streams.h on top of the Win32 file, handle and
 * resource calls and the C allocator. TStream's helpers (GetSize, ReadBuffer, WriteBuffer,
 * CopyFrom) work only through the virtual Read, Write and Seek that each derived class supplies.
 * Memory and string streams keep their own 64-bit position, which may lie beyond the end, and grow
 * on writes. TBufferedStream keeps one buffer that is either read-ahead or pending writes, as
 * FWriting says. Before the inner stream is seeked, read or sized, it brings the inner position
 * back to the logical one, by seeking back or by flushing.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/SysUtils.h"

SF_IMPLEMENT_ABSTRACT(TStream, TObject)
SF_IMPLEMENT_ABSTRACT(TBufferedStream, TStream)
SF_IMPLEMENT_ABSTRACT(THandleStream, TStream)
SF_IMPLEMENT_ABSTRACT(TFileStream, THandleStream)
SF_IMPLEMENT_ABSTRACT(TCustomMemoryStream, TStream)
SF_IMPLEMENT_CLASS(TMemoryStream, TCustomMemoryStream)
SF_IMPLEMENT_CLASS(TStringStream, TStream)
SF_IMPLEMENT_ABSTRACT(TResourceStream, TCustomMemoryStream)

namespace {

// A memory block lives in a 32-bit address space: its size must fit a signed 32-bit count.
constexpr int64_t MaxMemoryStreamSize = 0x7FFFFFFF;
// CopyFrom moves data in pieces of this size, and its buffer is never larger than the count, so a
// copy of 100 bytes allocates 100.
constexpr int32_t CopyBufferSize = 0x10000;

// Turns an origin and offset into an absolute position. A result beyond the size is allowed, but a
// negative one raises. Example: with size 100, soEnd with offset -10 gives 90; soCurrent at 5 with
// offset -8 gives -3 and raises.
int64_t ResolveSeek(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size)
{
    int64_t base = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = position; break;
    case TSeekOrigin::soEnd: base = size; break;
    }
    int64_t target = base + offset;
    if (target < 0)
        throw EStreamError("Invalid stream position " + std::to_string(target));
    return target;
}

// Bits 4 to 7 of the mode pick the sharing. fmShareDenyWrite (2) lets others read, fmShareDenyRead
// (3) lets them write and fmShareDenyNone (4) lets them do both. Exclusive and compat (1 and 0)
// and any other value share nothing.
DWORD ShareModeOf(uint16_t mode)
{
    switch ((mode & 0xF0) >> 4) {
    case 2: return FILE_SHARE_READ;
    case 3: return FILE_SHARE_WRITE;
    case 4: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;
    }
}

// A string stream's new size, or the library's out-of-memory error when the process cannot give it
// (a copy of a picture of hundreds of megabytes in a 32-bit process): the string stays as it was.
void ResizeString(std::string& data, int64_t size)
{
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory while expanding string stream");
    }
}

}  // namespace

// TStream

int64_t TStream::GetSize()
{
    // Finds the size by seeking to the end and then back to the saved absolute position, which
    // costs three seeks.
    int64_t position = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    // ClassName names the runtime class, so the message says which stream refused.
    throw EStreamError("The size of a " + ClassName() + " cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int32_t count)
{
    // The whole count must come from a single Read call, so a stream that delivers less per call
    // raises here. A count of 0 never calls Read.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count)
{
    // A file on a full disk takes what fits and says why only when it is asked for the rest.
    const char* rest = static_cast<const char*>(buffer);
    while (count != 0) {
        int32_t done = Write(rest, count);
        // A call that writes nothing raises instead of looping forever. Its own exception, if
        // Write raised one, has already left by then.
        if (done <= 0)
            throw EWriteError("Stream write error");
        rest += done;
        count -= done;
    }
}

int64_t TStream::CopyFrom(TStream* source, int64_t count)
{
    if (count < 0)
        throw EStreamError("Invalid byte count " + std::to_string(count) + " to copy");
    // With count 0 the whole source is copied from its start, so the source's position moves to 0
    // first.
    if (count == 0) {
        source->SetPosition(0);
        count = source->GetSize();
    }
    // Example: a count of 200000 gives a buffer of 65536 bytes and pieces of 65536, 65536, 65536
    // and 3392.
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(count, CopyBufferSize)));
    int64_t copied = 0;
    while (copied < count) {
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count - copied, CopyBufferSize));
        // Raises EReadError when the source ends before count bytes have arrived, after the
        // earlier pieces were already written.
        source->ReadBuffer(buffer.data(), chunk);
        WriteBuffer(buffer.data(), chunk);
        copied += chunk;
    }
    return copied;
}

// THandleStream

int32_t THandleStream::Read(void* buffer, int32_t count)
{
    // A non-positive count returns 0 without a system call.
    if (count <= 0)
        return 0;
    DWORD done = 0;
    // At end of file ReadFile succeeds with done 0, which is the 0 that the TStream contract
    // expects at the end.
    if (!ReadFile(FHandle, buffer, static_cast<DWORD>(count), &done, nullptr))
        throw EReadError("Stream read error. " + SysErrorMessage(GetLastError()));
    return static_cast<int32_t>(done);
}

int32_t THandleStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    DWORD done = 0;
    if (!WriteFile(FHandle, buffer, static_cast<DWORD>(count), &done, nullptr))
        throw EWriteError("Stream write error. " + SysErrorMessage(GetLastError()));
    return static_cast<int32_t>(done);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Indexed by the TSeekOrigin value, so the order soBeginning, soCurrent, soEnd must match
    // FILE_BEGIN, FILE_CURRENT, FILE_END.
    static const DWORD methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    result.QuadPart = 0;
    if (!SetFilePointerEx(FHandle, distance, &result, methods[static_cast<int>(origin)]))
        throw EStreamError("Stream seek error. " + SysErrorMessage(GetLastError()));
    return result.QuadPart;
}

void THandleStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError("Invalid stream size " + std::to_string(newSize));
    // SetEndOfFile cuts or extends the file at the file pointer, so the pointer moves to newSize
    // first. It then returns to the old position, clamped to the new end: at 500, SetSize(200)
    // leaves it at 200.
    int64_t position = GetPosition();
    SetPosition(newSize);
    if (!SetEndOfFile(FHandle))
        throw EStreamError("Cannot change the size of the stream. " + SysErrorMessage(GetLastError()));
    SetPosition(std::min(position, newSize));
}

// TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : THandleStream(INVALID_HANDLE_VALUE), FFileName(fileName)
{
    // All of fmCreate's bits must be set, so 0xFFFF creates too. CREATE_ALWAYS empties an existing
    // file, and the access is always read and write, whatever the low bits say.
    if ((mode & fmCreate) == fmCreate) {
        FHandle = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, ShareModeOf(mode), nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE)
            throw EFCreateError("Cannot create file \"" + ExpandFileName(fileName) + "\". " + SysErrorMessage(GetLastError()));
        return;
    }
    static const DWORD access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    // The low two bits index access[]. Value 3 has no entry and is rejected before the indexing.
    if ((mode & 3) == 3)
        throw EFOpenError("Cannot open file \"" + ExpandFileName(fileName) + "\". Invalid file mode");
    FHandle = CreateFileA(fileName.c_str(), access[mode & 3], ShareModeOf(mode), nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE)
        throw EFOpenError("Cannot open file \"" + ExpandFileName(fileName) + "\". " + SysErrorMessage(GetLastError()));
}

TFileStream::~TFileStream()
{
    if (FHandle != INVALID_HANDLE_VALUE)
        CloseHandle(FHandle);
}

// TCustomMemoryStream

void TCustomMemoryStream::SetPointer(void* memory, int64_t size)
{
    // Takes no ownership of the memory and leaves the position where it was.
    FMemory = static_cast<char*>(memory);
    FSize = size;
}

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count)
{
    // After a seek beyond the end the position can lie past FSize, and reading there gives 0.
    if (count <= 0 || FPosition >= FSize)
        return 0;
    // FSize - FPosition is positive here, and the minimum with count fits in 32 bits.
    int32_t done = static_cast<int32_t>(std::min<int64_t>(count, FSize - FPosition));
    std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(done));
    FPosition += done;
    return done;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    FPosition = ResolveSeek(offset, origin, FPosition, FSize);
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* stream)
{
    // Writes the whole block from offset 0, whatever the position, which stays unchanged. The
    // pieces are needed because WriteBuffer takes a 32-bit count.
    int64_t done = 0;
    while (done < FSize) {
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(FSize - done, MaxMemoryStreamSize));
        stream->WriteBuffer(FMemory + done, chunk);
        done += chunk;
    }
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName)
{
    // fmCreate empties an existing file. The file closes when the local stream goes out of scope,
    // even if writing raises.
    TFileStream file(fileName, fmCreate);
    SaveToStream(&file);
}

// TMemoryStream

TMemoryStream::~TMemoryStream()
{
    std::free(FMemory);
}

void TMemoryStream::Reserve(int64_t needed)
{
    // Example: with capacity 1000, asking for 1001 gives max(1001, 1500, 256) = 1500. From empty,
    // asking for 10 gives 256.
    if (needed <= FCapacity)
        return;
    if (needed > MaxMemoryStreamSize)
        throw EOutOfMemory("Out of memory while expanding memory stream");
    // Geometric growth keeps a long run of small writes linear in time.
    int64_t capacity = std::max<int64_t>({needed, FCapacity + FCapacity / 2, 256});
    capacity = std::min(capacity, MaxMemoryStreamSize);
    // realloc keeps the old bytes. When it fails the old block stays as it was, and so do FMemory
    // and FCapacity.
    void* memory = std::realloc(FMemory, static_cast<size_t>(capacity));
    if (!memory)
        throw EOutOfMemory("Out of memory while expanding memory stream");
    FMemory = static_cast<char*>(memory);
    FCapacity = capacity;
}

void TMemoryStream::Grow(int64_t newSize)
{
    // Only called with newSize above FSize, so the memset length is positive.
    Reserve(newSize);
    // Bytes between the old end and the new one never hold stale memory.
    std::memset(FMemory + FSize, 0, static_cast<size_t>(newSize - FSize));
    FSize = newSize;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    int64_t end = FPosition + count;
    // A write past the end grows the stream first. Example: with size 10 and position 20, writing
    // 5 bytes gives size 25, and bytes 10 to 19 are zero.
    if (end > FSize)
        Grow(end);
    std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError("Invalid stream size " + std::to_string(newSize));
    // Shrinking keeps the capacity and the memory, and only Clear releases it.
    if (newSize > FSize)
        Grow(newSize);
    else
        FSize = newSize;
    if (FPosition > newSize)
        FPosition = newSize;
}

void TMemoryStream::Clear()
{
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    FSize = 0;
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream)
{
    // Reads the whole source from its start. The limit is checked before any memory is taken.
    stream->SetPosition(0);
    int64_t count = stream->GetSize();
    if (count > MaxMemoryStreamSize)
        throw EOutOfMemory("Out of memory while expanding memory stream");
    SetSize(count);
    FPosition = 0;
    // With count 0 ReadBuffer reads nothing, so a null FMemory is never touched. A source that
    // yields fewer bytes than its size raises EReadError.
    stream->ReadBuffer(FMemory, static_cast<int32_t>(count));
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    // Others may read the file while it loads, but not write to it.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

// TStringStream

int32_t TStringStream::Read(void* buffer, int32_t count)
{
    int64_t size = GetSize();
    if (count <= 0 || FPosition >= size)
        return 0;
    int32_t done = static_cast<int32_t>(std::min<int64_t>(count, size - FPosition));
    std::memcpy(buffer, FDataString.data() + FPosition, static_cast<size_t>(done));
    FPosition += done;
    return done;
}

int32_t TStringStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    int64_t end = FPosition + count;
    // The limit is checked before the string changes, so an oversized write leaves the data
    // untouched.
    if (end > MaxMemoryStreamSize)
        throw EOutOfMemory("Out of memory while expanding string stream");
    // std::string::resize fills the new bytes with '\0', so a write past the end zero-fills the
    // gap, as TMemoryStream does.
    if (end > GetSize())
        ResizeString(FDataString, end);
    std::memcpy(FDataString.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin)
{
    FPosition = ResolveSeek(offset, origin, FPosition, GetSize());
    return FPosition;
}

void TStringStream::SetSize(int64_t newSize)
{
    if (newSize < 0 || newSize > MaxMemoryStreamSize)
        throw EStreamError("Invalid stream size " + std::to_string(newSize));
    ResizeString(FDataString, newSize);
    if (FPosition > newSize)
        FPosition = newSize;
}

std::string TStringStream::ReadString(int32_t count)
{
    int64_t size = GetSize();
    if (count <= 0 || FPosition >= size)
        return {};
    // Near the end fewer bytes come back than asked, and none at all past the end.
    int64_t len = std::min<int64_t>(count, size - FPosition);
    std::string result = FDataString.substr(static_cast<size_t>(FPosition), static_cast<size_t>(len));
    FPosition += len;
    return result;
}

void TStringStream::WriteString(const std::string& text)
{
    WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// TResourceStream

TResourceStream::TResourceStream(HINSTANCE instance, const std::string& resName, const char* resType)
{
    Initialize(instance, resName.c_str(), resType, resName);
}

TResourceStream::TResourceStream(HINSTANCE instance, int resId, const char* resType)
{
    // A numeric resource is shown as "#123" in messages, while the number itself goes to
    // FindResourceA through MAKEINTRESOURCEA.
    std::string displayName = std::to_string(resId);
    displayName.insert(displayName.begin(), '#');
    Initialize(instance, MAKEINTRESOURCEA(resId), resType, displayName);
}

void TResourceStream::Initialize(HINSTANCE instance, const char* name, const char* type, const std::string& displayName)
{
    // Find, load and lock must succeed in that order. The memory belongs to the module, and the
    // stream never frees it.
    HRSRC info = FindResourceA(instance, name, type);
    if (!info)
        throw EResNotFound("Resource " + displayName + " not found");
    HGLOBAL handle = LoadResource(instance, info);
    void* data = handle ? LockResource(handle) : nullptr;
    if (!data)
        throw EResNotFound("Resource " + displayName + " cannot be loaded. " + SysErrorMessage(GetLastError()));
    SetPointer(data, SizeofResource(instance, info));
}

int32_t TResourceStream::Write(const void*, int32_t)
{
    // Every write raises; reading and seeking come from TCustomMemoryStream.
    throw EStreamError("Can't write to a read-only resource stream");
}

// TBufferedStream

TBufferedStream::TBufferedStream(TStream* stream, int32_t bufferSize)
    : FStream(stream), FBuffer(static_cast<size_t>(std::max(bufferSize, 16))), FPosition(stream->GetPosition())
{
}

TBufferedStream::~TBufferedStream()
{
    // A destructor cannot report a failed write: whoever needs to know calls Flush first.
    try {
        Flush();
    } catch (...) {
    }
}

void TBufferedStream::Flush()
{
    if (!FWriting || FFill == 0)
        return;
    int32_t pending = FFill;
    // FFill is cleared before the write. If WriteBuffer raises, the pending bytes are dropped and
    // the destructor does not try them again.
    FFill = 0;
    FStream->WriteBuffer(FBuffer.data(), pending);
}

// Large transfers pass to the inner stream a buffer's size at a time: one read or write of tens of
// megabytes can fail for want of system resources (on network drives especially), while pieces
// of 1 MiB cost no more than one call.
int32_t TBufferedStream::ReadThrough(char* dest, int32_t count)
{
    const auto piece = static_cast<int32_t>(FBuffer.size());
    int32_t done = 0;
    while (done < count) {
        int32_t wanted = std::min(piece, count - done);
        int32_t n = FStream->Read(dest + done, wanted);
        // A short or empty read ends the loop as the end of the inner stream.
        if (n <= 0)
            break;
        done += n;
        if (n < wanted)
            break;
    }
    return done;
}

void TBufferedStream::WriteThrough(const char* source, int32_t count)
{
    const auto piece = static_cast<int32_t>(FBuffer.size());
    // Example: 3.5 MiB with a 1 MiB buffer goes in four calls of 1, 1, 1 and 0.5 MiB.
    for (int32_t done = 0; done < count;) {
        int32_t n = std::min(piece, count - done);
        FStream->WriteBuffer(source + done, n);
        done += n;
    }
}

void TBufferedStream::DropReadBuffer()
{
    if (FWriting || FOffset == FFill)
        return;
    // The inner stream is ahead of FPosition by the FFill - FOffset unread bytes. Seeking it back
    // makes the two agree.
    FStream->Seek(FPosition, TSeekOrigin::soBeginning);
    FOffset = FFill = 0;
}

int32_t TBufferedStream::Read(void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    if (FWriting) {
        // Pending writes reach the inner stream before it is read, so that reading starts at
        // FPosition.
        Flush();
        FWriting = false;
    }
    char* dest = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        if (FOffset == FFill) {
            // A large read goes straight to the caller's memory.
            if (count - done >= static_cast<int32_t>(FBuffer.size())) {
                // The buffer is emptied first, so that no stale read-ahead survives the direct
                // read. The loop ends after it, because ReadThrough already read until a short
                // read.
                FOffset = FFill = 0;
                int32_t n = ReadThrough(dest + done, count - done);
                done += n;
                FPosition += n;
                break;
            }
            FOffset = 0;
            FFill = FStream->Read(FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
            // An empty or failed fill means the end: the bytes gathered so far are returned.
            if (FFill <= 0) {
                FFill = 0;
                break;
            }
        }
        int32_t n = std::min(count - done, FFill - FOffset);
        memcpy(dest + done, FBuffer.data() + FOffset, static_cast<size_t>(n));
        FOffset += n;
        done += n;
        FPosition += n;
    }
    return done;
}

int32_t TBufferedStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    if (!FWriting) {
        // Unread read-ahead is given back by seeking the inner stream to FPosition, so that writes
        // land there.
        DropReadBuffer();
        FWriting = true;
        FFill = FOffset = 0;
    }
    // A write may extend the inner stream, so the size cached by reading is no longer valid.
    FSize = -1;
    const char* source = static_cast<const char*>(buffer);
    // Example with a 16-byte buffer holding 10: writing 8 flushes the 10 and buffers the 8, while
    // writing 20 flushes and then goes straight through.
    if (FFill + count > static_cast<int32_t>(FBuffer.size())) {
        Flush();
        if (count >= static_cast<int32_t>(FBuffer.size())) {
            WriteThrough(source, count);
            FPosition += count;
            return count;
        }
    }
    memcpy(FBuffer.data() + FFill, source, static_cast<size_t>(count));
    FFill += count;
    FPosition += count;
    return count;
}

int64_t TBufferedStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // GetPosition comes here and is answered without flushing or touching the inner stream.
    if (origin == TSeekOrigin::soCurrent && offset == 0)
        return FPosition;
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent)
        target = FPosition + offset;
    else if (origin == TSeekOrigin::soEnd)
        target = GetSize() + offset;
    if (!FWriting) {
        // Within the read-ahead the buffer stays.
        int64_t bufferStart = FPosition - FOffset;
        if (target >= bufferStart && target <= bufferStart + FFill) {
            FOffset = static_cast<int32_t>(target - bufferStart);
            FPosition = target;
            return FPosition;
        }
        // The inner seek below is absolute, so dropping the read-ahead needs no seek back of its
        // own.
        FOffset = FFill = 0;
    } else {
        // Pending bytes are written at their own place before the inner stream moves.
        Flush();
    }
    FPosition = FStream->Seek(target, TSeekOrigin::soBeginning);
    return FPosition;
}

int64_t TBufferedStream::GetSize()
{
    if (FWriting) {
        // In write mode the size is asked of the inner stream each time and not cached.
        Flush();
        return FStream->GetSize();
    }
    if (FSize < 0) {
        // The cached size is kept until a Write clears it. Before the inner stream is asked, its
        // position is brought back to the logical one.
        DropReadBuffer();
        FSize = FStream->GetSize();
    }
    return FSize;
}
