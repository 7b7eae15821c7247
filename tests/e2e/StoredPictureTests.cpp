// Pictures stored in projects, through the program's own open and save: a picture whose file goes
// away or is damaged is never lost, never stops a project from opening, and a missing one is named.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "TestSupport.h"

namespace {
constexpr COLORREF Green = RGB(40, 200, 120);
constexpr COLORREF Red = RGB(220, 30, 30);
// The three colours tell the bitmap, the PNG and the metafile apart on screen.
constexpr COLORREF Blue = RGB(30, 60, 230);
// What stands in for a picture whose file is missing.
constexpr COLORREF FrameGrey = RGB(128, 128, 128);

// Filters of the project save dialog.
constexpr int WithPictures = 1;
// One-based filter indices of the save dialog. They pick between storing the pictures in the
// project and storing their file names only.
constexpr int NamesOnly = 2;

// An enhanced metafile of 40 x 30 mm filled with the colour.
std::string WriteSolidMetafile(const std::string& path, COLORREF color)
{
    // CreateEnhMetaFile takes the frame in hundredths of a millimetre, so this is 40 by 30 mm.
    RECT frame{0, 0, 4000, 3000};
    HDC dc = CreateEnhMetaFileA(nullptr, path.c_str(), &frame, nullptr);
    if (!dc)
        throw std::runtime_error("cannot write " + path);
    HBRUSH brush = CreateSolidBrush(color);
    // This rectangle is in the metafile DC's logical units, which follow the screen as reference
    // device because no reference DC is given. It is not in the frame's hundredths of millimetres.
    RECT r{0, 0, 400, 300};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    // CloseEnhMetaFile finishes the file on disk. Deleting the returned handle frees only the
    // handle; the file stays.
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
    return path;
}

// Overwrites the picture in place, so its path still exists but holds text. A failed ASSERT here
// returns from this function only, not from the test.
void Damage(const std::string& path)
{
    FILE* junk = std::fopen(path.c_str(), "wb");
    ASSERT_NE(junk, nullptr);
    std::fputs("this was a picture once, and is none any more", junk);
    std::fclose(junk);
}

// Save As with one of the two storage variants onto a new file.
bool SaveAs(const TProgramDriver& program, const std::string& path, int filterIndex)
{
    // Save As only; the dialog always gets a new name and the chosen storage filter.
    program.PostCommand(cmdSaveAs);
    if (!program.AnswerFileDialog(program.WaitForFileDialog(), path, filterIndex))
        return false;
    const size_t slash = path.find_last_of('\\');
    // The caption title is the name between the last backslash and the last dot. For example,
    // "C:\t\embedded.sfp" gives "embedded".
    const std::string title = path.substr(slash + 1, path.find_last_of('.') - slash - 1);
    // The file check waits until FileComplete reports the new file as finished, so the next step
    // does not read a partial save.
    return program.WaitForCaption(title + " - Sheetfold") && WaitUntil([&] { return FileComplete(path); });
}

// The tolerance is how far a pixel may differ from the colour and still count; the grey frames are
// searched with 2.
RECT ColorInView(const TProgramDriver& program, COLORREF color, int tolerance = 8)
{
    RECT box{};
    WaitUntil([&] {
        HWND view = program.FindChild("TSheetfoldView");
        box = view ? FindColorBox(CaptureClient(view), color, tolerance) : RECT{};
        return box.right - box.left > 4 && box.bottom - box.top > 4;
    });
    return box;
}

bool Shown(const RECT& box)
{
    // The same threshold that ColorInView waits for, so an all-zero box from a timed-out wait
    // reads as not shown.
    return box.right - box.left > 4 && box.bottom - box.top > 4;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Restarting one character after each match also counts overlapping matches: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
} // namespace

TEST_F(TProgramTest, PicturesWhoseFilesWentAwayOrBrokeAreKeptThroughEverySave)
{
    const std::string folder = TestTempDir() + "\\stored";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string green = WriteSolidPicture(folder + "\\green.bmp", 40, 30, Green);
    const std::string red = WriteSolidPicture(folder + "\\red.png", 32, 16, Red, 75);
    const std::string blue = WriteSolidMetafile(folder + "\\blue.emf", Blue);
    const std::string linked = folder + "\\linked.sfp";
    const std::string embedded = folder + "\\embedded.sfp";
    const std::string small = folder + "\\small.sfp";
    {
        TProjectPtr project = NewTestProject();
        TSheetfoldPage* page = AddTestPage(project.get());
        AddTestImage(page, green, RECT{2000, 2000, 6000, 5000}, "green");
        AddTestImage(page, red, RECT{8000, 2000, 12000, 4000}, "red");
        AddTestImage(page, blue, RECT{2000, 8000, 6000, 11000}, "blue");
        project->SetMINS(true);
        project->SaveToFile(linked);
    }

    // Saved with its pictures through the program.
    ASSERT_TRUE(Program.Start(Quoted(linked)));
    ASSERT_TRUE(Program.WaitForCaption("linked - Sheetfold")) << Program.Caption();
    // Saved with the pictures stored in it, before anything happens to their files.
    ASSERT_TRUE(SaveAs(Program, embedded, WithPictures));
    CloseProgram(Program);

    // One file moved away, two damaged.
    ASSERT_TRUE(MoveFileA(green.c_str(), (folder + "\\moved.bmp").c_str()));
    Damage(red);
    Damage(blue);

    // The project opens whole, every picture from what it stored; then it is saved by names only.
    ASSERT_TRUE(Program.Start(Quoted(embedded)));
    EXPECT_TRUE(Program.WaitForCaption("embedded - Sheetfold")) << Program.Caption();
    // All three must still show, read from what the project stored.
    for (COLORREF color : {Green, Red, Blue})
        EXPECT_TRUE(Shown(ColorInView(Program, color))) << "colour " << std::hex << color << " is not shown";
    ASSERT_TRUE(Program.Sync());
    EXPECT_FALSE(Program.HasDialog()) << "every picture was read: nothing to report";
    // The names-only save of a project opened from stored pictures is what the later reopen and
    // load check.
    ASSERT_TRUE(SaveAs(Program, small, NamesOnly));
    CloseProgram(Program);

    // Reopened, every picture is still there.
    ASSERT_TRUE(Program.Start(Quoted(small)));
    EXPECT_TRUE(Program.WaitForCaption("small - Sheetfold")) << Program.Caption();
    for (COLORREF color : {Green, Red, Blue})
        EXPECT_TRUE(Shown(ColorInView(Program, color))) << "colour " << std::hex << color << " is lost";
    CloseProgram(Program);
    TProjectPtr project = LoadTestProject(small);
    ASSERT_EQ(project->Count(), 1);
    const std::vector<TLayerImage*> images = PageImages(project->GetPage(0));
    ASSERT_EQ(images.size(), 3u);
    // Each of the three images loaded from the names-only save must still hold a picture.
    for (TLayerImage* image : images)
        EXPECT_FALSE(image->IsEmpty()) << image->GetName();
}

TEST_F(TProgramTest, MissingPicturesAreNamedOnceAndKeptAsFramesThatSaveAsTheyWere)
{
    const std::string folder = TestTempDir() + "\\missing";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string gone = WriteSolidPicture(folder + "\\gone.bmp", 40, 30, Green);
    const std::string broken = WriteSolidMetafile(folder + "\\broken.emf", Blue);
    const std::string plan = folder + "\\plan.sfp";
    const std::string resaved = folder + "\\resaved.sfp";
    const RECT goneBounds{2000, 2000, 6000, 5000};
    {
        TProjectPtr project = NewTestProject();
        TSheetfoldPage* page = AddTestPage(project.get());
        AddTestImage(page, gone, goneBounds, "first");
        // The same deleted file backs two elements, and the report must still name it once.
        AddTestImage(page, gone, RECT{8000, 2000, 12000, 5000}, "second");
        AddTestImage(page, broken, RECT{2000, 8000, 6000, 11000}, "broken");
        project->SetMINS(true);
        project->SaveToFile(plan);
    }
    ASSERT_TRUE(DeleteFileA(gone.c_str()));
    Damage(broken);

    ASSERT_TRUE(Program.Start(Quoted(plan)));
    HWND box = Program.WaitForMessageBox();
    ASSERT_NE(box, nullptr) << "the missing pictures are not reported";
    const std::string text = MessageBoxText(box);
    // rfind from position 0 returning 0 means the text starts with the line for the deleted file.
    EXPECT_EQ(text.rfind("File \"" + gone + "\" not found.", 0), 0u) << text;
    EXPECT_EQ(Occurrences(text, gone), 1u) << "each file is named once: " << text;
    EXPECT_EQ(Occurrences(text, broken), 1u) << text;
    PressDialogButton(box, IDOK);
    ASSERT_TRUE(Program.WaitForDialogsGone());
    EXPECT_TRUE(Program.WaitForCaption("plan - Sheetfold")) << Program.Caption();
    ASSERT_TRUE(Program.Sync());
    // After OK nothing else comes up: one report per open.
    EXPECT_FALSE(Program.HasDialog()) << "one report per open";

    // Each missing picture shows as a frame of its size.
    const RECT frames = ColorInView(Program, FrameGrey, 2);
    ASSERT_TRUE(Shown(frames)) << "no frame where the pictures were";
    // One box around all grey pixels spans the union of the three bounds: x 2000 to 12000 and y
    // 2000 to 11000. That is 10000 by 9000 units, a width-to-height ratio of about 1.11.
    const double across = double(frames.right - frames.left) / (frames.bottom - frames.top);
    EXPECT_NEAR(across, 10000.0 / 9000.0, 0.1) << "the frames span the three elements' bounds";

    ASSERT_TRUE(SaveAs(Program, resaved, NamesOnly));
    CloseProgram(Program);
    TProjectPtr project = LoadTestProject(resaved);
    const std::vector<TLayerImage*> images = PageImages(project->GetPage(0));
    ASSERT_EQ(images.size(), 3u);
    // A missing picture saves with the file name it had, even though the file is gone.
    EXPECT_EQ(images[0]->GetSourceFile(), gone);
    EXPECT_EQ(images[2]->GetSourceFile(), broken);
    const RECT kept = images[0]->GetBounds();
    // Its bounds are saved unchanged.
    EXPECT_EQ(kept.left, goneBounds.left);
    EXPECT_EQ(kept.top, goneBounds.top);
    EXPECT_EQ(kept.right, goneBounds.right);
    EXPECT_EQ(kept.bottom, goneBounds.bottom);

    // With the file back, the picture is there again.
    WriteSolidPicture(gone, 40, 30, Green);
    ASSERT_TRUE(Program.Start(Quoted(resaved)));
    HWND second = Program.WaitForMessageBox();
    ASSERT_NE(second, nullptr) << "the damaged metafile is still named";
    // Only the damaged metafile is reported now; the restored file is not named.
    EXPECT_EQ(Occurrences(MessageBoxText(second), gone), 0u);
    PressDialogButton(second, IDOK);
    ASSERT_TRUE(Program.WaitForDialogsGone());
    EXPECT_TRUE(Shown(ColorInView(Program, Green))) << "the picture does not come back with its file";
    CloseProgram(Program);
}

TEST_F(TProgramTest, AReportOfManyMissingPicturesListsAScreenfulAndCountsTheRest)
{
    const std::string folder = TestTempDir() + "\\many";
    CreateDirectoryA(folder.c_str(), nullptr);
    RECT workArea{};
    // The work area is the part of the screen the report box must stay inside.
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0));
    const struct {
        int Missing;
        int Listed;  // files named; a last line counts the others
    } cases[] = {{15, 15}, {16, 14}, {80, 14}};
    for (const auto& c : cases) {
        std::vector<std::string> files;
        const std::string plan = folder + "\\plan" + std::to_string(c.Missing) + ".sfp";
        {
            TProjectPtr project = NewTestProject();
            TSheetfoldPage* page = AddTestPage(project.get());
            for (int i = 0; i < c.Missing; ++i) {
                files.push_back(WriteSolidPicture(folder + "\\picture" + std::to_string(i) + ".bmp", 4, 3, Green));
                // Each picture is offset 200 units from the one before and is 1000 units square.
                const int at = 500 + 200 * i;
                AddTestImage(page, files.back(), RECT{at, at, at + 1000, at + 1000}, "picture");
            }
            project->SetMINS(true);
            project->SaveToFile(plan);
        }
        // The files are deleted only after the project is saved, so every picture in it is
        // missing.
        for (const std::string& file : files)
            ASSERT_TRUE(DeleteFileA(file.c_str()));

        ASSERT_TRUE(Program.Start(Quoted(plan)));
        HWND box = Program.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << c.Missing << " missing pictures are not reported";
        std::vector<std::string> expected;
        for (int i = 0; i < c.Listed; ++i)
            expected.push_back("File \"" + files[size_t(i)] + "\" not found.");
        if (c.Listed < c.Missing)
            expected.push_back("and " + std::to_string(c.Missing - c.Listed) + " more");
        EXPECT_EQ(LinesOf(MessageBoxText(box)), expected) << c.Missing << " missing";
        RECT r{};
        // Waits until the box has a real size before its position is checked.
        ASSERT_TRUE(WaitUntil([&] { return GetWindowRect(box, &r) && r.bottom > r.top; }));
        EXPECT_TRUE(r.left >= workArea.left && r.top >= workArea.top && r.right <= workArea.right &&
                    r.bottom <= workArea.bottom)
            << c.Missing << " missing: the box (" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom
            << ") leaves the work area";
        PressDialogButton(box, IDOK);
        ASSERT_TRUE(Program.WaitForDialogsGone());
        CloseProgram(Program);
    }
}
