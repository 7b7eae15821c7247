/*
 * Lets dialog tests drive modal windows from inside their own message loops. TScriptedSteps posts
 * a tick at a fixed interval to a hidden message-only window, and each tick runs the next step on
 * the thread that owns the window, so steps keep running while a modal loop is active.
 * TDialogWatchdog runs on a thread of its own. Each time its timeout passes without being stopped,
 * it posts cancel and close to every top-level window of the watched thread. The remaining helpers
 * find a visible dialog by caption, read a message box's text and send keystrokes.
 */
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include "UnicodeLayerEnvironment.h"

namespace {
// The program's dialogs hold the Unicode layer's controls: they find it started as the program
// starts it.
const testing::Environment* const kUnicodeLayer = testing::AddGlobalTestEnvironment(new TUnicodeLayerEnvironment(false));
}

TDialogWatchdog::TDialogWatchdog(DWORD timeoutMs)
    : FThreadId(GetCurrentThreadId()), FTimeout(timeoutMs), FStop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    // FStop is manual-reset, so once the destructor sets it every later wait in Run returns at
    // once.
    FThread = CreateThread(nullptr, 0, &TDialogWatchdog::Run, this, 0, nullptr);
}

TDialogWatchdog::~TDialogWatchdog()
{
    SetEvent(FStop);
    WaitForSingleObject(FThread, INFINITE);
    CloseHandle(FThread);
    CloseHandle(FStop);
}

DWORD WINAPI TDialogWatchdog::Run(LPVOID param)
{
    auto* self = static_cast<TDialogWatchdog*>(param);
    // Every timeout that passes without FStop fires again, so windows that reopen after a close
    // are closed on the next round.
    while (WaitForSingleObject(self->FStop, self->FTimeout) == WAIT_TIMEOUT) {
        self->FFired = true;
        EnumThreadWindows(self->FThreadId, &TDialogWatchdog::CloseWindow, 0);
    }
    return 0;
}

BOOL CALLBACK TDialogWatchdog::CloseWindow(HWND wnd, LPARAM)
{
    // The messages are posted, not sent, so the watchdog thread never waits on the thread it is
    // closing windows for.
    PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
    PostMessageA(wnd, WM_CLOSE, 0, 0);
    return TRUE;
}

namespace {
constexpr UINT WM_SCRIPT_TICK = WM_APP + 77;
}

TScriptedSteps::TScriptedSteps(std::vector<std::function<bool()>> steps, UINT intervalMs)
    : FSteps(std::move(steps)), FInterval(intervalMs), FStop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &TScriptedSteps::WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TScriptedStepsWindow";
    RegisterClassA(&wc);
    // A message-only window is never shown, and ticks posted to it are handled by whatever message
    // loop the constructing thread runs, modal ones included.
    FWindow = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    FTicker = CreateThread(nullptr, 0, &TScriptedSteps::Ticker, this, 0, nullptr);
}

TScriptedSteps::~TScriptedSteps()
{
    SetEvent(FStop);
    WaitForSingleObject(FTicker, INFINITE);
    CloseHandle(FTicker);
    CloseHandle(FStop);
    // The ticker is already joined, and clearing the pointer makes a tick still in the queue do
    // nothing once the object is gone.
    SetWindowLongPtrA(FWindow, GWLP_USERDATA, 0);
    DestroyWindow(FWindow);
}

DWORD WINAPI TScriptedSteps::Ticker(LPVOID param)
{
    auto* self = static_cast<TScriptedSteps*>(param);
    while (WaitForSingleObject(self->FStop, self->FInterval) == WAIT_TIMEOUT)
        PostMessageA(self->FWindow, WM_SCRIPT_TICK, 0, 0);
    return 0;
}

LRESULT CALLBACK TScriptedSteps::WindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SCRIPT_TICK) {
        if (auto* self = reinterpret_cast<TScriptedSteps*>(GetWindowLongPtrA(wnd, GWLP_USERDATA)))
            self->Tick();
        return 0;
    }
    // The watchdog closes every window of the thread: this one stays.
    if (msg == WM_CLOSE)
        return 0;
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

void TScriptedSteps::Tick()
{
    if (Done())
        return;
    // The next step is due as soon as this one starts: a step that opens a modal loop sees the
    // following steps run inside it.
    size_t index = FNext++;
    bool done = true;
    try {
        done = FSteps[index]();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "step " << index << " raised: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "step " << index << " raised";
    }
    // A step that returns false runs again on the next tick, unless a nested tick has already
    // moved FNext on. For example, if step 2 returns false while FNext is still 3, FNext goes back
    // to 2. A step that raised counts as done.
    if (!done && FNext == index + 1)
        FNext = index;
}

namespace {

struct TDialogSearch {
    std::string Caption;
    HWND Found = nullptr;
};

BOOL CALLBACK MatchDialog(HWND wnd, LPARAM data)
{
    auto* search = reinterpret_cast<TDialogSearch*>(data);
    char className[32] = {};
    char caption[256] = {};
    GetClassNameA(wnd, className, sizeof(className));
    GetWindowTextA(wnd, caption, sizeof(caption));
    // Message boxes also use the "#32770" dialog class; the first visible match stops the
    // enumeration.
    if (IsWindowVisible(wnd) && lstrcmpA(className, "#32770") == 0 && search->Caption == caption) {
        search->Found = wnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindThreadDialog(const std::string& caption)
{
    TDialogSearch search{caption};
    EnumThreadWindows(GetCurrentThreadId(), &MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

std::string MessageBoxText(HWND box)
{
    char text[1024] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
    // Text longer than 1023 characters is cut off.
    return text;
}

void PressKeys(const std::vector<WORD>& keys)
{
    std::vector<INPUT> input;
    for (WORD key : keys)
        for (DWORD flags : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
            INPUT stroke{};
            stroke.type = INPUT_KEYBOARD;
            stroke.ki.wVk = key;
            stroke.ki.dwFlags = flags;
            input.push_back(stroke);
        }
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

std::function<bool()> TypeIntoBox(const char* boxClass, const std::string& text)
{
    return [boxClass, text] {
        HWND box = GetActiveWindow();
        char name[64] = {};
        GetClassNameA(box, name, sizeof(name));
        HWND focus = GetFocus();
        // Returns false, to be retried on a later tick, until the active window has the given
        // class and contains the focus.
        if (std::string(name) != boxClass || !focus || !IsChild(box, focus))
            return false;
        // End followed by twelve backspaces clears up to twelve characters before the end.
        // Characters are then sent as virtual-key codes as they stand, which match for digits and
        // capital letters, and Return is pressed last.
        std::vector<WORD> keys{VK_END};
        keys.insert(keys.end(), 12, VK_BACK);
        keys.insert(keys.end(), text.begin(), text.end());
        keys.push_back(VK_RETURN);
        PressKeys(keys);
        return true;
    };
}
