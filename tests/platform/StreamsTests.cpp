/*
 * Tests the platform's stream classes: memory, string, file and resource streams, and the base
 * TStream logic through a stub subclass. A replacement global operator new checks each request
 * against a shared bound, and TMemoryBound sets and lifts that bound so a test can make a stream's
 * growth fail at will. TPositionOnlyStream keeps only numbers, so 64-bit positions and counts can
 * pass through the base-class code without gigabytes of memory. The tests check that short
 * transfers, bad seeks, failed opens and refused growth raise the library's own exception types,
 * and that messages name the file or the system's reason.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace {

// SIZE_MAX means no bound. The value is atomic because operator new reads it from any thread that
// allocates.
std::atomic<size_t> LargestGrantedBlock{SIZE_MAX};

}  // namespace

// Every block of the test program comes from here (and goes back by the standard delete, which
// frees it), so that a test can refuse large ones as a 32-bit process refuses a block of a
// gigabyte: at once and the same way in both builds.
void* operator new(std::size_t size)
{
    // A request of 0 bytes asks malloc for 1, so the caller still gets a distinct non-null block.
    // An oversized request and a failed malloc both end in bad_alloc; this function never returns
    // null.
    if (size <= LargestGrantedBlock.load())
        if (void* block = std::malloc(size ? size : 1))
            return block;
    throw std::bad_alloc();
}

namespace {

// While it lives, no block larger than the bound is granted.
class TMemoryBound {
public:
    // The destructor always restores SIZE_MAX, not the previous bound, so bounds do not nest.
    // Copies are deleted so a single scope lifts the bound exactly once.
    explicit TMemoryBound(size_t largest) { LargestGrantedBlock = largest; }
    ~TMemoryBound() { LargestGrantedBlock = SIZE_MAX; }
    TMemoryBound(const TMemoryBound&) = delete;
    TMemoryBound& operator=(const TMemoryBound&) = delete;
};

// int64_t keeps products such as 5 * GiB from overflowing int.
constexpr int64_t GiB = 1024LL * 1024 * 1024;

// Tracks a position and a size without storing anything: reads give zeros, writes are counted.
class TPositionOnlyStream : public TStream {
public:
    int64_t Size = 0;
    int64_t Position = 0;
    int64_t Written = 0;

    // Returns min(count, Size - Position), never below 0. With Size 100, Position 90 and count 20
    // it gives 10 zero bytes; a position past the size gives 0.
    int32_t Read(void* buffer, int32_t count) override
    {
        int32_t done = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, Size - Position)));
        std::memset(buffer, 0, static_cast<size_t>(done));
        Position += done;
        return done;
    }
    // The position always advances by count. Size grows only when the position passes it, like a
    // write past the end of a file.
    int32_t Write(const void*, int32_t count) override
    {
        Position += count;
        Written += count;
        Size = std::max(Size, Position);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        // No range check is made, so this stub accepts any position, negative ones included.
        int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? Position : Size;
        Position = base + offset;
        return Position;
    }
};

TEST(Streams, ShortTransfersRaise)
{
    TMemoryStream stream;
    stream.WriteBuffer("abcd", 4);
    stream.SetPosition(1);
    char buffer[8] = {};
    try {
        // Only 3 bytes lie after position 1, so asking for exactly 4 must raise rather than return
        // 3.
        stream.ReadBuffer(buffer, 4);
        FAIL() << "a short read must raise";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    stream.SetPosition(0);
    stream.ReadBuffer(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // A zero-length ReadBuffer must not raise.
    stream.ReadBuffer(buffer, 0);

    // The resource is looked up in the test program's own module.
    TResourceStream resource(GetModuleHandleA(nullptr), "StreamTestData", RT_RCDATA);
    try {
        resource.WriteBuffer("x", 1);
        FAIL() << "a resource stream must refuse writes";
    } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos);
    }
}

TEST(Streams, MemoryStreamSeeksBeyondEndAndZeroFills)
{
    TMemoryStream stream;
    // Seeking past the end moves only the position; the size stays 0 until a write.
    EXPECT_EQ(stream.Seek(10, TSeekOrigin::soBeginning), 10);
    EXPECT_EQ(stream.GetSize(), 0);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    // The write at position 10 zero-fills bytes 0 to 9, giving size 12.
    stream.WriteBuffer("AB", 2);
    ASSERT_EQ(stream.GetSize(), 12);
    EXPECT_EQ(TextOf(stream), std::string(10, '\0') + "AB");
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soEnd), 11);
    EXPECT_EQ(stream.Read(buffer, 4), 1);
    EXPECT_EQ(buffer[0], 'B');
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    // A failed seek must leave the position where it was, 12.
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_EQ(stream.GetPosition(), 12);

    // Shrinking then growing again must not bring old bytes back.
    stream.SetSize(2);
    // Shrinking below the position pulls the position back to the new size.
    EXPECT_EQ(stream.GetPosition(), 2);
    stream.SetSize(12);
    EXPECT_EQ(TextOf(stream), std::string(12, '\0'));
    stream.Clear();
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
}

TEST(Streams, MemoryStreamGrowsByManySmallWrites)
{
    TMemoryStream stream;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        char c = static_cast<char>('a' + i % 26);
        stream.WriteBuffer(&c, 1);
        expected += c;
    }
    EXPECT_EQ(TextOf(stream), expected);
    EXPECT_THROW(stream.SetSize(-1), EStreamError);
    // 0x7FFFFFF0 + 20 passes 0x7FFFFFFF, the largest int32 size. So the write raises EOutOfMemory
    // and the size stays at 100000.
    stream.SetPosition(0x7FFFFFF0);
    EXPECT_THROW(stream.WriteBuffer("0123456789abcdefghij", 20), EOutOfMemory);
    EXPECT_EQ(stream.GetSize(), 100000);
}

TEST(Streams, CopyFromCountsAndWholeSource)
{
    TMemoryStream source;
    std::vector<char> data(200000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));

    TMemoryStream target;
    source.SetPosition(100);
    // Copying from position 100 takes bytes 100 to 150099 and leaves the source at 150100.
    EXPECT_EQ(target.CopyFrom(&source, 150000), 150000);
    EXPECT_EQ(source.GetPosition(), 150100);
    ASSERT_EQ(target.GetSize(), 150000);
    EXPECT_EQ(std::memcmp(target.GetMemory(), data.data() + 100, 150000), 0);

    // Count 0 means the whole source from its start, wherever its position was.
    TMemoryStream whole;
    EXPECT_EQ(whole.CopyFrom(&source, 0), 200000);
    EXPECT_EQ(std::memcmp(whole.GetMemory(), data.data(), data.size()), 0);

    // Asking for more than the source holds raises instead of copying silently less.
    source.SetPosition(199990);
    TMemoryStream partial;
    // 199990 + 20 passes the source's 200000 bytes. A negative count is refused as a stream error
    // of its own.
    EXPECT_THROW(partial.CopyFrom(&source, 20), EReadError);
    EXPECT_THROW(partial.CopyFrom(&source, -1), EStreamError);
}

TEST(Streams, StringStream)
{
    TStringStream stream("hello");
    EXPECT_EQ(stream.ReadString(3), "hel");
    // A read past the end returns what is there, and an empty string at the end.
    EXPECT_EQ(stream.ReadString(10), "lo");
    EXPECT_EQ(stream.ReadString(1), "");
    stream.WriteString(" world");
    EXPECT_EQ(stream.GetDataString(), "hello world");
    // Position 13 lies 2 bytes past the end (11), so the write fills bytes 11 and 12 with zeros.
    stream.SetPosition(13);
    stream.WriteString("!");
    EXPECT_EQ(stream.GetDataString(), std::string("hello world\0\0!", 14));
    stream.SetSize(5);
    EXPECT_EQ(stream.GetPosition(), 5);
    EXPECT_EQ(stream.GetDataString(), "hello");
    stream.SetPosition(0);
    TMemoryStream copy;
    copy.CopyFrom(&stream, 0);
    EXPECT_EQ(TextOf(copy), "hello");
}

// An in-memory save that outgrows the memory the process can get fails with the library's own
// error, whichever way it grows, and what was written stays.
TEST(Streams, StringStreamThatCannotGrowRaisesOutOfMemoryAndKeepsItsData)
{
    const std::string written(200000, 'x');
    const std::vector<char> more(300000, 'y');
    // Each growth needs a block above the 400000-byte bound: 500000 bytes for the write, 1048576
    // for SetSize, and 1048577 for the write at 1 << 20.
    const std::vector<std::function<void(TStringStream&)>> growths = {
        [&](TStringStream& stream) { stream.WriteBuffer(more.data(), int32_t(more.size())); },
        [](TStringStream& stream) { stream.SetSize(1 << 20); },
        [](TStringStream& stream) {
            stream.SetPosition(1 << 20);
            stream.WriteBuffer("z", 1);
        },
    };
    for (size_t i = 0; i < growths.size(); ++i) {
        SCOPED_TRACE(i);
        TStringStream stream(written);
        stream.SetPosition(int64_t(written.size()));
        {
            TMemoryBound bound(400000);
            EXPECT_THROW(growths[i](stream), EOutOfMemory);
        }
        // The bound is already lifted here. The data must be intact, and the same growth must then
        // succeed.
        EXPECT_EQ(stream.GetDataString(), written);
        growths[i](stream);
        EXPECT_GT(stream.GetSize(), int64_t(written.size()));
    }
}

TEST(Streams, FileStreamRoundTripAndErrorsNameTheFile)
{
    std::string name = TestTempFile("stream-round-trip.bin");
    {
        TFileStream file(name, fmCreate);
        file.WriteBuffer("0123456789", 10);
        EXPECT_EQ(file.GetSize(), 10);
        // SetSize(4) below the position (10) moves the position to 4.
        file.SetSize(4);
        EXPECT_EQ(file.GetPosition(), 4);
        EXPECT_EQ(file.GetSize(), 4);
    }
    TMemoryStream memory;
    memory.LoadFromFile(name);
    EXPECT_EQ(TextOf(memory), "0123");
    memory.SetPosition(memory.GetSize());
    memory.WriteBuffer("xy", 2);
    memory.SaveToFile(name);
    {
        TFileStream file(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(file.GetSize(), 6);
        char buffer[6];
        file.ReadBuffer(buffer, 6);
        EXPECT_EQ(std::string(buffer, 6), "0123xy");
        EXPECT_EQ(file.Read(buffer, 6), 0);
        EXPECT_THROW(file.WriteBuffer("z", 1), EWriteError);
        // Denying writes to others: a second writer cannot open the file.
        EXPECT_THROW(TFileStream(name, fmOpenReadWrite), EFOpenError);
        // This reader asks only for read access and denies nothing, so it can open beside the
        // first reader, which denies writes.
        TFileStream reader(name, fmOpenRead | fmShareDenyNone);
        EXPECT_EQ(reader.GetSize(), 6);
    }

    // The all-bits create mode of older callers creates too.
    {
        TFileStream file(name, 0xFFFF);
        // The file held 6 bytes before, so size 0 shows it was created anew.
        EXPECT_EQ(file.GetSize(), 0);
    }

    std::string missing = TestTempFile("no-such-file.bin");
    try {
        TFileStream file(missing, fmOpenRead);
        FAIL() << "opening a missing file must raise";
    } catch (const EFOpenError& e) {
        std::string message = e.what();
        // rfind at position 0 checks that the message starts with this text. The file name is
        // quoted, then ". " and the system's reason follow.
        EXPECT_EQ(message.rfind("Cannot open file \"", 0), 0u) << message;
        EXPECT_NE(message.find("no-such-file.bin\". "), std::string::npos) << message;
        EXPECT_GT(message.size(), message.find("\". ") + 3) << "the system's reason follows";
    }
    // The backslash makes the name a file inside a folder that does not exist.
    std::string badDir = TestTempFile("no-such-folder\\new.bin");
    try {
        TFileStream file(badDir, fmCreate);
        FAIL() << "creating in a missing folder must raise";
    } catch (const EFCreateError& e) {
        std::string message = e.what();
        EXPECT_EQ(message.rfind("Cannot create file \"", 0), 0u) << message;
        EXPECT_NE(message.find("new.bin\". "), std::string::npos) << message;
    }
    TMemoryStream nothing;
    EXPECT_THROW(nothing.LoadFromFile(missing), EFOpenError);
}

TEST(Streams, PositionsBeyondFourGiB)
{
    // A file seeked past 4 GiB: the write lands there and reads back, without 5 GiB of memory.
    std::string name = TestTempFile("sparse.bin");
    {
        TFileStream file(name, fmCreate);
        file.SetPosition(5 * GiB);
        EXPECT_EQ(file.GetPosition(), 5 * GiB);
        file.WriteBuffer("tail", 4);
        // SetPosition alone did not grow the file; the write extends it to 5 GiB + 4.
        EXPECT_EQ(file.GetSize(), 5 * GiB + 4);
        EXPECT_EQ(file.Seek(-4, TSeekOrigin::soEnd), 5 * GiB);
        char buffer[4];
        file.ReadBuffer(buffer, 4);
        EXPECT_EQ(std::string(buffer, 4), "tail");
        file.SetSize(0);
        EXPECT_EQ(file.GetPosition(), 0);
    }
    // The sparse file is deleted before the same name is reused below.
    DeleteFileA(name.c_str());

    // The generic size and copy logic carry 64-bit counts through.
    TPositionOnlyStream big;
    big.Size = 6 * GiB;
    // The stub overrides only Read, Write and Seek, so GetSize, SetPosition and CopyFrom here are
    // the base class's. GetSize must leave the position unchanged.
    EXPECT_EQ(big.GetSize(), 6 * GiB);
    big.SetPosition(5 * GiB + 3);
    EXPECT_EQ(big.GetSize(), 6 * GiB);
    EXPECT_EQ(big.GetPosition(), 5 * GiB + 3);
    TPositionOnlyStream target;
    target.SetPosition(4 * GiB + 1);
    big.SetPosition(6 * GiB - 1000);
    EXPECT_EQ(target.CopyFrom(&big, 1000), 1000);
    // The last 1000 bytes of the 6 GiB source move the target from 4 GiB + 1 to 4 GiB + 1001.
    EXPECT_EQ(target.GetPosition(), 4 * GiB + 1001);

    // At the largest size its file system gives a file, the system takes what fits of a write and
    // says why only when asked for the rest, as a full disk does: the error carries its reason.
    bool refused = false;
    int64_t limit = 0;
    {
        TFileStream file(name, fmCreate);
        // This binary-searches for the largest position SetPosition accepts, below 2^62. Rounding
        // middle up keeps it above limit, so each step shrinks the range: with limit 0 and high 1,
        // middle is 1.
        for (int64_t high = int64_t(1) << 62; limit < high;) {
            const int64_t middle = limit + (high - limit + 1) / 2;
            try {
                file.SetPosition(middle);
                limit = middle;
            } catch (const EStreamError&) {
                high = middle - 1;
            }
        }
        const std::vector<char> bytes(1000, 'x');
        file.SetPosition(limit - 100);
        DWORD done = 0;
        // WriteFile is called directly to learn the system's behaviour. Of the 1000 bytes at limit
        // - 100, only 100 fit.
        const bool cut = WriteFile(file.GetHandle(), bytes.data(), 1000, &done, nullptr) && done == 100;
        refused = cut && !WriteFile(file.GetHandle(), bytes.data(), 900, &done, nullptr);
        // GetLastError is read at once, before any other call can change it.
        const DWORD reason = GetLastError();
        if (refused) {
            file.SetPosition(limit - 100);
            try {
                // The same 1000-byte write through WriteBuffer must raise EWriteError, with the
                // system's text for that reason in the message.
                file.WriteBuffer(bytes.data(), 1000);
                ADD_FAILURE() << "a write beyond the largest file was taken";
            } catch (const EWriteError& e) {
                EXPECT_NE(std::string(e.what()).find(SysErrorMessage(reason)), std::string::npos) << e.what();
            }
        }
    }
    DeleteFileA(name.c_str());
    // The file is already deleted, so skipping leaves nothing behind.
    if (!refused)
        GTEST_SKIP() << "this file system cuts no write short at " << limit;
}

TEST(Streams, ResourceStream)
{
    TResourceStream resource(GetModuleHandleA(nullptr), "StreamTestData", RT_RCDATA);
    std::string text = TextOf(resource);
    EXPECT_EQ(text.substr(0, 15), "Hello, resource");
    // A resource stream cannot be resized.
    EXPECT_THROW(resource.SetSize(3), EStreamError);
    try {
        TResourceStream missing(GetModuleHandleA(nullptr), "NoSuchResource", RT_RCDATA);
        FAIL() << "a missing resource must raise";
    } catch (const EResNotFound& e) {
        EXPECT_NE(std::string(e.what()).find("NoSuchResource"), std::string::npos);
    }
    // A numeric resource id that is absent raises EResNotFound too.
    EXPECT_THROW(TResourceStream(GetModuleHandleA(nullptr), 4711, RT_RCDATA), EResNotFound);
}

}  // namespace
