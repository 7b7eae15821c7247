// Common dialogs driven through their hooks: choosing files, cancelling, several files, hook
// failures, the font dialog's stored settings, and tips that must not show while a dialog is up.
// A watchdog closes any dialog left open.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <dlgs.h>

#include <atomic>
#include <thread>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Printers.h"
#include "platform/ScopeGuards.h"
#include "platform/Streams.h"

namespace {

// Cancels every dialog of the test's thread once the time is up, so a dialog that the test
// failed to drive ends the test instead of hanging it.
class TDialogWatchdog {
public:
    explicit TDialogWatchdog(DWORD timeoutMs = 8000)
        : FThreadId(GetCurrentThreadId()), FTimeout(timeoutMs), FStop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        FThread = CreateThread(nullptr, 0, &TDialogWatchdog::Run, this, 0, nullptr);
    }
    ~TDialogWatchdog()
    {
        SetEvent(FStop);
        WaitForSingleObject(FThread, INFINITE);
        CloseHandle(FThread);
        CloseHandle(FStop);
    }
    bool Fired() const { return FFired; }

private:
    static DWORD WINAPI Run(LPVOID param)
    {
        auto* self = static_cast<TDialogWatchdog*>(param);
        while (WaitForSingleObject(self->FStop, self->FTimeout) == WAIT_TIMEOUT) {
            self->FFired = true;
            EnumThreadWindows(self->FThreadId, &TDialogWatchdog::CloseDialog, 0);
        }
        return 0;
    }
    static BOOL CALLBACK CloseDialog(HWND wnd, LPARAM)
    {
        PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
        PostMessageA(wnd, WM_CLOSE, 0, 0);
        return TRUE;
    }

    DWORD FThreadId;
    DWORD FTimeout;
    HANDLE FStop;
    HANDLE FThread = nullptr;
    std::atomic<bool> FFired{false};
};

void TypeFileNameAndConfirm(HWND dialog, const std::string& text)
{
    // The file name box is a combo box (cmb13) in the explorer dialog, an edit (edt1) in others.
    SendMessageA(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageA(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(text.c_str()));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

struct FileDialogs : testing::Test {
    std::string Dir;
    void SetUp() override
    {
        Dir = TestTempDir() + "\\dialogs";
        CreateDirectoryA(Dir.c_str(), nullptr);
        for (const char* name : {"a.txt", "b.txt", "c.dat"})
            std::ofstream(Dir + "\\" + name) << name;
    }
    std::unique_ptr<TOpenDialog, TObjectFree> MakeOpen()
    {
        std::unique_ptr<TOpenDialog, TObjectFree> dlg(New<TOpenDialog>(nullptr));
        dlg->SetInitialDir(Dir);
        dlg->SetFilter("Text (*.txt)|*.txt|All (*.*)|*.*");
        dlg->SetOptions(dlg->GetOptions() | ofFileMustExist);
        return dlg;
    }
};

TEST_F(FileDialogs, ChoosesOneFileThroughTheShowNotification)
{
    auto dlg = MakeOpen();
    dlg->SetFilterIndex(2);
    int shown = 0, closed = 0;
    dlg->OnShow = [&](TObject*) {
        ++shown;
        EXPECT_TRUE(IsWindow(dlg->GetHandle()));
        EXPECT_TRUE(IsWindow(dlg->GetTemplateWindow()));
        TypeFileNameAndConfirm(dlg->GetHandle(), "c.dat");
    };
    dlg->OnClose = [&](TObject*) { ++closed; };
    TDialogWatchdog watchdog;
    ASSERT_TRUE(dlg->Execute());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(_stricmp(dlg->GetFileName().c_str(), (Dir + "\\c.dat").c_str()), 0) << dlg->GetFileName();
    ASSERT_EQ(dlg->GetFiles()->Count(), 1);
    EXPECT_EQ(dlg->GetFiles()->Get(0), dlg->GetFileName());
    EXPECT_EQ(dlg->GetFilterIndex(), 2);
    EXPECT_EQ(dlg->GetHandle(), nullptr);
}

TEST_F(FileDialogs, CancelLeavesTheFileNameAlone)
{
    auto dlg = MakeOpen();
    dlg->SetFileName("before.txt");
    dlg->OnShow = [&](TObject*) { PostMessageA(dlg->GetHandle(), WM_COMMAND, IDCANCEL, 0); };
    TDialogWatchdog watchdog;
    EXPECT_FALSE(dlg->Execute());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(dlg->GetFileName(), "before.txt");
}

// Names typed together reach the caller as the paths the user meant, whether typed bare, relative
// to the dialog's folder, whole, or from the root of its drive.
TEST_F(FileDialogs, ChoosesSeveralFiles)
{
    // A folder of its own: the others list the dialog folder's first entry.
    const std::string folder = TestTempDir() + "\\several", sub = folder + "\\sub";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA(sub.c_str(), nullptr);
    for (const std::string& name : {folder + "\\a.txt", folder + "\\b.txt", sub + "\\d.txt"})
        std::ofstream(name) << name;
    const std::string rooted = folder.substr(folder.find('\\'));
    const struct {
        std::string Typed;
        std::vector<std::string> Files;
    } cases[] = {
        {"\"a.txt\" \"b.txt\"", {folder + "\\a.txt", folder + "\\b.txt"}},
        {"\"sub\\d.txt\" \"" + folder + "\\b.txt\"", {sub + "\\d.txt", folder + "\\b.txt"}},
        {"\"" + sub + "\\d.txt\" \"" + rooted + "\\a.txt\"", {sub + "\\d.txt", folder + "\\a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        // The options of the program's picture dialog: Wine's own check that the files exist
        // joins every typed name to the folder.
        auto dlg = MakeOpen();
        dlg->SetInitialDir(folder);
        dlg->SetOptions(ofAllowMultiSelect);
        dlg->OnShow = [&](TObject*) { TypeFileNameAndConfirm(dlg->GetHandle(), c.Typed); };
        TDialogWatchdog watchdog;
        ASSERT_TRUE(dlg->Execute());
        EXPECT_FALSE(watchdog.Fired());
        ASSERT_EQ(dlg->GetFiles()->Count(), static_cast<int>(c.Files.size()));
        for (size_t i = 0; i < c.Files.size(); ++i) {
            const std::string got = dlg->GetFiles()->Get(static_cast<int>(i));
            EXPECT_EQ(_stricmp(got.c_str(), c.Files[i].c_str()), 0) << got;
        }
        EXPECT_EQ(dlg->GetFileName(), dlg->GetFiles()->Get(0));
    }
}

// What the system hands back: one path, or a folder and the names chosen or typed in it.
TEST(FileDialogResult, OnlyNamesRelativeToTheFolderAreJoinedToIt)
{
    using namespace std::string_literals;
    const struct {
        const char* What;
        std::string Buffer;
        bool MultiSelect;
        std::vector<std::string> Files;
    } cases[] = {
        {"single selection", "C:\\pics\\a.jpg\0\0"s, false, {"C:\\pics\\a.jpg"}},
        {"one file of a multiple selection", "C:\\pics\\a.jpg\0\0"s, true, {"C:\\pics\\a.jpg"}},
        {"bare", "C:\\pics\0a.jpg\0b.png\0\0"s, true, {"C:\\pics\\a.jpg", "C:\\pics\\b.png"}},
        {"relative", "C:\\pics\0sub\\a.jpg\0..\\b.png\0\0"s, true, {"C:\\pics\\sub\\a.jpg", "C:\\pics\\..\\b.png"}},
        {"drive-absolute", "C:\\pics\0Z:\\x\\a.jpg\0Z:\\x\\b.jpg\0\0"s, true, {"Z:\\x\\a.jpg", "Z:\\x\\b.jpg"}},
        {"drive-relative", "C:\\pics\0Z:a.jpg\0\0"s, true, {"Z:a.jpg"}},
        {"UNC", "C:\\pics\0\\\\srv\\share\\x.jpg\0//srv/share/y.jpg\0\0"s, true,
         {"\\\\srv\\share\\x.jpg", "//srv/share/y.jpg"}},
        {"rooted", "C:\\pics\\2024\0\\x\\a.jpg\0/b.jpg\0\0"s, true, {"C:\\x\\a.jpg", "C:/b.jpg"}},
        {"rooted on a share", "\\\\srv\\share\\pics\0\\x.jpg\0\0"s, true, {"\\\\srv\\share\\x.jpg"}},
        {"folder at the root", "C:\\\0a.jpg\0\\b.jpg\0\0"s, true, {"C:\\a.jpg", "C:\\b.jpg"}},
        {"mixed", "C:\\pics\0a.jpg\0Z:\\x\\b.jpg\0sub\\c.jpg\0\0"s, true,
         {"C:\\pics\\a.jpg", "Z:\\x\\b.jpg", "C:\\pics\\sub\\c.jpg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogResultFiles(c.Buffer.c_str(), c.MultiSelect), c.Files) << c.What;
}

TEST_F(FileDialogs, SaveAddsTheDefaultExtension)
{
    std::unique_ptr<TSaveDialog, TObjectFree> dlg(New<TSaveDialog>(nullptr));
    dlg->SetInitialDir(Dir);
    dlg->SetFilter("Project (*.sfp)|*.sfp");
    dlg->SetDefaultExt(".sfp");
    dlg->OnShow = [&](TObject*) { TypeFileNameAndConfirm(dlg->GetHandle(), "plan"); };
    TDialogWatchdog watchdog;
    ASSERT_TRUE(dlg->Execute());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(_stricmp(dlg->GetFileName().c_str(), (Dir + "\\plan.sfp").c_str()), 0) << dlg->GetFileName();
}

TEST_F(FileDialogs, HookFailureEndsTheDialogAndReachesTheCaller)
{
    auto dlg = MakeOpen();
    int closed = 0;
    dlg->OnShow = [](TObject*) { throw EConvertError("bad preview"); };
    dlg->OnClose = [&](TObject*) { ++closed; };
    TDialogWatchdog watchdog;
    try {
        dlg->Execute();
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "bad preview");
    }
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(closed, 1);
    // The dialog is usable again afterwards.
    dlg->OnShow = [&](TObject*) { PostMessageA(dlg->GetHandle(), WM_COMMAND, IDCANCEL, 0); };
    EXPECT_FALSE(dlg->Execute());
}

// What a thread timer saw of a modal dialog while it ran: whether a tip of the program showed,
// and whether the pointer stayed beside the dialog, where a tip could come for the window below.
struct TTipWatch {
    POINT Pointer{};
    int Ticks = 0;
    bool TipSeen = false;
    bool PointerBesideDialog = true;
};
TTipWatch* TipWatch = nullptr;

bool TipShows()
{
    THintWindow* tip = Application->GetHintWindow();
    return tip && tip->HandleAllocated() && IsWindowVisible(tip->GetHandle());
}

// The thread's dialog on the screen, or 0.
HWND ShownDialog()
{
    for (HWND wnd : ThreadWindows()) {
        char name[16] = {};
        GetClassNameA(wnd, name, sizeof(name));
        if (lstrcmpA(name, "#32770") == 0 && IsWindowVisible(wnd))
            return wnd;
    }
    return nullptr;
}

// Watches while the thread's dialog shows, and cancels it after a while.
void CALLBACK WatchTips(HWND, UINT, UINT_PTR, DWORD)
{
    HWND dialog = ShownDialog();
    if (!dialog || !TipWatch)
        return;
    TTipWatch& watch = *TipWatch;
    watch.TipSeen = watch.TipSeen || TipShows();
    RECT box{};
    GetWindowRect(dialog, &box);
    watch.PointerBesideDialog = watch.PointerBesideDialog && !PtInRect(&box, watch.Pointer);
    if (++watch.Ticks == 20)
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// A tip of the window under the pointer does not show while a modal dialog is up: one showing
// goes as a common dialog shows (a dialog may open by itself, with no key or click to take the
// tip away), and one still to come does not come for the window the dialog has disabled.
TEST_F(FileDialogs, NoTipShowsWhileAModalDialogIsUp)
{
    std::unique_ptr<TForm, TObjectFree> form(New<TForm>(nullptr));
    form->SetBounds(10, 10, 800, 600);
    form->SetHint("Tip");
    form->SetShowHint(true);
    form->Show();
    SetForegroundWindow(form->GetHandle());
    // Far from the form's top left, where a file dialog opens, and from the middle, where a
    // message box does.
    const POINT corner = form->ClientToScreen(POINT{form->GetClientWidth() - 20, form->GetClientHeight() - 20});
    // A tip that shows stays until something takes it away, however long the dialog takes to come.
    const int pause = Application->GetHintPause(), hidePause = Application->GetHintHidePause();
    Application->SetHintPause(300);
    Application->SetHintHidePause(60000);
    TScopeExit restore([pause, hidePause] {
        Application->SetHintPause(pause);
        Application->SetHintHidePause(hidePause);
        Application->CancelHint();
    });
    struct TCase {
        const char* Name;
        bool TipShown;
        std::function<void()> Open;
    };
    const TCase cases[] = {
        {"a tip showing as a file dialog opens", true, [&] { MakeOpen()->Execute(form->GetHandle()); }},
        {"a tip still to come as a message box opens", false,
         [&] { MessageDlg("Go on?", "Sheetfold test", MB_OK, form->GetHandle()); }},
    };
    for (const TCase& c : cases) {
        Application->CancelHint();
        MovePointerTo(POINT{corner.x - 40, corner.y});
        MovePointerTo(corner);
        // Until the move reached the form, and for a tip that shows, until it shows.
        for (int i = 0; i < 300 && !(c.TipShown ? TipShows() : Application->GetHintControl() == form.get()); ++i) {
            Sleep(10);
            Application->ProcessMessages();
        }
        ASSERT_EQ(TipShows(), c.TipShown) << c.Name;
        TTipWatch watch;
        watch.Pointer = corner;
        TipWatch = &watch;
        TDialogWatchdog watchdog;
        {
            TTimerScope ticks(nullptr, 0, 50, &WatchTips);
            c.Open();
        }
        TipWatch = nullptr;
        EXPECT_FALSE(watchdog.Fired()) << c.Name;
        EXPECT_GE(watch.Ticks, 20) << c.Name;
        EXPECT_TRUE(watch.PointerBesideDialog) << c.Name << ": the dialog covered the pointer";
        EXPECT_FALSE(watch.TipSeen) << c.Name;
    }
}

HWND FindChildOfClass(HWND parent, const char* className)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[64] = {};
        GetClassNameA(child, name, sizeof(name));
        if (lstrcmpiA(name, className) == 0)
            return child;
        if (HWND found = FindChildOfClass(child, className))
            return found;
    }
    return nullptr;
}

void CALLBACK SelectFirstFile(HWND dialog, UINT, UINT_PTR id, DWORD)
{
    KillTimer(dialog, id);
    HWND listView = FindChildOfClass(dialog, "SysListView32");
    if (!listView) {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(listView, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
}

TEST_F(FileDialogs, SelectionChangeFollowsTheHighlightedFile)
{
    auto dlg = MakeOpen();
    std::string highlighted;
    // The shell view fills its list after the dialog is shown: select a little later.
    dlg->OnShow = [&](TObject*) { SetTimer(dlg->GetHandle(), 1, 300, &SelectFirstFile); };
    dlg->OnSelectionChange = [&](TObject*) {
        // Before a file is highlighted the dialog may report its folder.
        if (GetFileAttributesA(dlg->GetFileName().c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            return;
        highlighted = dlg->GetFileName();
        PostMessageA(dlg->GetHandle(), WM_COMMAND, IDCANCEL, 0);
    };
    TDialogWatchdog watchdog;
    EXPECT_FALSE(dlg->Execute());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(_stricmp(highlighted.c_str(), (Dir + "\\a.txt").c_str()), 0) << highlighted;
}

TEST(FontDialog, ConfirmedDialogKeepsTheFont)
{
    std::unique_ptr<TFontDialog, TObjectFree> dlg(New<TFontDialog>(nullptr));
    dlg->GetFont()->SetName("Arial");
    dlg->GetFont()->SetSize(12);
    dlg->GetFont()->SetColor(clRed);
    int shown = 0;
    dlg->OnShow = [&](TObject*) {
        ++shown;
        PostMessageA(dlg->GetHandle(), WM_COMMAND, IDOK, 0);
    };
    TDialogWatchdog watchdog;
    ASSERT_TRUE(dlg->Execute());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dlg->GetFont()->GetSize(), 12);
    EXPECT_EQ(dlg->GetFont()->GetColor() & 0xFFFFFF, clRed);
    EXPECT_FALSE(dlg->GetFont()->GetName().empty());
}

TEST(FontDialog, SettingsStreamAsAComponent)
{
    std::unique_ptr<TFontDialog, TObjectFree> dlg(New<TFontDialog>(nullptr));
    dlg->GetFont()->SetName("Courier New");
    dlg->GetFont()->SetSize(14);
    dlg->GetFont()->SetStyle(TFontStyles{fsBold, fsItalic});
    dlg->GetFont()->SetColor(clBlue);
    dlg->SetOptions(fdEffects | fdLimitSize);
    dlg->SetMinFontSize(8);
    dlg->SetMaxFontSize(72);

    std::unique_ptr<TMemoryStream, TObjectFree> stream(New<TMemoryStream>());
    stream->WriteComponent(dlg.get());
    stream->SetPosition(0);
    std::unique_ptr<TFontDialog, TObjectFree> back(New<TFontDialog>(nullptr));
    stream->ReadComponent(back.get());
    EXPECT_EQ(back->GetFont()->GetName(), "Courier New");
    EXPECT_EQ(back->GetFont()->GetHeight(), dlg->GetFont()->GetHeight());
    EXPECT_TRUE(back->GetFont()->GetStyle() == (TFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(back->GetFont()->GetColor(), clBlue);
    EXPECT_EQ(back->GetOptions(), fdEffects | fdLimitSize);
    EXPECT_EQ(back->GetMinFontSize(), 8);
    EXPECT_EQ(back->GetMaxFontSize(), 72);

    // A damaged blob raises.
    std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
    stream->SetPosition(0);
    stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::unique_ptr<TMemoryStream, TObjectFree> cut(New<TMemoryStream>());
    cut->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size() / 2));
    cut->SetPosition(0);
    std::unique_ptr<TFontDialog, TObjectFree> broken(New<TFontDialog>(nullptr));
    EXPECT_THROW(cut->ReadComponent(broken.get()), EReadError);
}

TEST(PrinterSetupDialog, AppliesTheConfirmedSettingsToThePrinter)
{
    std::unique_ptr<TPrinterSetupDialog, TObjectFree> dlg(New<TPrinterSetupDialog>(nullptr));
    TPrinter* printer = Printer();
    TDialogWatchdog watchdog;
    if (printer->GetPrinters().empty()) {
        // Without a printer the system dialog refuses to open; that is reported, not hidden.
        EXPECT_THROW(dlg->Execute(), EInvalidOperation);
        return;
    }
    int shown = 0;
    dlg->OnShow = [&](TObject*) {
        ++shown;
        PostMessageA(dlg->GetHandle(), WM_COMMAND, IDOK, 0);
    };
    int index = printer->GetPrinterIndex();
    for (TPrinterOrientation orientation : {TPrinterOrientation::poLandscape, TPrinterOrientation::poPortrait}) {
        printer->SetOrientation(orientation);
        ASSERT_TRUE(dlg->Execute());
        EXPECT_EQ(printer->GetOrientation(), orientation);
        EXPECT_EQ(printer->GetPrinterIndex(), index);
    }
    EXPECT_EQ(shown, 2);
    dlg->OnShow = [&](TObject*) { PostMessageA(dlg->GetHandle(), WM_COMMAND, IDCANCEL, 0); };
    printer->SetOrientation(TPrinterOrientation::poLandscape);
    EXPECT_FALSE(dlg->Execute());
    EXPECT_EQ(printer->GetOrientation(), TPrinterOrientation::poLandscape);
    printer->SetOrientation(TPrinterOrientation::poPortrait);
    EXPECT_FALSE(watchdog.Fired());
}

TEST(MessageDlg, ShowsTheTextUnderTheGivenCaptionAndGivesTheButton)
{
    std::atomic<bool> found{false};
    std::atomic<bool> done{false};
    std::thread presser([&] {
        for (int i = 0; i < 100 && !done; ++i) {
            if (HWND box = FindWindowA(nullptr, "Sheetfold test")) {
                found = true;
                PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            Sleep(50);
        }
    });
    TDialogWatchdog watchdog;
    int answer = MessageDlg("File exists. Overwrite?", "Sheetfold test", MB_OKCANCEL | MB_ICONWARNING);
    done = true;
    presser.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_FALSE(watchdog.Fired());
}

}
