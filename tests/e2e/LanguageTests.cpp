// Language files of other alphabets on the running program: a German one with umlauts and a
// Russian one in code page 1251, the latter with the program under a Russian locale. The panels
// and the export box take the file's texts, and GetWindowTextW reads them back whole; the menu
// items' names read through the accessibility interface and the toolbar's tips match them too.
// English chosen again from the menu keeps the panel's label for a selected text.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "E2ESupport.h"
#include "TestSupport.h"
#include "skin/SkinDkPanels.h"

namespace {

// A language file carried in the test program, and the code page it is written in, which the
// program must run under: Wine takes the code page from the locale the program inherits.
struct TLanguageRun {
    const char* Resource;
    UINT CodePage;
};
constexpr TLanguageRun German{"DEUTSCH_INI", 1252};
constexpr TLanguageRun Russian{"RUSSIAN_INI", 1251};

// The languages the Language submenu offers beside English, by the name it shows them by, and
// whether their labels are longer than English ones.
struct TMenuLanguage {
    TLanguageRun Run;
    const wchar_t* Name;
    bool Widens;
};
constexpr TMenuLanguage MenuLanguages[] = {{German, L"Deutsch", false},
                                           {Russian, L"\x0420\x0443\x0441\x0441\x043A\x0438\x0439", true}};

std::string ResourceBytes(const char* name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, name, MAKEINTRESOURCEA(10));
    HGLOBAL data = info ? LoadResource(module, info) : nullptr;
    if (!data)
        return {};
    return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(module, info));
}

std::wstring Widen(const std::string& text, UINT codePage)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<size_t>(
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

// The caption and the hint ("caption|hint") of an [Interface] key.
struct TInterfaceText {
    std::wstring Caption;
    std::wstring Hint;
};

// Each [Interface] key's texts, unescaped, in UTF-16.
std::map<int, TInterfaceText> InterfaceTexts(const std::string& file, UINT codePage)
{
    std::map<int, TInterfaceText> texts;
    std::istringstream lines(file);
    std::string line, section;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 1 && line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t equals = line.find('=');
        if (section != "Interface" || equals == std::string::npos)
            continue;
        std::string value;
        const std::string escaped = line.substr(equals + 1);
        for (size_t i = 0; i < escaped.size(); ++i) {
            const bool blank = escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == 's';
            value += blank ? ' ' : escaped[i];
            i += blank;
        }
        const size_t bar = value.find('|');
        TInterfaceText& text = texts[std::stoi(line.substr(0, equals))];
        text.Caption = Widen(value.substr(0, bar), codePage);
        if (bar != std::string::npos)
            text.Hint = Widen(value.substr(bar + 1), codePage);
    }
    return texts;
}

// A caption as the menus show it to a screen reader: without its accelerator mark.
std::wstring WithoutMark(std::wstring caption)
{
    caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
    return caption;
}

std::wstring WindowTextW(HWND wnd)
{
    wchar_t text[512] = {};
    SendMessageTimeoutW(wnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
    return text;
}

// Every window of the process, its top-level ones and all their descendants.
std::vector<HWND> AllWindows(DWORD processId)
{
    std::vector<HWND> all;
    for (HWND top : ProcessWindows(processId)) {
        all.push_back(top);
        std::vector<HWND> children = ChildWindows(top);
        all.insert(all.end(), children.begin(), children.end());
    }
    return all;
}

// The image panel's title label: the lowest label of the panel's left column above the text
// memo; 0 when there is none.
HWND TitleLabel(HWND panel)
{
    HWND memo = FindDescendant(panel, "TMemo");
    if (!memo)
        return nullptr;
    const RECT below = ScreenRect(memo);
    HWND title = nullptr;
    for (HWND wnd : ChildWindows(panel)) {
        const RECT r = ScreenRect(wnd);
        if (WindowClass(wnd) == "TSkinLabel" && IsWindowVisible(wnd) && r.left == below.left && r.bottom <= below.top &&
            (!title || r.top > ScreenRect(title).top))
            title = wnd;
    }
    return title;
}

// The dark pixels of a window's client area, from the first row and column that has any: the
// letters as they stand, wherever the window's edges are.
std::vector<POINT> Letters(HWND wnd)
{
    const TDecodedPicture picture = CaptureClient(wnd);
    std::vector<POINT> dark;
    LONG left = picture.Width, top = picture.Height;
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) {
            const COLORREF c = picture.Pixel(x, y);
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 300) {
                dark.push_back(POINT{x, y});
                left = std::min<LONG>(left, x);
                top = std::min<LONG>(top, y);
            }
        }
    for (POINT& p : dark)
        p = POINT{p.x - left, p.y - top};
    return dark;
}

// The rightmost column of the picture that holds anything but its most common colour, the
// background; -1 when none does.
int RightmostInk(const TDecodedPicture& picture)
{
    std::map<COLORREF, int> counts;
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            ++counts[picture.Pixel(x, y)];
    if (counts.empty())
        return -1;
    const COLORREF background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    for (int x = picture.Width - 1; x >= 0; --x)
        for (int y = 0; y < picture.Height; ++y)
            if (!NearColor(picture.Pixel(x, y), background, 24))
                return x;
    return -1;
}

// The panel's themed labels and radio buttons show their texts whole: each stands inside the
// panel, overlaps none of the panel's other controls, and its letters end short of its right
// edge, where a text too long for it is cut off; a radio button's text stands clear of the next
// radio button.
constexpr int RadioTextGap = 6;

void ExpectTextsShownWhole(HWND panel)
{
    ASSERT_NE(panel, nullptr);
    RECT inside{};
    GetClientRect(panel, &inside);
    MapWindowPoints(panel, nullptr, reinterpret_cast<POINT*>(&inside), 2);
    std::vector<HWND> controls;
    for (HWND wnd : ChildWindows(panel))
        if (GetParent(wnd) == panel && IsWindowVisible(wnd))
            controls.push_back(wnd);
    for (HWND wnd : controls) {
        const std::string kind = WindowClass(wnd);
        if (kind != "TSkinLabel" && kind != "TSkinRadioButton")
            continue;
        const RECT r = ScreenRect(wnd);
        const std::string where = kind + " at " + std::to_string(r.left - inside.left) + "," + std::to_string(r.top - inside.top) +
                                  " to " + std::to_string(r.right - inside.left);
        EXPECT_TRUE(r.left >= inside.left && r.right <= inside.right)
            << where << " leaves the panel, " << inside.right - inside.left << " wide";
        for (HWND other : controls) {
            RECT overlap{};
            const RECT o = ScreenRect(other);
            EXPECT_TRUE(other == wnd || !IntersectRect(&overlap, &r, &o))
                << where << " overlaps a " << WindowClass(other) << " at " << o.left - inside.left << "," << o.top - inside.top;
        }
        // A text too long is cut at the edge, a radio button's two pixels short of it: whole, it
        // leaves a column blank there.
        const bool radio = kind == "TSkinRadioButton";
        const TDecodedPicture shown = CaptureClient(wnd);
        const int ink = RightmostInk(shown);
        EXPECT_LT(ink, shown.Width - (radio ? 3 : 1)) << where << ": its text runs to its right edge";
        if (!radio)
            continue;
        // Nor does it run into the next control of its row.
        for (HWND other : controls) {
            const RECT o = ScreenRect(other);
            EXPECT_TRUE(o.top != r.top || o.left <= r.left || o.left - (r.left + ink) > RadioTextGap)
                << where << ": its text ends " << o.left - (r.left + ink) - 1 << " pixels before the next control";
        }
    }
}

bool SameLetters(const std::vector<POINT>& a, const std::vector<POINT>& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](POINT p, POINT q) { return p.x == q.x && p.y == q.y; });
}

class TLanguageTest : public TProgramTest {
protected:
    // Starts the program with the language file on a project
    // with one picture, so that the export box can be reached.
    void StartWith(const TLanguageRun& run)
    {
        // The run under the file's locale (ctest's e2e_ru_RU for Russian) says so; elsewhere
        // the case has nothing to check.
        const char* required = std::getenv("SF_REQUIRE_CODEPAGE");
        if (GetACP() != run.CodePage) {
            ASSERT_FALSE(required && std::atoi(required) == int(run.CodePage))
                << "not under the code page " << run.CodePage << ": scripts/setup.sh generates the locale";
            GTEST_SKIP() << "runs under the code page " << run.CodePage;
        }
        const std::string bytes = ResourceBytes(run.Resource);
        ASSERT_FALSE(bytes.empty()) << run.Resource;
        Texts = InterfaceTexts(bytes, run.CodePage);
        ASSERT_GT(Texts.size(), 100u);
        Folder = TestTempDir() + "\\" + std::to_string(run.CodePage);
        CreateDirectoryA(Folder.c_str(), nullptr);
        const std::string file = WriteBytes(std::to_string(run.CodePage) + "\\language.ini", bytes);
        Project = Folder + "\\language.sfp";
        {
            TProjectPtr project = NewTestProject();
            AddTestImage(AddTestPage(project.get()), WriteSolidPicture(Folder + "\\p.bmp", 8, 8, RGB(0, 0, 200)),
                         RECT{6000, 7000, 10000, 10000}, "p");
            project->SaveToFile(Project);
        }
        WriteSetting("Language", file);
        ASSERT_TRUE(Program.Start(Quoted(Project)));
        ASSERT_TRUE(Program.WaitForCaption("language - Sheetfold")) << Program.Caption();
    }

    void TearDown() override
    {
        WriteSetting("Language", "English");
        TProgramTest::TearDown();
    }

    const std::wstring& Caption(int key) { return Texts[key].Caption; }
    const std::wstring& Hint(int key) { return Texts[key].Hint; }

    // The menu bar's items and the File menu's, read through the accessibility interface.
    void ExpectMenusRecaptioned()
    {
        ASSERT_TRUE(Program.BringToFront());
        HWND menuBar = MenuBarOf(Program);
        ASSERT_NE(menuBar, nullptr);
        std::vector<std::wstring> expected;
        for (int key : {400, 500, 600, 700, 1000})
            expected.push_back(WithoutMark(Caption(key)));
        EXPECT_EQ(Labels(AccessibleChildren(menuBar)), expected);

        MouseClick(FindAccessible(menuBar, WithoutMark(Caption(400))).Center());
        HWND file = Program.WaitForPopupMenus(1);
        ASSERT_NE(file, nullptr) << "the File menu did not open";
        std::vector<std::wstring> items = Labels(AccessibleChildren(file));
        items.erase(std::remove(items.begin(), items.end(), L""), items.end());
        expected.clear();
        for (int key : {401, 402, 404, 405, 406, 407, 408})
            expected.push_back(WithoutMark(Caption(key)));
        EXPECT_EQ(items, expected);
        PressKeys("esc esc");
        EXPECT_EQ(Program.WaitForPopupMenus(0), nullptr);
    }

    void ExpectRecaptioned()
    {
        // The panels' controls that are windows of their own.
        std::vector<std::wstring> texts;
        for (HWND wnd : AllWindows(Program.ProcessId()))
            texts.push_back(WindowTextW(wnd));
        // (The themed buttons and radio buttons draw their captions and keep no window text.)
        for (int key : {107, 108, 109, 110, 119, 205})
            EXPECT_NE(std::find(texts.begin(), texts.end(), Caption(key)), texts.end()) << key;

        // The export box, left by Esc.
        Program.PostCommand(cmdExport);
        ASSERT_TRUE(Program.AnswerFileDialog(Program.WaitForFileDialog(), Folder + "\\page.png", 2));
        HWND box = Program.WaitForClass("TExportForm");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(WindowTextW(box), Caption(8101));
        std::vector<std::wstring> boxTexts;
        for (HWND wnd : AllWindows(Program.ProcessId()))
            if (IsChild(box, wnd))
                boxTexts.push_back(WindowTextW(wnd));
        for (int key : {8103, 8104})
            EXPECT_NE(std::find(boxTexts.begin(), boxTexts.end(), Caption(key)), boxTexts.end()) << key;
        PostMessageW(box, WM_CLOSE, 0, 0);
        EXPECT_TRUE(Program.WaitForClassGone("TExportForm"));
        CloseProgram(Program);
    }

    // The tips the toolbar's buttons show under the mouse; a tip that only repeats an item's own
    // caption (the "Scale:" label's) is none of the file's hints.
    void ExpectToolbarTips()
    {
        ASSERT_TRUE(Program.BringToFront());
        HWND toolbar = ToolbarOf(Program);
        ASSERT_NE(toolbar, nullptr);
        std::vector<std::wstring> tips;
        for (const auto& [button, tip] : ToolButtonHints(Program, toolbar))
            if (!tip.empty() && tip != button.Label())
                tips.push_back(tip);
        std::vector<std::wstring> expected;
        for (int key : {306, 307, 308, 309, 310, 311, 312, 301, 302, 304, 305})
            expected.push_back(Hint(key));
        EXPECT_EQ(tips, expected);
        CloseProgram(Program);
    }

    // View > Language > the named language, by real clicks on the menus as they are captioned now.
    void ChooseLanguage(const std::wstring& view, const std::wstring& language, const std::wstring& name)
    {
        ASSERT_TRUE(Program.BringToFront());
        HWND menuBar = MenuBarOf(Program);
        ASSERT_NE(menuBar, nullptr);
        MouseClick(FindAccessible(menuBar, view).Center());
        HWND viewMenu = Program.WaitForPopupMenus(1);
        ASSERT_NE(viewMenu, nullptr) << "the View menu did not open";
        MouseClick(FindAccessible(viewMenu, language).Center());
        HWND languages = Program.WaitForPopupMenus(2);
        ASSERT_NE(languages, nullptr) << "the Language submenu did not open";
        MouseClick(FindAccessible(languages, name).Center());
        EXPECT_EQ(Program.WaitForPopupMenus(0), nullptr);
    }

    // A copy of the program whose Language folder offers English and the run's language, started
    // in English; the run's texts are read for the checks.
    void StartBilingual(const TLanguageRun& run)
    {
        const std::string shipped = SheetfoldExePath();
        const std::string shippedLanguages = shipped.substr(0, shipped.find_last_of('\\')) + "\\Language\\";
        const std::string folder = TestTempDir() + "\\bilingual" + std::to_string(run.CodePage);
        CreateDirectoryA(folder.c_str(), nullptr);
        CreateDirectoryA((folder + "\\Language").c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(shipped.c_str(), (folder + "\\Sheetfold.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA((shippedLanguages + "English.ini").c_str(), (folder + "\\Language\\English.ini").c_str(), FALSE));
        const std::string other = ResourceBytes(run.Resource);
        Texts = InterfaceTexts(other, run.CodePage);
        std::ofstream(folder + "\\Language\\Other.ini", std::ios::binary).write(other.data(), std::streamsize(other.size()));
        WriteSetting("Language", "English");
        _putenv_s("SF_SHEETFOLD_EXE", (folder + "\\Sheetfold.exe").c_str());
        const bool started = Program.Start();
        _putenv_s("SF_SHEETFOLD_EXE", shipped.c_str());
        ASSERT_TRUE(started);
    }

    std::map<int, TInterfaceText> Texts;
    std::string Folder;
    std::string Project;
};
}

TEST_F(TLanguageTest, AGermanFileWithUmlautsRecaptionsTheWindows)
{
    StartWith(German);
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_EQ(Caption(400), L"&Datei");
    EXPECT_EQ(Caption(105), L"H\x00F6he:");
    EXPECT_EQ(Hint(302), L"Seite l\x00F6schen");
    ExpectMenusRecaptioned();
    ExpectRecaptioned();
}

TEST_F(TLanguageTest, ARussianFileRecaptionsTheWindowsUnderARussianLocale)
{
    StartWith(Russian);
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_EQ(Caption(400), L"&\x0424\x0430\x0439\x043B");
    ExpectMenusRecaptioned();
    ExpectRecaptioned();
}

TEST_F(TLanguageTest, TheToolbarTipsShowAGermanFilesHints)
{
    StartWith(German);
    if (HasFatalFailure() || IsSkipped())
        return;
    ExpectToolbarTips();
}

TEST_F(TLanguageTest, TheToolbarTipsShowARussianFilesHintsUnderARussianLocale)
{
    StartWith(Russian);
    if (HasFatalFailure() || IsSkipped())
        return;
    ExpectToolbarTips();
}

// A text inserted in German, then English chosen from View > Language: the label over the memo
// still names the element a text. German and English both call it "Text:", so its letters stay.
TEST_F(TLanguageTest, EnglishChosenFromTheMenuKeepsTheTextLabelOfASelectedText)
{
    StartWith(German);
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(Program.BringToFront());
    PressKeys("ctrl+t");
    HWND title = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (title = TitleLabel(Program.FindChild("TImagePanel"))) != nullptr; }));
    std::vector<POINT> text;
    ASSERT_TRUE(WaitUntil([&] { return !(text = Letters(title)).empty(); })) << "the label shows nothing";

    ASSERT_NO_FATAL_FAILURE(ChooseLanguage(WithoutMark(Caption(600)), WithoutMark(Caption(601)), L"English"));
    HWND menuBar = MenuBarOf(Program);
    ASSERT_TRUE(WaitUntil([&] { return FindAccessible(menuBar, L"File").Name == L"File"; })) << "English was not applied";
    EXPECT_TRUE(WaitUntil([&] { return SameLetters(Letters(title), text); }, 3000))
        << "the label over the text's memo changed its letters";
    CloseProgram(Program);
}

// English, another language and English again, each chosen from View > Language: the other
// language's labels may widen the left dock, and English lays it out again as wide as it was at the
// start. Russian's labels are longer than English ones.
TEST_F(TLanguageTest, EachLanguageChosenFromTheMenuLaysTheLeftDockOutAfresh)
{
    int ran = 0;
    for (const TMenuLanguage& c : MenuLanguages) {
        if (GetACP() != c.Run.CodePage)
            continue;
        ++ran;
        SCOPED_TRACE(c.Run.Resource);
        ASSERT_NO_FATAL_FAILURE(StartBilingual(c.Run));

        HWND panel = Program.FindChild("TImagePanel");
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(panel) != 0; }));
        HWND dock = GetParent(panel);
        ASSERT_EQ(WindowClass(dock), "TSkinMultiDock");
        auto width = [&] {
            Program.Sync();
            const RECT r = ScreenRect(dock);
            return r.right - r.left;
        };
        const LONG atStart = width();

        ASSERT_NO_FATAL_FAILURE(ChooseLanguage(L"View", L"Language", c.Name));
        HWND menuBar = MenuBarOf(Program);
        ASSERT_TRUE(WaitUntil([&] { return FindAccessible(menuBar, WithoutMark(Caption(400))).Name == WithoutMark(Caption(400)); }))
            << "the language was not applied";
        if (c.Widens) {
            EXPECT_TRUE(WaitUntil([&] { return width() > atStart; }, 3000)) << "the labels did not widen the dock from " << atStart;
        }
        for (const char* name : {"TImagePanel", "TPrintPanel"}) {
            SCOPED_TRACE(name);
            ExpectTextsShownWhole(Program.FindChild(name));
        }
        ASSERT_NO_FATAL_FAILURE(ChooseLanguage(WithoutMark(Caption(600)), WithoutMark(Caption(601)), L"English"));
        ASSERT_TRUE(WaitUntil([&] { return FindAccessible(menuBar, L"File").Name == L"File"; })) << "English was not applied";
        EXPECT_TRUE(WaitUntil([&] { return width() == atStart; }, 3000))
            << "back in English the dock is " << width() << " wide, at the start " << atStart;
        EXPECT_EQ(GetParent(panel), dock);
        CloseProgram(Program);
    }
    if (ran == 0)
        GTEST_SKIP() << "runs under the code page of a language file";
}

// The Print panel floated, then a language chosen from the menu and English again: the floating
// window's caption follows the panel's, as the docked caption does.
TEST_F(TLanguageTest, EachLanguageChosenFromTheMenuCaptionsAFloatingPanel)
{
    int ran = 0;
    for (const TMenuLanguage& c : MenuLanguages) {
        if (GetACP() != c.Run.CodePage)
            continue;
        ++ran;
        SCOPED_TRACE(c.Run.Resource);
        ASSERT_NO_FATAL_FAILURE(StartBilingual(c.Run));
        HWND panel = Program.FindChild("TPrintPanel");
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(panel) != 0; }));
        ASSERT_TRUE(Program.BringToFront());
        const RECT docked = ScreenRect(panel);
        const RECT window = ScreenRect(Program.MainWindow());
        MouseDrag(FindHit(panel, htPanelCaption, POINT{docked.left + 12, docked.top + 1}, POINT{0, 1}, 24),
                  POINT{window.right - 260, window.top + 200});
        HWND floating = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (floating = GetAncestor(panel, GA_ROOT)) != Program.MainWindow(); }))
            << "the panel did not float";
        EXPECT_EQ(WindowTextW(floating), L"Print");

        ASSERT_NO_FATAL_FAILURE(ChooseLanguage(L"View", L"Language", c.Name));
        EXPECT_TRUE(WaitUntil([&] { return WindowTextW(floating) == Caption(200); }, 3000))
            << "the floating window is captioned " << Narrow(WindowTextW(floating)) << ", not " << Narrow(Caption(200));
        ASSERT_NO_FATAL_FAILURE(ChooseLanguage(WithoutMark(Caption(600)), WithoutMark(Caption(601)), L"English"));
        EXPECT_TRUE(WaitUntil([&] { return WindowTextW(floating) == L"Print"; }, 3000))
            << "back in English the floating window is captioned " << Narrow(WindowTextW(floating));
        EXPECT_EQ(GetAncestor(panel, GA_ROOT), floating);
        CloseProgram(Program);
    }
    if (ran == 0)
        GTEST_SKIP() << "runs under the code page of a language file";
}
