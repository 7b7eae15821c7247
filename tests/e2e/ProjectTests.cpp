// A project built by hand opens from the command line; pictures are inserted through the insert
// dialog, one is moved with the mouse, the project is saved, reopened, and compared.
#include <windows.h>

#include <commctrl.h>
#include <dlgs.h>

#include <cstdio>
#include <cstdlib>

#include "E2ESupport.h"
#include "TestSupport.h"

namespace {
// These three colours are the only fills of the test pictures, so finding one in a screen capture
// of the view locates that one picture.
constexpr COLORREF Green = RGB(40, 200, 120);
constexpr COLORREF Red = RGB(220, 30, 30);
constexpr COLORREF Yellow = RGB(240, 200, 20);

// Returns -1 when the main window has no tab control or the message gets no answer within 5 s.
// Otherwise it returns the number of tabs, which these tests read as the number of pages.
int TabCount(const TProgramDriver& program)
{
    HWND tabs = program.FindChild("TTabControl");
    DWORD_PTR count = 0;
    // SendMessageTimeoutA keeps a busy or hung program from blocking the test; a failed or
    // timed-out send counts as no answer.
    if (!tabs || !SendMessageTimeoutA(tabs, TCM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count))
        return -1;
    return static_cast<int>(count);
}

// The screen box of the colour in the page view, once it is painted there.
RECT WaitForColorInView(const TProgramDriver& program, COLORREF color)
{
    // Stays all zero when the colour never shows within the default wait, so callers test right >
    // 0.
    RECT box{};
    WaitUntil([&] {
        HWND view = program.FindChild("TSheetfoldView");
        box = view ? FindColorBox(CaptureClient(view), color) : RECT{};
        // A box must be more than 4 pixels both ways, so a few stray pixels of a similar colour do
        // not count as the picture.
        return box.right - box.left > 4 && box.bottom - box.top > 4;
    });
    return box;
}
}

TEST_F(TProgramTest, AHandBuiltProjectOpensTakesPicturesAMouseMoveAndSavesWhatWasShown)
{
    const std::string folder = TestTempDir() + "\\project";
    // A directory that already exists makes this call fail, which is ignored; only the files
    // inside matter.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string handmade = folder + "\\handmade.sfp";
    const std::string saved = folder + "\\saved.sfp";
    {
        TProjectPtr project = NewTestProject();
        TSheetfoldPage* page = AddTestPage(project.get());
        // The bounds are 4000 by 3000 units, the size checked after the save and the width that
        // converts screen pixels into units.
        AddTestImage(page, WriteSolidPicture(folder + "\\green.bmp", 40, 30, Green), RECT{6000, 8000, 10000, 11000},
                     "green");
        project->SaveToFile(handmade);
    }
    WriteSolidPicture(folder + "\\red.bmp", 32, 16, Red);
    WriteSolidPicture(folder + "\\yellow.png", 20, 40, Yellow, 75);

    // Quoted keeps a temp path with blanks as one argument.
    ASSERT_TRUE(Program.Start(Quoted(handmade)));
    // The caption carries the project file's name without its extension.
    EXPECT_TRUE(Program.WaitForCaption("handmade - Sheetfold")) << Program.Caption();
    EXPECT_EQ(TabCount(Program), 1);
    HWND view = Program.FindChild("TSheetfoldView");
    ASSERT_NE(view, nullptr) << "no page view";

    // Two pictures through the insert dialog, chosen together.
    Program.PostCommand(cmdInsertImage);
    HWND dialog = Program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no insert picture dialog";
    // Both files are taken in one dialog. Their order here is the order in which the test expects
    // the inserted images to be saved.
    SelectFilesInDialog(dialog, folder, {"red.bmp", "yellow.png"});
    ASSERT_TRUE(Program.WaitForDialogsGone());
    // Sync makes sure the posted insert command has been handled before the view is captured.
    ASSERT_TRUE(Program.Sync());
    EXPECT_TRUE(WaitForColorInView(Program, Red).right > 0) << "the red picture is not shown";
    EXPECT_TRUE(WaitForColorInView(Program, Yellow).right > 0) << "the yellow picture is not shown";

    // The hand-built picture: selected by a click, then dragged.
    const RECT before = WaitForColorInView(Program, Green);
    ASSERT_GT(before.right, 0) << "the green picture is not shown";
    // FindColorBox works on a capture of the view's client area, so this point is already in the
    // client coordinates that Click and Drag take.
    const POINT grab = Centre(before);
    const POINT delta{60, 40};
    // The click comes first so the drag starts on a selected picture.
    Program.Click(view, grab);
    Program.Drag(view, grab, POINT{grab.x + delta.x, grab.y + delta.y});
    RECT after{};
    // Polls because repainting after the drag lags. Two pixels of slack allow for rounding between
    // screen pixels and project units.
    EXPECT_TRUE(WaitUntil([&] {
        after = FindColorBox(CaptureClient(view), Green);
        return std::abs(after.left - before.left - delta.x) <= 2 && std::abs(after.top - before.top - delta.y) <= 2;
    })) << "the picture is at " << after.left << "," << after.top << ", was at " << before.left << "," << before.top;

    ASSERT_TRUE(SaveProjectAs(Program, saved));
    EXPECT_EQ(TabCount(Program), 1);
    // The program is closed before the test loads the saved file itself.
    CloseProgram(Program);

    // What was saved: the picture moved by what the screen showed, the two new ones with their pixels.
    TProjectPtr project = LoadTestProject(saved);
    ASSERT_EQ(project->Count(), 1);
    std::vector<TLayerImage*> images = PageImages(project->GetPage(0));
    // The hand-built picture comes first, then the two inserted ones in the order they were
    // selected.
    ASSERT_EQ(images.size(), 3u);
    TLayerImage* green = images[0];
    EXPECT_EQ(green->GetName(), "green");
    const RECT moved = green->GetBounds();
    // For example, if the green picture showed 40 pixels wide, each pixel is 100 units. The 60 by
    // 40 pixel move should then save as 6000 by 4000 units, within 300 units.
    const double unitsPerPixel = 4000.0 / (before.right - before.left);
    EXPECT_NEAR(moved.left - 6000, delta.x * unitsPerPixel, 3 * unitsPerPixel);
    EXPECT_NEAR(moved.top - 8000, delta.y * unitsPerPixel, 3 * unitsPerPixel);
    // A move keeps the size: still 4000 by 3000 units.
    EXPECT_EQ(moved.right - moved.left, 4000);
    EXPECT_EQ(moved.bottom - moved.top, 3000);
    EXPECT_EQ(images[1]->GetName(), "red.bmp");
    EXPECT_EQ(images[2]->GetName(), "yellow.png");
    const struct {
        TLayerImage* Image;
        int Width, Height;
    } inserted[] = {{images[1], 32, 16}, {images[2], 20, 40}};
    for (const auto& expected : inserted) {
        ASSERT_TRUE(expected.Image->IsBitmap()) << expected.Image->GetName();
        EXPECT_EQ(expected.Image->GetBitmapHandle()->Width, expected.Width) << expected.Image->GetName();
        EXPECT_EQ(expected.Image->GetBitmapHandle()->Height, expected.Height) << expected.Image->GetName();
    }

    // Reopened, the program shows the picture where it was left.
    ASSERT_TRUE(Program.Start(Quoted(saved)));
    EXPECT_TRUE(Program.WaitForCaption("saved - Sheetfold")) << Program.Caption();
    const RECT reopened = WaitForColorInView(Program, Green);
    // The reopened view must show the picture where the drag left it, within two pixels.
    EXPECT_LE(std::abs(reopened.left - after.left), 2);
    EXPECT_LE(std::abs(reopened.top - after.top), 2);
    CloseProgram(Program);
}

// Pictures typed into the insert dialog with their whole paths, quoted, while the dialog shows
// another folder, go in as they are: no box calls them missing.
TEST_F(TProgramTest, PicturesTypedWithWholePathsInTheInsertDialogGoIn)
{
    const std::string folder = TestTempDir() + "\\typed";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string red = WriteSolidPicture(folder + "\\red.bmp", 32, 16, Red);
    const std::string yellow = WriteSolidPicture(folder + "\\yellow.png", 20, 40, Yellow, 75);
    ASSERT_TRUE(Program.Start());
    Program.PostCommand(cmdInsertImage);
    HWND dialog = Program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no insert picture dialog";
    ASSERT_TRUE(Program.BringToFront(dialog));
    // Into the file name box, as a user clicks into it.
    HWND nameBox = GetDlgItem(dialog, cmb13) ? GetDlgItem(dialog, cmb13) : GetDlgItem(dialog, edt1);
    // BringToFront came first because the real click and the keys typed next only reach the
    // foreground window.
    MouseClick(Centre(ScreenRect(nameBox)));
    TypeText("\"" + red + "\" \"" + yellow + "\"");
    // Waits for all typed characters to arrive before Enter. The expected length is both paths
    // plus 5: four quotes and one blank.
    ASSERT_TRUE(WaitUntil([&] { return FileDialogName(dialog).size() == red.size() + yellow.size() + 5; }))
        << FileDialogName(dialog);
    PressKeys("enter");
    // On failure the text of any message box that is still open, looked up without waiting, goes
    // into the report.
    ASSERT_TRUE(Program.WaitForClassGone("#32770", 5000)) << MessageBoxText(Program.WaitForMessageBox(0));
    EXPECT_TRUE(WaitForColorInView(Program, Red).right > 0) << "the red picture is not shown";
    EXPECT_TRUE(WaitForColorInView(Program, Yellow).right > 0) << "the yellow picture is not shown";
    CloseProgram(Program);
}

TEST_F(TProgramTest, TheCommandLineOpensProjectsInAnyCaseInsertsPicturesAndIgnoresMissingFiles)
{
    const std::string folder = TestTempDir() + "\\commandline";
    CreateDirectoryA(folder.c_str(), nullptr);
    // The mixed-case extension checks that the program recognises a project file whatever the
    // case.
    const std::string plan = folder + "\\plan.SfP";
    {
        TProjectPtr project = NewTestProject();
        AddTestPage(project.get());
        AddTestPage(project.get(), true);
        project->SaveToFile(plan);
    }
    ASSERT_TRUE(Program.Start(Quoted(plan)));
    EXPECT_TRUE(Program.WaitForCaption("plan - Sheetfold")) << Program.Caption();
    // The hand-built project has two pages, so two tabs.
    EXPECT_EQ(TabCount(Program), 2);
    CloseProgram(Program);

    // A picture on the command line goes into a new untitled project; its extension is also in
    // upper case.
    ASSERT_TRUE(Program.Start(Quoted(WriteSolidPicture(folder + "\\picture.PNG", 24, 24, Red, 75))));
    EXPECT_TRUE(Program.WaitForCaption("Untitled - Sheetfold")) << Program.Caption();
    EXPECT_GT(WaitForColorInView(Program, Red).right, 0) << "the picture is not shown";
    CloseProgram(Program);

    // A missing project file leaves a fresh project with one page and no message box.
    ASSERT_TRUE(Program.Start(Quoted(folder + "\\missing.sfp")));
    EXPECT_TRUE(Program.WaitForCaption("Untitled - Sheetfold")) << Program.Caption();
    EXPECT_EQ(TabCount(Program), 1);
    EXPECT_FALSE(Program.HasDialog());
    CloseProgram(Program);

    // A picture that cannot be read is passed over as quietly as a missing file.
    const std::string broken = folder + "\\broken.png";
    // A file with a picture's extension but plain text in it.
    FILE* junk = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(junk, nullptr);
    std::fputs("not a picture at all", junk);
    std::fclose(junk);
    ASSERT_TRUE(Program.Start(Quoted(broken)));
    EXPECT_TRUE(Program.WaitForCaption("Untitled - Sheetfold")) << Program.Caption();
    EXPECT_FALSE(Program.HasDialog());
    CloseProgram(Program);

    ASSERT_TRUE(Program.Start());
    EXPECT_TRUE(Program.WaitForCaption("Untitled - Sheetfold")) << Program.Caption();
    CloseProgram(Program);
}

TEST_F(TProgramTest, AModifiedProjectAsksBeforeClosingAndSavingOntoAFileAsksToOverwrite)
{
    const std::string folder = TestTempDir() + "\\closing";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string existing = folder + "\\existing.sfp";
    {
        TProjectPtr project = NewTestProject();
        AddTestPage(project.get());
        project->SaveToFile(existing);
    }
    // The size taken before the program touches the file shows later that answering No left it as
    // it was.
    const int64_t existingSize = FileSize(existing);
    ASSERT_TRUE(Program.Start(Quoted(existing)));
    ASSERT_TRUE(Program.WaitForCaption("existing - Sheetfold"));
    // Adding a page modifies the project, which makes closing ask.
    Program.PostCommand(cmdAddPage);
    ASSERT_TRUE(Program.Sync());
    // Polled, because the tab may appear a little after the command has run.
    EXPECT_TRUE(WaitUntil([&] { return TabCount(Program) == 2; })) << TabCount(Program) << " tabs for two pages";

    // Cancel keeps the program open.
    Program.Close();
    HWND question = Program.WaitForMessageBox();
    ASSERT_NE(question, nullptr) << "no question at close";
    EXPECT_EQ(MessageBoxText(question), "The project was modified. Save project?");
    PressDialogButton(question, IDCANCEL);
    ASSERT_TRUE(Program.WaitForDialogsGone());
    EXPECT_TRUE(Program.Running());

    // Saving onto the file asks first; No keeps the file.
    Program.PostCommand(cmdSaveAs);
    HWND dialog = Program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    // Naming the file that already exists makes the program ask before overwriting.
    SetFileDialogName(dialog, existing);
    PressDialogButton(dialog, IDOK);
    HWND overwrite = Program.WaitForMessageBox();
    ASSERT_NE(overwrite, nullptr) << "no overwrite question";
    EXPECT_EQ(MessageBoxText(overwrite), "File exists. Overwrite?");
    PressDialogButton(overwrite, IDNO);
    ASSERT_TRUE(Program.WaitForDialogsGone());
    // Only the size is compared; an overwrite with two pages would change it.
    EXPECT_EQ(FileSize(existing), existingSize);

    // Yes at close saves under the project's name.
    Program.Close();
    question = Program.WaitForMessageBox();
    ASSERT_NE(question, nullptr);
    PressDialogButton(question, IDYES);
    // Starts at 1, so the check that follows passes only when the exit code read back is 0.
    DWORD code = 1;
    ASSERT_TRUE(Program.WaitForExit(DriverWaitMs, &code));
    EXPECT_EQ(code, 0u);
    // Yes saved under the project's own name without a file dialog, so the file now holds both
    // pages.
    EXPECT_EQ(LoadTestProject(existing)->Count(), 2);
}
