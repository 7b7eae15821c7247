// The main window as a user meets it with real keys and clicks: Del, Enter, Paste and the arrows
// in the image panel's edits, the panel floating in front of the window, the toolbar in a narrow
// window, and tips that must not stay over open menus.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "TestSupport.h"
#include "platform/ImagingLib.h"
#include "skin/SkinDkPanels.h"

namespace {
constexpr COLORREF Teal = RGB(20, 150, 160);

// A tip of the program on the screen now, or 0.
HWND VisibleTip(DWORD processId)
{
    for (HWND wnd : ProcessWindows(processId))
        if (WindowClass(wnd).find("HintWindow") != std::string::npos)
            return wnd;
    return nullptr;
}

// The key names PressKeys takes for the text's letters, digits and blanks.
std::string Keystrokes(const std::string& text)
{
    std::string keys;
    for (char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        keys += c == ' ' ? std::string("space") : upper ? std::string("shift+") + char(c - 'A' + 'a') : std::string(1, c);
        keys += ' ';
    }
    return keys;
}

// The window that has the keyboard focus in the thread of the window.
HWND FocusOf(HWND wnd)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(wnd, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Keeps in *param the edit (class TEdit) that is highest, and of those the leftmost.
BOOL CALLBACK KeepTopLeftEdit(HWND wnd, LPARAM param)
{
    auto* found = reinterpret_cast<HWND*>(param);
    if (WindowClass(wnd) != "TEdit")
        return TRUE;
    const RECT r = ScreenRect(wnd);
    const RECT best = *found ? ScreenRect(*found) : RECT{};
    if (!*found || r.top < best.top || (r.top == best.top && r.left < best.left))
        *found = wnd;
    return TRUE;
}

class TMainWindowFaultTest : public TProgramTest {
protected:
    // The program on a project of one page with one teal picture, shown in front; a titled
    // picture has the hidden title the program gives a picture it inserts, which the memo edits.
    void StartWithPicture(bool titled = false)
    {
        const std::string folder = TestTempDir() + "\\mainwindow";
        CreateDirectoryA(folder.c_str(), nullptr);
        const std::string path = folder + "\\picture.sfp";
        {
            TProjectPtr project = NewTestProject();
            TLayerImage* picture = AddTestImage(AddTestPage(project.get()),
                                                WriteSolidPicture(folder + "\\teal.bmp", 40, 30, Teal),
                                                RECT{3000, 3000, 12000, 10000}, "teal");
            if (titled) {
                TLayerText* title = New<TLayerText>(picture->GetOwner());
                title->SetEnabled(false);
                title->SetVisible(false);
                title->SetText("teal");
                title->SetAttachedTo(picture);
            }
            project->SaveToFile(path);
        }
        ASSERT_TRUE(Program.Start(Quoted(path)));
        ASSERT_TRUE(Program.WaitForCaption("picture - Sheetfold")) << Program.Caption();
        View = Program.FindChild("TSheetfoldView");
        Panel = Program.FindChild("TImagePanel");
        ASSERT_TRUE(View && Panel);
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(Panel) != 0; }));
        ASSERT_TRUE(Program.BringToFront());
    }

    // The picture's box on the screen, empty while it is not drawn.
    RECT PictureOnScreen() const
    {
        RECT box = FindColorBox(CaptureClient(View), Teal);
        if (box.right - box.left < 4 || box.bottom - box.top < 4)
            return RECT{};
        POINT origin{0, 0};
        ClientToScreen(View, &origin);
        OffsetRect(&box, origin.x, origin.y);
        return box;
    }

    // A real click on the picture: it is selected and the page has the focus.
    void ClickPicture()
    {
        RECT box{};
        ASSERT_TRUE(WaitUntil([&] { return (box = PictureOnScreen()).right > 0; })) << "the picture is not shown";
        MouseClick(Centre(box));
        ASSERT_TRUE(Program.Sync());
        ASSERT_TRUE(WaitUntil([&] { return !WindowText(NameBox()).empty(); })) << "the panel shows no selection";
    }

    // A real click on the paper beside the picture (the view's lower right part is paper), where
    // no floating panel covers the page: which place that is depends on the printer's paper.
    void ClickPaper()
    {
        const RECT view = ScreenRect(View);
        const RECT box = PictureOnScreen();
        ASSERT_GT(box.right, 0);
        const LONG below = std::min<LONG>(box.bottom + 30, view.bottom - 10);
        for (const POINT at : {POINT{box.right + 30, below}, POINT{box.left + 5, below}, POINT{box.left - 30, box.top + 5}}) {
            if (::PtInRect(&view, at) && WindowFromPoint(at) == View) {
                MouseClick(at);
                ASSERT_TRUE(Program.Sync());
                return;
            }
        }
        FAIL() << "the paper beside the picture is covered";
    }

    HWND NameBox() const { return FindDescendant(Panel, "TComboBox"); }
    HWND NameEdit() const { return FindDescendant(NameBox(), "Edit"); }
    HWND Memo() const { return FindDescendant(Panel, "TMemo"); }
    // The top-left one of the four length edits: Left.
    HWND LeftEdit() const
    {
        HWND best = nullptr;
        EnumChildWindows(Panel, &KeepTopLeftEdit, reinterpret_cast<LPARAM>(&best));
        return best;
    }
    // The edit beside Left: Top.
    HWND TopEdit() const
    {
        const RECT left = ScreenRect(LeftEdit());
        return FindDescendantIf(Panel, [&](HWND wnd) {
            const RECT r = ScreenRect(wnd);
            return WindowClass(wnd) == "TEdit" && r.top == left.top && r.left > left.right;
        });
    }

    // The edit under Left: Width.
    HWND WidthEdit() const
    {
        const RECT left = ScreenRect(LeftEdit());
        return FindDescendantIf(Panel, [&](HWND wnd) {
            const RECT r = ScreenRect(wnd);
            return WindowClass(wnd) == "TEdit" && r.left == left.left && r.top > left.bottom && r.top < left.bottom + 20;
        });
    }
    // A point on the up arrow of the up-down beside the edit.
    POINT UpArrowOf(HWND edit) const
    {
        const RECT box = ScreenRect(edit);
        HWND upDown = FindDescendantIf(Panel, [&](HWND wnd) {
            const RECT r = ScreenRect(wnd);
            return WindowClass(wnd) == "TUpDown" && r.top == box.top && r.left >= box.right - 2 && r.left <= box.right + 4;
        });
        if (!upDown)
            return POINT{-1, -1};
        const RECT r = ScreenRect(upDown);
        return POINT{(r.left + r.right) / 2, r.top + (r.bottom - r.top) / 4};
    }

    // The panel dragged by its caption into the page's lower right part, away from the picture,
    // where it floats in a window of its own; the picture is selected again.
    void FloatPanel()
    {
        const RECT panel = ScreenRect(Panel);
        const RECT window = ScreenRect(Program.MainWindow());
        MouseDrag(FindHit(Panel, htPanelCaption, POINT{panel.left + 12, panel.top + 1}, POINT{0, 1}, 24),
                  POINT{window.right - 260, window.top + 200});
        ASSERT_TRUE(WaitUntil([&] { return WindowClass(GetAncestor(Panel, GA_ROOT)) != WindowClass(Program.MainWindow()); }))
            << "the panel did not float";
        ASSERT_NO_FATAL_FAILURE(ClickPicture());
    }

    // Clicks into the edit and types the text over what it holds.
    void TypeInto(HWND edit, const std::string& text)
    {
        MouseClick(Centre(ScreenRect(edit)));
        ASSERT_TRUE(WaitUntil([&] { return FocusOf(edit) == edit; })) << WindowClass(edit) << " did not take the focus";
        PressKeys("home shift+end");
        PressKeys(Keystrokes(text));
        Program.Sync();
    }

    // The names the name box lists when its list is opened by a click on its arrow.
    std::vector<std::wstring> ListedNames()
    {
        const RECT box = ScreenRect(NameBox());
        MouseClick(POINT{box.right - 6, (box.top + box.bottom) / 2});
        Program.Sync();
        std::vector<std::wstring> names;
        DWORD_PTR count = 0;
        SendMessageTimeoutW(NameBox(), CB_GETCOUNT, 0, 0, SMTO_NORMAL, 5000, &count);
        for (DWORD_PTR i = 0; i < count; ++i) {
            wchar_t name[256] = {};
            SendMessageTimeoutW(NameBox(), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name), SMTO_NORMAL, 5000, nullptr);
            names.emplace_back(name);
        }
        PressKeys("esc");
        Program.Sync();
        return names;
    }

    HWND View = nullptr;
    HWND Panel = nullptr;
};
} // namespace

TEST_F(TMainWindowFaultTest, DelDeletesForwardInThePanelsEditsAndTheElementOnlyOnThePage)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPicture());
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    const struct {
        const char* What;
        HWND Edit;
    } edits[] = {{"name box", NameEdit()}, {"Left", LeftEdit()}, {"text memo", Memo()}};
    for (const auto& edit : edits) {
        ASSERT_NE(edit.Edit, nullptr) << edit.What;
        TypeInto(edit.Edit, "123");
        PressKeys("home del");
        Program.Sync();
        EXPECT_TRUE(WaitUntil([&] { return WindowText(edit.Edit) == "23"; }, 3000))
            << edit.What << " holds \"" << WindowText(edit.Edit) << "\" after Del at its start";
        EXPECT_GT(PictureOnScreen().right, 0) << "Del in the " << edit.What << " took the picture";
    }
    // On the page, Del deletes the selected picture.
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    PressKeys("del");
    Program.Sync();
    EXPECT_TRUE(WaitUntil([&] { return PictureOnScreen().right == 0; })) << "Del on the page left the picture";
    CloseProgram(Program);
}

TEST_F(TMainWindowFaultTest, TheNameBoxCommitsOnEnterAndOnLeavingForThePaper)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPicture());
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    ASSERT_NE(NameEdit(), nullptr);

    // Enter names the picture; its list, filled from the page when it opens, says so.
    TypeInto(NameEdit(), "Heading");
    PressKeys("enter");
    Program.Sync();
    EXPECT_EQ(ListedNames(), std::vector<std::wstring>{L"Heading"});

    // Typed, then left for the paper: the name is kept, as the panel shows once the picture is
    // selected again.
    TypeInto(NameEdit(), "Two");
    ASSERT_NO_FATAL_FAILURE(ClickPaper());
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    EXPECT_EQ(WindowText(NameBox()), "Two");
    CloseProgram(Program);
}

namespace {
// Puts the text on the clipboard as a program that copies it would.
bool PutTextOnClipboard(const std::string& text)
{
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (block) {
        memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
        GlobalUnlock(block);
        if (!SetClipboardData(CF_TEXT, block))
            GlobalFree(block);
    }
    CloseClipboard();
    return block != nullptr;
}
} // namespace

// Edit > Paste and the toolbar's Paste put the clipboard's text into the panel's edit that has the
// focus, the panel docked or floating in a window of its own; the focus stays in the edit, and
// the value goes to the picture once the page is clicked, as a typed one does.
TEST_F(TMainWindowFaultTest, AValuePastedIntoAnEditByMenuOrToolbarIsCommittedAndKeepsTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPicture());
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    HWND menuBar = MenuBarOf(Program);
    ASSERT_NE(menuBar, nullptr);
    auto pasteByMenu = [&] {
        MouseClick(FindAccessible(menuBar, L"Edit").Center());
        HWND menu = Program.WaitForPopupMenus(1);
        ASSERT_NE(menu, nullptr) << "the Edit menu did not open";
        const TAccessibleItem paste = FindAccessible(menu, L"Paste");
        ASSERT_FALSE(paste.Name.empty()) << "no Paste in the Edit menu";
        MouseClick(paste.Center());
        EXPECT_EQ(Program.WaitForPopupMenus(0), nullptr);
    };
    auto pasteByToolbar = [&] {
        // Open, Save, Print, Cut, Copy, Paste, ...: the buttons show no names, only tips.
        const std::vector<TAccessibleItem> tools = AccessibleChildren(ToolbarOf(Program));
        ASSERT_GT(tools.size(), 5u);
        MouseClick(tools[5].Center());
    };
    const struct {
        const char* Way;
        bool Floating;
        std::function<void()> Paste;
    } cases[] = {
        {"Edit > Paste, panel docked", false, pasteByMenu},
        {"toolbar Paste, panel docked", false, pasteByToolbar},
        {"Edit > Paste, panel floating", true, pasteByMenu},
    };
    int value = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Way);
        if (c.Floating && WindowClass(GetAncestor(Panel, GA_ROOT)) == WindowClass(Program.MainWindow())) {
            ASSERT_NO_FATAL_FAILURE(FloatPanel());
        }
        HWND top = TopEdit();
        ASSERT_NE(top, nullptr);
        const std::string pasted = std::to_string(++value);
        ASSERT_TRUE(PutTextOnClipboard(pasted));
        MouseClick(Centre(ScreenRect(top)));
        ASSERT_TRUE(WaitUntil([&] { return FocusOf(top) == top; })) << "the Top edit did not take the focus";
        PressKeys("home shift+end");
        ASSERT_NO_FATAL_FAILURE(c.Paste());
        Program.Sync();
        EXPECT_TRUE(WaitUntil([&] { return WindowText(top) == pasted; }, 3000)) << WindowText(top);
        EXPECT_EQ(FocusOf(top), top) << "the focus went to " << WindowClass(FocusOf(top));
        // Applied to the picture: the panel shows it once the picture is selected again.
        ASSERT_NO_FATAL_FAILURE(ClickPaper());
        ASSERT_NO_FATAL_FAILURE(ClickPicture());
        EXPECT_EQ(WindowText(top), pasted + ".00");
    }
    CloseProgram(Program);
}

// The arrows beside the length edits take no focus, so nothing leaves the edit typed into when
// one is clicked: what it holds goes to the picture before the arrow nudges and the panel shows
// the picture again, docked or floating, for the title in the memo as for a length.
TEST_F(TMainWindowFaultTest, AnArrowCommitsWhatWasTypedIntoAnotherEditBeforeItNudges)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPicture(true));
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    const struct {
        const char* What;
        bool Floating;
        std::function<HWND()> Edit;
        const char* Typed;
        const char* Shown;
    } cases[] = {
        {"a title typed into the memo, panel docked", false, [this] { return Memo(); }, "Hello walk", "Hello walk"},
        {"a value typed into Left, panel docked", false, [this] { return LeftEdit(); }, "55", "55.00"},
        {"a value typed into Left, panel floating", true, [this] { return LeftEdit(); }, "57", "57.00"},
        {"a title typed into the memo, panel floating", true, [this] { return Memo(); }, "Two words", "Two words"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Floating && WindowClass(GetAncestor(Panel, GA_ROOT)) == WindowClass(Program.MainWindow())) {
            ASSERT_NO_FATAL_FAILURE(FloatPanel());
        }
        HWND edit = c.Edit();
        HWND width = WidthEdit();
        ASSERT_TRUE(edit && width);
        const POINT up = UpArrowOf(width);
        ASSERT_NE(up.x, -1) << "no up-down beside Width";
        char nudged[32];
        std::snprintf(nudged, sizeof nudged, "%.2f", std::atof(WindowText(width).c_str()) + 1);
        ASSERT_NO_FATAL_FAILURE(TypeInto(edit, c.Typed));
        MouseClick(up);
        Program.Sync();
        EXPECT_TRUE(WaitUntil([&] { return WindowText(width) == nudged; }, 3000)) << WindowText(width);
        EXPECT_EQ(WindowText(edit), c.Shown) << "the arrow dropped what was typed";
        // The picture has both: the panel shows them once it is selected again.
        ASSERT_NO_FATAL_FAILURE(ClickPaper());
        ASSERT_NO_FATAL_FAILURE(ClickPicture());
        EXPECT_EQ(WindowText(edit), c.Shown);
        EXPECT_EQ(WindowText(width), nudged);
    }
    CloseProgram(Program);
}

// Each picture dialog opens with the keys in its file name box, as the project dialogs do: a
// name typed at once, over the one the dialog offers, and Enter are taken.
TEST_F(TMainWindowFaultTest, APictureDialogTakesANameTypedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPicture());
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    const std::string folder = TestTempDir() + "\\mainwindow";
    const std::string typed = WriteSolidPicture(folder + "\\typed.bmp", 32, 16, RGB(220, 30, 30));
    const std::string saved = folder + "\\saved.bmp";
    const std::string exported = folder + "\\exported.bmp";
    const struct {
        const char* Name;
        int Command;
        std::string Typed;
        std::function<bool()> TakenIn;
    } cases[] = {
        {"a picture's Save As", cmdImageSaveAs, saved,
         [&] { return WaitUntil([&] { return DecodePicture(saved).Width == 40; }); }},
        {"File > Export", cmdExport, exported,
         [&] { return AnswerExportBox(Program, 0) && WaitUntil([&] { return DecodePicture(exported).Width > 0; }); }},
        {"Insert > Image", cmdInsertImage, typed,
         [&] { return WaitUntil([&] { return WindowText(NameBox()) == "typed.bmp"; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Program.PostCommand(c.Command);
        HWND dialog = Program.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(Program.BringToFront(dialog));
        HWND focus = FocusOf(dialog);
        TypeText(c.Typed);
        const bool named = WaitUntil([&] { return FileDialogName(dialog) == c.Typed; }, 3000);
        EXPECT_TRUE(named) << "the name box holds \"" << FileDialogName(dialog) << "\"; the keys went to "
                           << WindowClass(focus) << " " << GetDlgCtrlID(focus);
        if (!named) {
            PressDialogButton(dialog, IDCANCEL);
            ASSERT_TRUE(Program.WaitForDialogsGone());
            continue;
        }
        PressKeys("enter");
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); })) << "Enter left the dialog open";
        EXPECT_TRUE(c.TakenIn());
    }
    CloseProgram(Program);
}

// A picture inserted is the selection afterwards whatever its size: the panel shows it, not the
// picture that was selected before.
TEST_F(TMainWindowFaultTest, ALargePictureInsertedIsTheSelection)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPicture());
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    ASSERT_EQ(WindowText(NameBox()), "teal");
    const std::string large = WriteSolidPicture(TestTempDir() + "\\mainwindow\\large.jpg", 12000, 9000,
                                                RGB(220, 30, 30), IL_FILE_JFIF);
    PressKeys("ctrl+i");
    ASSERT_TRUE(Program.AnswerFileDialog(Program.WaitForFileDialog(), large));
    EXPECT_TRUE(WaitUntil([&] { return WindowText(NameBox()) == "large.jpg"; }, 60000))
        << "the panel shows " << WindowText(NameBox());
    EXPECT_FALSE(Program.HasDialog()) << MessageBoxText(Program.WaitForMessageBox(0));
    CloseProgram(Program);
}

namespace {
// Whether the window stands just above its owner: owned by it and with no visible window between
// them in the z-order.
bool JustAboveOwner(HWND wnd, HWND owner)
{
    if (GetWindow(wnd, GW_OWNER) != owner)
        return false;
    for (HWND w = GetWindow(wnd, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == owner)
            return true;
        if (IsWindowVisible(w))
            return false;
    }
    return false;
}
} // namespace

// A floating panel is owned by the main window and stays just above it whatever is clicked there:
// the page after work in the panel (the main window is activated from the panel's window), or a
// page tab while the main window is active (the focus moves within it).
TEST_F(TMainWindowFaultTest, AFloatingPanelStaysJustAboveTheMainWindowWhateverIsClicked)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPicture());
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    ASSERT_NO_FATAL_FAILURE(FloatPanel());
    HWND floating = GetAncestor(Panel, GA_ROOT);
    HWND main = Program.MainWindow();
    HWND tabs = Program.FindChild("TTabControl");
    ASSERT_NE(tabs, nullptr);
    const struct {
        const char* What;
        std::function<void()> Click;
    } cases[] = {
        {"the page, after typing into the panel",
         [&] {
             ASSERT_NO_FATAL_FAILURE(TypeInto(TopEdit(), "44"));
             ASSERT_NO_FATAL_FAILURE(ClickPicture());
         }},
        {"a page tab", [&] { MouseClick(POINT{ScreenRect(tabs).left + 12, ScreenRect(tabs).top + 8}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Read only from a panel that stands in front: one stacked under the main window as it
        // was shown would make a click meant for it miss, not show that a click sank it.
        ASSERT_TRUE(WaitUntil([&] { return JustAboveOwner(floating, main); }, 3000))
            << "the panel is not just above the main window before the click";
        ASSERT_NO_FATAL_FAILURE(c.Click());
        Program.Sync();
        EXPECT_EQ(GetWindow(floating, GW_OWNER), main) << "the panel's window is not owned by the main window";
        // The window system reorders what it shows after the click is handled: watch a while.
        EXPECT_FALSE(WaitUntil([&] { return !JustAboveOwner(floating, main); }, 1500))
            << "the panel went behind the main window";
    }
    CloseProgram(Program);
}

namespace {
// Whether the toolbar shows each of its items, in their order, and where its chevron is (an empty
// name while it has none).
struct TToolbarItems {
    std::vector<bool> Shown;
    TAccessibleItem Chevron;
};

TToolbarItems ToolbarItems(HWND toolbar)
{
    TToolbarItems items;
    for (const TAccessibleItem& item : AccessibleChildren(toolbar)) {
        if (item.Label() == L"More Buttons")
            items.Chevron = item;
        else
            items.Shown.push_back(!(item.State & STATE_SYSTEM_INVISIBLE));
    }
    return items;
}

// No tip of the program shows for a while: one still up, or one the timer brings back, fails.
bool NoTipFor(DWORD processId, DWORD ms)
{
    return !WaitUntil([&] { return VisibleTip(processId) != nullptr; }, ms);
}
} // namespace

TEST_F(TMainWindowFaultTest, ANarrowWindowHidesTheLastToolbarItemsUntilWidenedAndTheirTipsGoWhenMenusOpen)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPicture());
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    HWND toolbar = ToolbarOf(Program);
    ASSERT_NE(toolbar, nullptr);
    const std::vector<TAccessibleItem> all = AccessibleChildren(toolbar);
    const std::vector<bool> wide = ToolbarItems(toolbar).Shown;
    ASSERT_GE(wide.size(), 12u);
    ASSERT_EQ(std::count(wide.begin(), wide.end(), false), 0) << "the wide window hides toolbar items";

    // The tip of a drop-down goes when its menu opens, whether the tip already shows or is still
    // to come when the click comes.
    const TAccessibleItem rotate = FindAccessible(toolbar, L"Rotate");
    ASSERT_FALSE(rotate.Name.empty()) << "no Rotate drop-down";
    for (bool tipShown : {true, false}) {
        SCOPED_TRACE(tipShown ? "clicked under the tip" : "clicked before the tip");
        if (tipShown) {
            EXPECT_FALSE(Program.HoverHint(rotate.Center()).empty()) << "the Rotate drop-down shows no tip";
        }
        MouseClick(rotate.Center());
        ASSERT_NE(Program.WaitForPopupMenus(1), nullptr) << "the Rotate menu did not open";
        EXPECT_TRUE(NoTipFor(Program.ProcessId(), 1500)) << "a tip stays over the open Rotate menu";
        // The menu, then the toolbar's highlight.
        PressKeys("esc");
        EXPECT_EQ(Program.WaitForPopupMenus(0), nullptr);
        PressKeys("esc");
        MoveMouse(POINT{0, 0});
    }

    // A window too narrow for the toolbar keeps its first items and hides its last ones.
    const RECT window = ScreenRect(Program.MainWindow());
    const RECT bar = ScreenRect(toolbar);
    const int narrow = (bar.right - bar.left) / 2 + (bar.left - window.left) + 40;
    SetWindowPos(Program.MainWindow(), nullptr, 0, 0, narrow, window.bottom - window.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Program.Sync();
    TToolbarItems items;
    ASSERT_TRUE(WaitUntil([&] {
        items = ToolbarItems(toolbar);
        return std::count(items.Shown.begin(), items.Shown.end(), false) > 0 && !items.Chevron.Name.empty();
    })) << "the toolbar shows all its items in a window " << narrow << " wide";
    const auto firstHidden = std::find(items.Shown.begin(), items.Shown.end(), false);
    EXPECT_GT(firstHidden - items.Shown.begin(), 2) << "the first items are hidden";
    EXPECT_EQ(std::count(firstHidden, items.Shown.end(), true), 0)
        << "an item after a hidden one is shown: the last ones must go first";

    // The chevron's popup holds the hidden ones, and the chevron's tip, still to come when the
    // click comes, does not come over it.
    MouseClick(items.Chevron.Center());
    HWND popup = Program.WaitForPopupMenus(1);
    ASSERT_NE(popup, nullptr) << "the chevron opened nothing";
    EXPECT_TRUE(NoTipFor(Program.ProcessId(), 1500)) << "a tip comes over the chevron's popup";
    PressKeys("esc");
    EXPECT_EQ(Program.WaitForPopupMenus(0), nullptr);
    EXPECT_FALSE(Program.HoverHint(items.Chevron.Center()).empty()) << "the chevron shows no tip";

    // A scale chosen in the popup's Scale box, then the window as wide as at first again: every
    // item is back in its old place, the Scale box's label too, with the scale chosen.
    MouseClick(items.Chevron.Center());
    popup = Program.WaitForPopupMenus(1);
    ASSERT_NE(popup, nullptr) << "the chevron opened nothing the second time";
    const std::vector<TAccessibleItem> hidden = AccessibleChildren(popup);
    ASSERT_FALSE(hidden.empty());
    ASSERT_EQ(hidden.back().Value, L"Auto") << "the Scale box is not in the chevron's popup";
    MouseClick(hidden.back().Center());
    ASSERT_NE(Program.WaitForPopupMenus(2), nullptr) << "the Scale box's list did not open";
    PressKeys("home down down down down enter");
    EXPECT_EQ(Program.WaitForPopupMenus(0, 3000), nullptr);
    SetWindowPos(Program.MainWindow(), nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Program.Sync();
    auto inPlace = [](const TAccessibleItem& now, const TAccessibleItem& before) {
        return EqualRect(&now.Bounds, &before.Bounds) &&
               (now.State & STATE_SYSTEM_INVISIBLE) == (before.State & STATE_SYSTEM_INVISIBLE);
    };
    std::vector<TAccessibleItem> widened;
    std::string misplaced;
    EXPECT_TRUE(WaitUntil([&] {
        widened = AccessibleChildren(toolbar);
        misplaced.clear();
        for (size_t i = 0; i < all.size(); ++i)
            if (i >= widened.size() || !inPlace(widened[i], all[i]))
                misplaced.append(1, ' ').append(std::to_string(i));
        return misplaced.empty() && widened.size() == all.size();
    })) << "widened again, the toolbar's items out of place:" << misplaced;
    ASSERT_FALSE(widened.empty());
    EXPECT_EQ(widened.back().Value, L"100%");
    CloseProgram(Program);
}

// View > Language lists the English file the build puts beside the program, so that a user who
// chose another language finds the way back; a program with no language files beside it shows
// the item disabled rather than an empty submenu.
TEST_F(TProgramTest, TheLanguageMenuOffersEnglishAndNoEmptyBox)
{
    const std::string shipped = SheetfoldExePath();
    const std::string alone = TestTempDir() + "\\alone";
    CreateDirectoryA(alone.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(shipped.c_str(), (alone + "\\Sheetfold.exe").c_str(), FALSE));
    const struct {
        std::string Program;
        bool Listed;
    } runs[] = {{shipped, true}, {alone + "\\Sheetfold.exe", false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.Program);
        _putenv_s("SF_SHEETFOLD_EXE", run.Program.c_str());
        const bool started = Program.Start();
        _putenv_s("SF_SHEETFOLD_EXE", shipped.c_str());
        ASSERT_TRUE(started);
        ASSERT_TRUE(Program.BringToFront());
        HWND menuBar = MenuBarOf(Program);
        ASSERT_NE(menuBar, nullptr);
        MouseClick(FindAccessible(menuBar, L"View").Center());
        HWND view = Program.WaitForPopupMenus(1);
        ASSERT_NE(view, nullptr) << "the View menu did not open";
        const TAccessibleItem language = FindAccessible(view, L"Language");
        ASSERT_FALSE(language.Name.empty()) << "no Language item";
        EXPECT_EQ((language.State & STATE_SYSTEM_UNAVAILABLE) == 0, run.Listed);
        MouseClick(language.Center());
        HWND languages = Program.WaitForPopupMenus(2, run.Listed ? DriverWaitMs : 1500);
        if (run.Listed) {
            ASSERT_NE(languages, nullptr) << "the Language submenu did not open";
            const std::vector<std::wstring> names = Labels(AccessibleChildren(languages));
            EXPECT_EQ(std::count(names.begin(), names.end(), L"English"), 1);
        } else {
            EXPECT_EQ(languages, nullptr) << "an empty Language submenu opened";
        }
        PressKeys("esc esc esc");
        EXPECT_TRUE(Program.WaitForPopupMenus(0) == nullptr);
        CloseProgram(Program);
    }
}

namespace {
// The darkest pixel of the menu bar item's text: black while the program is active, the grey
// text colour while it is not.
COLORREF DarkestOfItem(HWND bar, const std::wstring& label)
{
    const TDecodedPicture picture = CaptureClient(bar);
    RECT item = FindAccessible(bar, label).Bounds;
    POINT origin{0, 0};
    ClientToScreen(bar, &origin);
    OffsetRect(&item, -origin.x, -origin.y);
    COLORREF darkest = RGB(255, 255, 255);
    auto sum = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); };
    for (int y = std::max<LONG>(item.top, 0); y < std::min<LONG>(item.bottom, picture.Height); ++y)
        for (int x = std::max<LONG>(item.left, 0); x < std::min<LONG>(item.right, picture.Width); ++x)
            if (sum(picture.Pixel(x, y)) < sum(darkest))
                darkest = picture.Pixel(x, y);
    return darkest;
}

// The active window of the window's thread, as GetActiveWindow gives it there.
HWND ActiveWindowOf(HWND wnd)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(wnd, nullptr), &info) ? info.hwndActive : nullptr;
}

// Answers the program's message boxes with OK until none comes; how many there were.
int AnswerMessageBoxes(const TProgramDriver& program)
{
    int count = 0;
    while (HWND box = program.WaitForMessageBox(count == 0 ? DriverWaitMs : 1500)) {
        ++count;
        PressDialogButton(box, IDOK);
        WaitUntil([&] { return !IsWindow(box); });
    }
    return count;
}
} // namespace

// After each box and dialog of the program closes, the main window is active again and takes the
// keys: its menu bar has the active look and the next Ctrl+O opens the Open dialog. A project
// opened through Ctrl+O also leaves it active: the progress window that showed while it loaded
// must not take the activation with it. The error boxes come one after the other, and the last
// one reports a failure that no window asked for.
TEST_F(TMainWindowFaultTest, AProjectOpenedByTheDialogAndEachBoxClosedLeaveTheWindowActive)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPicture());
    const std::string folder = TestTempDir() + "\\mainwindow";
    const std::string project = folder + "\\picture.sfp";
    const std::string unreadable = WriteSolidPicture(folder + "\\unreadable.png", 40, 30, Teal, IL_FILE_PNG);
    {
        // Its header whole, its pixel data gone.
        std::string bytes = ReadBytes(unreadable);
        bytes.replace(33, std::string::npos, std::string(bytes.size() - 33, 'x'));
        WriteBytes("mainwindow\\unreadable.png", bytes);
    }
    const std::string bytes = ReadBytes(project);
    const std::string halved = WriteBytes("mainwindow\\halved.sfp", bytes.substr(0, bytes.size() / 2));
    const struct {
        const char* Name;
        std::function<void()> OpenAndAnswer;
        int Boxes;
    } cases[] = {
        {"a project opened by the Open dialog",
         [&] {
             PressKeys("ctrl+n");
             ASSERT_TRUE(Program.WaitForCaption("Untitled - Sheetfold"));
             PressKeys("ctrl+o");
             ASSERT_TRUE(Program.AnswerFileDialog(Program.WaitForFileDialog(), project));
             ASSERT_TRUE(Program.WaitForCaption("picture - Sheetfold"));
         },
         0},
        {"Insert > Image with a picture that cannot be read",
         [&] {
             PressKeys("alt+i i");
             ASSERT_TRUE(Program.AnswerFileDialog(Program.WaitForFileDialog(), unreadable));
         },
         2},
        {"the Open dialog with a project cut in half",
         [&] {
             PressKeys("ctrl+o");
             ASSERT_TRUE(Program.AnswerFileDialog(Program.WaitForFileDialog(), halved));
         },
         1},
        {"the Open dialog cancelled",
         [&] {
             PressKeys("ctrl+o");
             HWND dialog = Program.WaitForFileDialog();
             ASSERT_NE(dialog, nullptr);
             PressDialogButton(dialog, IDCANCEL);
         },
         0},
        {"the About box left by Esc",
         [&] {
             PressKeys("alt+h a");
             ASSERT_NE(Program.WaitForClass("TAboutForm"), nullptr);
             PressKeys("esc");
             ASSERT_TRUE(Program.WaitForClassGone("TAboutForm"));
         },
         0},
    };
    HWND menuBar = MenuBarOf(Program);
    ASSERT_NE(menuBar, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Program.BringToFront(Program.MainWindow()));
        ASSERT_NO_FATAL_FAILURE(c.OpenAndAnswer());
        EXPECT_EQ(c.Boxes > 0 ? AnswerMessageBoxes(Program) : 0, c.Boxes);
        ASSERT_TRUE(Program.WaitForDialogsGone());
        EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == Program.MainWindow(); }, 3000))
            << "the main window is not in front";
        EXPECT_EQ(ActiveWindowOf(Program.MainWindow()), Program.MainWindow()) << "the main window is not active";
        EXPECT_TRUE(WaitUntil([&] { return DarkestOfItem(menuBar, L"File") == RGB(0, 0, 0); }, 3000))
            << "the menu bar keeps the inactive look";
        PressKeys("ctrl+o");
        HWND open = Program.WaitForFileDialog(5000);
        EXPECT_NE(open, nullptr) << "Ctrl+O opened nothing";
        if (open)
            PressDialogButton(open, IDCANCEL);
        ASSERT_TRUE(Program.WaitForDialogsGone());
    }
    CloseProgram(Program);
}

namespace {
// How wide the text's ink is when a window of this process draws it on the screen with the font.
int InkWidthOnScreen(const char* text, const LOGFONTA& font, COLORREF color)
{
    HWND wnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 40,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    UpdateWindow(wnd);
    HDC dc = GetDC(wnd);
    RECT all{0, 0, 300, 40};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HFONT handle = CreateFontIndirectA(&font);
    HGDIOBJ old = SelectObject(dc, handle);
    SetTextColor(dc, color);
    SetBkMode(dc, TRANSPARENT);
    RECT r{4, 4, 300, 40};
    DrawTextA(dc, text, -1, &r, DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(handle);
    ReleaseDC(wnd, dc);
    // The drawing reaches the screen once the window's thread takes its messages.
    RECT ink{};
    WaitUntil([&] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_PAINT)
                DispatchMessageA(&msg);
        ink = FindColorBox(CaptureClient(wnd), color, 40);
        return ink.right > ink.left;
    }, 3000);
    DestroyWindow(wnd);
    return ink.right - ink.left;
}
} // namespace

// The About box's links show whole: as wide as the same text drawn on the screen in their font.
TEST_F(TProgramTest, TheAboutBoxShowsItsLinksWhole)
{
    ASSERT_TRUE(Program.Start());
    ASSERT_TRUE(Program.BringToFront());
    PressKeys("alt+h a");
    HWND box = Program.WaitForClass("TAboutForm");
    ASSERT_NE(box, nullptr) << "Help > About opened nothing";
    constexpr COLORREF Link = RGB(0, 0, 255);
    RECT links{};
    ASSERT_TRUE(WaitUntil([&] { return (links = FindColorBox(CaptureClient(box), Link, 40)).right > 0; }))
        << "no link is drawn";
    LOGFONTA font{};
    font.lfHeight = -11;
    font.lfWeight = FW_NORMAL;
    font.lfUnderline = TRUE;
    lstrcpyA(font.lfFaceName, "MS Sans Serif");
    EXPECT_GE(links.right - links.left, InkWidthOnScreen("www.sheetfold.com", font, Link)) << "a link is cut";
    // It has no button: Esc closes it.
    ASSERT_TRUE(Program.BringToFront(box));
    PressKeys("esc");
    EXPECT_TRUE(Program.WaitForClassGone("TAboutForm"));
    CloseProgram(Program);
}
