/*
 * Implements the shared test helpers. It starts up and shuts down the platform units and COM, and
 * keeps a per-process temporary folder that is created on first use and removed at shutdown. It
 * also enumerates windows, sends synthetic mouse input, provides a DIB-backed drawing surface and
 * converts between bytes and memory streams. TCaseWatch keeps its state in a heap TState that it
 * shares with a watcher thread; a mutex guards that state, while the peak and stop flags are
 * atomics.
 */
#include "TestSupport.h"

#include <windows.h>

#include <objbase.h>
#include <zlib.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#if SF_TESTS_USE_GRAPHICS
#include "graphics/Gfx32.h"
#endif
#include "platform/Clipboard.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/Printers.h"
#include "platform/ScopeGuards.h"

namespace {
std::string& TempDirPath()
{
    // Stays empty until TestTempDir first runs; TestEnvironmentShutdown takes an empty path to
    // mean there is no folder to remove.
    static std::string path;
    return path;
}
}

void PumpMessages()
{
    MSG msg;
    // PM_REMOVE takes each message off the queue, so the loop ends once the queue is empty instead
    // of waiting for more.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void MovePointerTo(POINT screen)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute mouse coordinates run from 0 to 65535 across the primary screen, so the pixel is
    // scaled by 65535 / (width - 1); on a 1024-wide screen x = 1023 maps to 65535.
    input.mi.dx = MulDiv(screen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(screen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof(INPUT));
}

namespace {

BOOL CALLBACK CollectWindow(HWND wnd, LPARAM list)
{
    // The LPARAM carries the address of the caller's vector; returning TRUE lets the enumeration
    // visit every window.
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(wnd);
    return TRUE;
}

} // namespace

HENHMETAFILE RecordHalves(COLORREF left, COLORREF right)
{
    // The frame is in 0.01 mm units, so 5000 x 2500 is 50 x 25 mm.
    RECT frame{0, 0, 5000, 2500};
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
    // Converts 50 mm and 25 mm into the reference device's pixels from its resolution and physical
    // size; for example, 1024 pixels over 320 mm gives 160 pixels for 50 mm, split at w / 2.
    int w = MulDiv(50, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, HORZSIZE));
    int h = MulDiv(25, GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, VERTSIZE));
    TGdiObject<HBRUSH> leftBrush(CreateSolidBrush(left));
    TGdiObject<HBRUSH> rightBrush(CreateSolidBrush(right));
    RECT leftHalf{0, 0, w / 2, h}, rightHalf{w / 2, 0, w, h};
    FillRect(dc, &leftHalf, leftBrush.Get());
    FillRect(dc, &rightHalf, rightBrush.Get());
    // Closing the recording DC yields the metafile handle, which the caller releases with
    // DeleteEnhMetaFile.
    return CloseEnhMetaFile(dc);
}

std::vector<std::string> LinesOf(const TStrings& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Get(i));
    return lines;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    // Because start may equal size, a trailing '\n' or an empty text yields a final empty line:
    // "a\nb\n" gives "a", "b" and "". When find fails, npos is clamped to size, so end + 1 passes
    // size and the loop stops.
    for (size_t start = 0, end = 0; start <= text.size(); start = end + 1) {
        end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::vector<HWND> ThreadWindows(DWORD threadId)
{
    std::vector<HWND> windows;
    EnumThreadWindows(threadId, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> ChildWindows(HWND parent)
{
    std::vector<HWND> windows;
    EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

void TestEnvironmentStartup()
{
    // COM is started on the calling thread, and TestEnvironmentShutdown balances it with
    // CoUninitialize as its last step.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#if SF_TESTS_USE_GRAPHICS
    Gfx32Startup();
#endif
    InitControls();
    InitForms();
    InitMenus();
}

void TestEnvironmentShutdown()
{
    DonePrinters();
    DoneClipboard();
    DoneMenus();
    DoneForms();
    DoneControls();
#if SF_TESTS_USE_GRAPHICS
    Gfx32Shutdown();
#endif
    if (!TempDirPath().empty()) {
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing, so shutdown
        // goes on regardless.
        std::filesystem::remove_all(TempDirPath(), ec);
    }
    CoUninitialize();
}

void LeaveWindowsUnmanaged(const std::string& exeName)
{
    HKEY key = nullptr;
    const std::string path = "Software\\Wine\\AppDefaults\\" + exeName + "\\X11 Driver";
    // If the key can be neither created nor opened, the setting is skipped without an error.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The size 2 counts the "N" and its terminating zero, which REG_SZ data includes.
    RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(key);
}

std::string TestTempDir()
{
    std::string& path = TempDirPath();
    if (path.empty()) {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        // GetTempPathA's result ends with a backslash, so the name is appended directly; the
        // process id and tick count keep the folders of separate runs apart.
        path = std::string(base) + "sftest_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
        CreateDirectoryA(path.c_str(), nullptr);
    }
    return path;
}

std::string TestTempFile(const std::string& name)
{
    return TestTempDir() + "\\" + name;
}

// TCaseWatch

namespace {
size_t PrivateBytesNow()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    // PagefileUsage, the process's committed private memory, is the byte count that TCaseWatch
    // samples.
    return counters.PagefileUsage;
}

double ThreadSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    // A failed query counts as 0 seconds.
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return 0;
    auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // FILETIME counts 100-ns units, so kernel plus user time divided by 1e7 gives seconds.
    return double(value(kernel) + value(user)) / 1e7;
}
}

// Shared by the test thread and the watcher thread, which outlives no TCaseWatch because the
// destructor joins it before freeing this.
struct TCaseWatch::TState {
    HANDLE Thread = nullptr;
    double CpuLimit = 1;
    double WallLimit = 10;
    std::mutex Lock;
    std::string Name;
    bool Armed = false;
    double CpuStart = 0;
    ULONGLONG WallStart = 0;
    size_t BaseBytes = 0;
    std::atomic<size_t> PeakBytes{0};
    std::atomic<bool> Stop{false};
    std::thread Watcher;

    void Watch()
    {
        // Stop is atomic and read without the lock, so the destructor can end the loop without
        // taking it.
        while (!Stop) {
            Sleep(1);
            std::lock_guard<std::mutex> guard(Lock);
            if (!Armed)
                continue;
            const size_t bytes = PrivateBytesNow();
            if (bytes > PeakBytes)
                PeakBytes = bytes;
            const double cpu = ThreadSeconds(Thread) - CpuStart;
            const double wall = double(GetTickCount64() - WallStart) / 1000;
            // Both times count from Begin. Processor time covers only the watched thread, while
            // wall time covers everything, so a case blocked in a system call still trips the wall
            // limit and the process exits with code 3.
            if (cpu > CpuLimit || wall > WallLimit) {
                std::fprintf(stderr, "\nFAILED: case \"%s\" still running after %.2f s of processor time, %.2f s in all\n",
                             Name.c_str(), cpu, wall);
                std::fflush(stderr);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        }
    }
};

TCaseWatch::TCaseWatch(double cpuSeconds, double wallSeconds) : FState(new TState)
{
    // GetCurrentThread gives a pseudo-handle that would name the watcher itself when used there,
    // so a real handle to the constructing thread is duplicated for ThreadSeconds.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &FState->Thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    FState->CpuLimit = cpuSeconds;
    FState->WallLimit = wallSeconds;
    // The lambda captures the TState pointer, not this.
    FState->Watcher = std::thread([state = FState] { state->Watch(); });
}

TCaseWatch::~TCaseWatch()
{
    // The watcher is stopped and joined before the thread handle is closed and the state it reads
    // is deleted.
    FState->Stop = true;
    FState->Watcher.join();
    CloseHandle(FState->Thread);
    delete FState;
}

void TCaseWatch::Begin(const std::string& name)
{
    std::lock_guard<std::mutex> guard(FState->Lock);
    FState->Name = name;
    // The baseline and the peak are reset so that End reports growth during this case only.
    FState->BaseBytes = PrivateBytesNow();
    FState->PeakBytes = FState->BaseBytes;
    FState->CpuStart = ThreadSeconds(FState->Thread);
    FState->WallStart = GetTickCount64();
    FState->Armed = true;
}

size_t TCaseWatch::End()
{
    std::lock_guard<std::mutex> guard(FState->Lock);
    FState->Armed = false;
    const size_t now = PrivateBytesNow();
    // The current sample is included in the peak. Growth below the baseline counts as 0 instead of
    // wrapping the unsigned difference.
    const size_t peak = std::max<size_t>(FState->PeakBytes, now);
    const size_t added = peak > FState->BaseBytes ? peak - FState->BaseBytes : 0;
    if (added > FWorstBytes) {
        FWorstBytes = added;
        FWorstCase = FState->Name;
    }
    return added;
}

// TTestSurface

TTestSurface::TTestSurface(int width, int height, uint32_t background)
    : FDC(CreateCompatibleDC(nullptr)), FWidth(width), FHeight(height)
{
    const BITMAPINFO info = Dib32Info(width, height);
    void* bits = nullptr;
    // CreateDIBSection returns the pixel memory, which At and Pixels read directly.
    FBitmap = CreateDIBSection(FDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    FBits = static_cast<uint32_t*>(bits);
    // Selecting the bitmap makes drawing on DC() land in it; the previous object is kept so the
    // destructor can restore it before deleting the bitmap.
    FOld = SelectObject(FDC, FBitmap);
    std::fill_n(FBits, size_t(width) * size_t(height), background);
}

TTestSurface::~TTestSurface()
{
    SelectObject(FDC, FOld);
    DeleteObject(FBitmap);
    DeleteDC(FDC);
}

uint32_t TTestSurface::At(int x, int y) const
{
    // GdiFlush makes batched GDI drawing reach the bits before they are read. Rows of 32-bit
    // pixels need no padding, so row y starts at y * width.
    GdiFlush();
    return FBits[size_t(y) * size_t(FWidth) + size_t(x)] & 0xFFFFFF;
}

COLORREF TTestSurface::Color(int x, int y) const
{
    const uint32_t pixel = At(x, y);
    // Turns 0xRRGGBB into COLORREF's byte order; 0x102030 becomes RGB(0x10, 0x20, 0x30).
    return RGB(pixel >> 16, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

std::vector<uint32_t> TTestSurface::Pixels() const
{
    GdiFlush();
    std::vector<uint32_t> all(FBits, FBits + size_t(FWidth) * size_t(FHeight));
    for (uint32_t& p : all)
        p &= 0xFFFFFF;
    return all;
}

bool TTestSurface::AllWhite() const
{
    const std::vector<uint32_t> all = Pixels();
    return std::all_of(all.begin(), all.end(), [](uint32_t p) { return p == 0xFFFFFF; });
}

std::vector<uint8_t> InflateZlib(const std::vector<uint8_t>& compressed)
{
    z_stream z{};
    inflateInit(&z);
    std::vector<uint8_t> out;
    uint8_t buffer[1 << 16];
    z.next_in = const_cast<uint8_t*>(compressed.data());
    z.avail_in = uInt(compressed.size());
    int status = Z_OK;
    // Each pass decompresses into the 64 KiB buffer and appends what it produced; the loop repeats
    // while inflate reports Z_OK.
    while (status == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof(buffer);
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof(buffer) - z.avail_out));
    }
    inflateEnd(&z);
    // Only Z_STREAM_END with no input left is accepted, which rejects both a truncated stream and
    // bytes after its end; inflate errors also end the loop and are rejected here.
    if (status != Z_STREAM_END || z.avail_in != 0)
        throw std::runtime_error("not exactly one complete zlib stream");
    return out;
}

TOwned<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes)
{
    auto stream = Make<TMemoryStream>();
    // An empty vector writes nothing, and the position reset puts the stream back at its start for
    // the reader.
    if (!bytes.empty())
        stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

std::vector<uint8_t> BytesOf(TCustomMemoryStream& stream)
{
    const auto* p = static_cast<const uint8_t*>(stream.GetMemory());
    return std::vector<uint8_t>(p, p + stream.GetSize());
}

std::string TextOf(TCustomMemoryStream& stream)
{
    return std::string(static_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
}

testing::AssertionResult SameRect(const RECT& a, const RECT& b)
{
    if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << testing::PrintToString(a) << " is not " << testing::PrintToString(b);
}

void PrintTo(const RECT& r, std::ostream* os)
{
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

std::string WriteBmp(const std::string& name, int width, int height, int pixelsPerMetre)
{
    // BMP rows are padded to a multiple of four bytes; width 5 needs 15 bytes, which round up to
    // 16.
    const int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = stride * height;
    info.biXPelsPerMeter = pixelsPerMetre;
    info.biYPelsPerMeter = pixelsPerMetre;
    // 0x4D42 is the "BM" signature stored little-endian.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    bytes.append(info.biSizeImage, '\x80');
    std::string path = TestTempFile(name);
    // The temporary ofstream closes at the end of the statement, so the file is complete before
    // the path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string WriteBytes(const std::string& name, const std::string& bytes)
{
    std::string path = TestTempFile(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, and the iterator range is then empty.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
