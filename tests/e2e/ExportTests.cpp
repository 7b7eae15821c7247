// Page export through the program's dialogs: every format at every resolution, each picture
// checked for its pixel size (the page's printable area at that resolution) and its pixels.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "TestSupport.h"

namespace {
// Each channel differs from white by more than the largest tolerance (40; red is 55 away), so one
// pixel cannot pass both the inside and the outside check.
constexpr COLORREF Magenta = RGB(200, 40, 160);
// Where the picture lies on the page (0.01 mm): inside the printable area of any paper.
constexpr RECT PictureBounds{6000, 7000, 10000, 10000};

// FilterIndex is the position in the save dialog's filter list. Tolerance is the per-channel
// allowance: 2 for the lossless formats and 40 for JPEG.
struct TFormat {
    int FilterIndex;
    const char* Extension;
    int Tolerance;
};
constexpr TFormat Formats[] = {{1, ".bmp", 2}, {2, ".png", 2}, {3, ".jpg", 40}};
// Listed in the order of the export box's entries, so entry i exports at Resolutions[i].
constexpr int Resolutions[] = {100, 150, 300, 600};

// A logical coordinate (0.01 mm) as a pixel of an export at the resolution.
int ToPixel(int units, int dpi)
{
    // 2540 units make an inch, and MulDiv rounds to nearest: 6000 at 100 dpi is 236.2, giving 236.
    return MulDiv(units, dpi, 2540);
}

// The pixel box of a page rectangle in an export whose pixel (0, 0) is the printable corner.
RECT ExportBox(const RECT& r, const RECT& printable, int dpi)
{
    // Each edge and the printable corner are converted separately, then subtracted. With
    // printable.left 500 at 300 dpi: 6000 gives 709, 500 gives 59, so the box's left is 650.
    const int x0 = ToPixel(printable.left, dpi);
    const int y0 = ToPixel(printable.top, dpi);
    return RECT{ToPixel(r.left, dpi) - x0, ToPixel(r.top, dpi) - y0, ToPixel(r.right, dpi) - x0,
                ToPixel(r.bottom, dpi) - y0};
}

void ExpectExport(const std::string& file, const TFormat& format, int dpi, const RECT& printable)
{
    SCOPED_TRACE(file);
    TDecodedPicture picture = DecodePicture(file);
    ASSERT_GT(picture.Width, 0) << "cannot read the export";
    // The printable area measured against itself gives {0, 0, w, h}. The picture size may differ
    // from it by one pixel of rounding.
    const RECT page = ExportBox(printable, printable, dpi);
    EXPECT_NEAR(picture.Width, page.right - page.left, 1);
    EXPECT_NEAR(picture.Height, page.bottom - page.top, 1);

    // The picture inside its box, white around it and in the corners.
    const RECT box = ExportBox(PictureBounds, printable, dpi);
    // Samples keep a margin from the box's edges, where rounding and JPEG blur blend colours: 2
    // pixels at 100 and 150 dpi, 6 at 300, 12 at 600.
    const int margin = std::max(2, dpi / 50);
    const POINT inside[] = {{box.left + margin, box.top + margin},
                            {box.right - 1 - margin, box.top + margin},
                            {box.left + margin, box.bottom - 1 - margin},
                            {box.right - 1 - margin, box.bottom - 1 - margin},
                            {(box.left + box.right) / 2, (box.top + box.bottom) / 2}};
    for (POINT p : inside)
        EXPECT_TRUE(NearColor(picture.Pixel(p.x, p.y), Magenta, format.Tolerance))
            << "not the picture's colour at " << p.x << "," << p.y << ": " << std::hex << picture.Pixel(p.x, p.y);
    // Points just past each side (right and bottom are exclusive) and the four corners one pixel
    // in.
    const POINT outside[] = {{box.left - margin - 1, (box.top + box.bottom) / 2},
                             {box.right + margin, (box.top + box.bottom) / 2},
                             {(box.left + box.right) / 2, box.top - margin - 1},
                             {(box.left + box.right) / 2, box.bottom + margin},
                             {1, 1},
                             {picture.Width - 2, 1},
                             {1, picture.Height - 2},
                             {picture.Width - 2, picture.Height - 2}};
    for (POINT p : outside)
        EXPECT_TRUE(NearColor(picture.Pixel(p.x, p.y), RGB(255, 255, 255), format.Tolerance))
            << "not white at " << p.x << "," << p.y << ": " << std::hex << picture.Pixel(p.x, p.y);
}
}

TEST_F(TProgramTest, ThePageExportsInEveryFormatAtEveryResolution)
{
    const std::string folder = TestTempDir() + "\\export";
    // The result is ignored, so a folder left by an earlier run does no harm.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string source = folder + "\\export.sfp";
    {
        // The project is scoped so that it is freed once it is saved, before the program opens the
        // file.
        TProjectPtr project = NewTestProject();
        TSheetfoldPage* page = AddTestPage(project.get());
        AddTestImage(page, WriteSolidPicture(folder + "\\magenta.bmp", 16, 12, Magenta), PictureBounds, "magenta");
        project->SaveToFile(source);
    }
    ASSERT_TRUE(Program.Start(Quoted(source)));
    // The caption names the file without its extension.
    ASSERT_TRUE(Program.WaitForCaption("export - Sheetfold")) << Program.Caption();

    std::vector<std::string> files;
    for (const TFormat& format : Formats)
        for (int i = 0; i < 4; ++i) {
            // For example, "page2_300.png" for the PNG at 300 dpi.
            const std::string file = folder + "\\page" + std::to_string(format.FilterIndex) + "_" +
                                     std::to_string(Resolutions[i]) + format.Extension;
            EXPECT_TRUE(ExportPage(Program, file, format.FilterIndex, i)) << file;
            // Recorded even when the export failed, so that files stays aligned with the Formats
            // by Resolutions walk below.
            files.push_back(file);
        }

    // The printable area the program exported: its page as the program holds it, printer paper
    // included, saved and read back.
    const std::string saved = folder + "\\exported.sfp";
    // Saved before closing, because CloseProgram answers No to the save question.
    ASSERT_TRUE(SaveProjectAs(Program, saved));
    CloseProgram(Program);
    TProjectPtr project = LoadTestProject(saved);
    ASSERT_EQ(project->Count(), 1);
    const RECT printable = project->GetPage(0)->GetPrintableRect();
    ASSERT_EQ(PageImages(project->GetPage(0)).size(), 1u);
    const RECT bounds = PageImages(project->GetPage(0))[0]->GetBounds();
    // ExportBox places the picture at PictureBounds, so the checks only hold if the program left
    // it there.
    ASSERT_TRUE(EqualRect(&bounds, &PictureBounds)) << "the picture moved";

    // Walks the formats and resolutions in the same order as the export loop.
    size_t n = 0;
    for (const TFormat& format : Formats)
        for (int dpi : Resolutions)
            ExpectExport(files[n++], format, dpi, printable);
}

TEST_F(TProgramTest, AnExportTakesTheExtensionOfItsFormat)
{
    const std::string folder = TestTempDir() + "\\extension";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string source = folder + "\\one.sfp";
    {
        TProjectPtr project = NewTestProject();
        AddTestImage(AddTestPage(project.get()), WriteSolidPicture(folder + "\\m.bmp", 8, 8, Magenta), PictureBounds, "m");
        project->SaveToFile(source);
    }
    ASSERT_TRUE(Program.Start(Quoted(source)));
    // A PNG chosen under a name that says bitmap is written as a PNG named so.
    EXPECT_TRUE(ExportPage(Program, folder + "\\page.bmp", 2, 0, folder + "\\page.png"));
    TILFileInfo info;
    // IL_FileInfo reports the format from the file itself, not from its name.
    ASSERT_EQ(IL_FileInfo((folder + "\\page.png").c_str(), &info, sizeof info, 0), IL_SUCCESS);
    EXPECT_EQ(info.Format, IL_FILE_PNG);
    // FileSize gives -1 when no file of that name exists.
    EXPECT_EQ(FileSize(folder + "\\page.bmp"), -1);
    CloseProgram(Program);
}

// Neither the page export nor an image's Save As, preset to the picture's own file, replaces a
// file without asking: No keeps the file as it was and writes nothing, Yes replaces it.
TEST_F(TProgramTest, PictureFilesAreReplacedOnlyWhenTheUserSaysSo)
{
    const std::string folder = TestTempDir() + "\\replace";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string photo = WriteSolidPicture(folder + "\\photo.bmp", 8, 6, Magenta);
    // Given on the command line, the picture is inserted and selected.
    ASSERT_TRUE(Program.Start(Quoted(photo)));
    const struct {
        const char* Name;
        int Command;
        std::string Target;
        int FilterIndex;
    } cases[] = {
        {"page export", cmdExport, "replace\\page.png", 2},
        {"image Save As onto its own file", cmdImageSaveAs, "replace\\photo.bmp", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The target starts as the three bytes "old", which do not decode as a picture. A
        // decodable file later therefore shows that it was replaced.
        const std::string target = WriteBytes(c.Target, "old");
        // No comes first, so it is checked against the untouched file; Yes then replaces it.
        for (int answer : {IDNO, IDYES}) {
            Program.PostCommand(c.Command);
            HWND dialog = Program.WaitForFileDialog();
            ASSERT_NE(dialog, nullptr);
            if (c.Command == cmdImageSaveAs) {
                // The image's Save As is preset to the inserted picture's file, whose name
                // contains "photo".
                EXPECT_NE(FileDialogName(dialog).find("photo"), std::string::npos) << FileDialogName(dialog);
            }
            ASSERT_TRUE(Program.AnswerFileDialog(dialog, target, c.FilterIndex));
            HWND question = Program.WaitForMessageBox();
            ASSERT_NE(question, nullptr) << "replaced without asking";
            EXPECT_EQ(MessageBoxText(question), "File exists. Overwrite?\n" + target);
            PressDialogButton(question, answer);
            if (answer == IDNO) {
                // After No: every dialog is gone, the program has caught up, no export box shows
                // within 500 ms and the bytes are unchanged.
                ASSERT_TRUE(Program.WaitForDialogsGone());
                ASSERT_TRUE(Program.Sync());
                EXPECT_EQ(Program.WaitForClass("TExportForm", 500), nullptr) << "No went on to the export";
                EXPECT_EQ(ReadBytes(target), "old") << "replaced after No";
                continue;
            }
            if (c.Command == cmdExport) {
                // Only the page export goes on to the export box; an image's Save As writes at
                // once.
                ASSERT_TRUE(AnswerExportBox(Program, 0));
            }
            EXPECT_TRUE(WaitUntil([&] { return DecodePicture(target).Width > 0; })) << "not replaced after Yes";
        }
    }
    // The Save As case targets the photo's own file and wrote "old" into it. Yes then wrote the
    // image back, so the file must decode at 8 pixels wide again.
    EXPECT_EQ(DecodePicture(photo).Width, 8);
    CloseProgram(Program);

    // A page whose pictures are missing: the export asks first, naming them a screenful at most,
    // answered by keys. No chooses and writes nothing; Yes writes the page without them.
    std::vector<std::string> gone;
    const std::string plan = folder + "\\missing.sfp";
    {
        TProjectPtr project = NewTestProject();
        TSheetfoldPage* page = AddTestPage(project.get());
        AddTestImage(page, photo, PictureBounds, "photo");
        // Twenty small pictures stacked down the page, 300 units tall at 400-unit steps: tops
        // 12000, 12400 and on to 19600.
        for (int i = 0; i < 20; ++i) {
            gone.push_back(WriteSolidPicture(folder + "\\gone" + std::to_string(i) + ".bmp", 4, 3, Magenta));
            const int top = 12000 + 400 * i;
            AddTestImage(page, gone.back(), RECT{2000, top, 4000, top + 300}, "gone");
        }
        project->SetMINS(true);
        project->SaveToFile(plan);
    }
    // Deleted after the save, so the project names files that no longer exist when it is opened.
    for (const std::string& file : gone)
        ASSERT_TRUE(DeleteFileA(file.c_str()));
    ASSERT_TRUE(Program.Start(Quoted(plan)));
    HWND report = Program.WaitForMessageBox();
    ASSERT_NE(report, nullptr) << "the missing pictures are not reported on opening";
    PressDialogButton(report, IDOK);
    ASSERT_TRUE(Program.WaitForDialogsGone());
    std::vector<std::string> asked{"The pictures of these files are missing and would be left out of the exported page:"};
    // The question names the first 14 files, and the other 20 - 14 = 6 are summed up as "and 6
    // more".
    for (size_t i = 0; i < 14; ++i)
        asked.push_back("File \"" + gone[i] + "\" not found.");
    asked.push_back("and 6 more");
    asked.push_back("Export the page without them?");
    RECT workArea{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0));
    const std::string target = WriteBytes("replace\\withoutthem.png", "old");
    // "n" comes first, so the check against "old" meets the untouched target.
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(Program.BringToFront());
        PressKeys("alt+f");
        ASSERT_NE(Program.WaitForPopupMenus(1), nullptr) << "Alt+F opened no menu";
        // New, Open, Save, Save As, Export.
        PressKeys("down down down down enter");
        HWND question = Program.WaitForMessageBox();
        ASSERT_NE(question, nullptr) << "exported without a word of the missing pictures";
        EXPECT_EQ(LinesOf(MessageBoxText(question)), asked);
        RECT r{};
        // Waits until the question has a real size before checking that it lies inside the work
        // area.
        ASSERT_TRUE(WaitUntil([&] { return GetWindowRect(question, &r) && r.bottom > r.top; }));
        EXPECT_TRUE(r.left >= workArea.left && r.top >= workArea.top && r.right <= workArea.right &&
                    r.bottom <= workArea.bottom)
            << "the question leaves the work area";
        // The question is brought to the front so that the key press reaches it.
        ASSERT_TRUE(Program.BringToFront(question));
        PressKeys(answer);
        if (*answer == 'n') {
            ASSERT_TRUE(Program.WaitForDialogsGone());
            ASSERT_TRUE(Program.Sync());
            EXPECT_FALSE(Program.HasDialog()) << "No went on to the export";
            EXPECT_EQ(ReadBytes(target), "old") << "written after No";
            continue;
        }
        HWND dialog = Program.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr) << "Yes did not go on to the export";
        ASSERT_TRUE(Program.AnswerFileDialog(dialog, target, 2));
        // The target already holds "old", so the program asks before replacing it.
        HWND overwrite = Program.WaitForMessageBox();
        ASSERT_NE(overwrite, nullptr);
        PressDialogButton(overwrite, IDYES);
        ASSERT_TRUE(AnswerExportBox(Program, 0));
        ASSERT_TRUE(WaitUntil([&] { return DecodePicture(target).Width > 0; })) << "not written after Yes";
        // Tolerance 2 suits the lossless PNG; the one picture that still exists must show in the
        // export.
        const RECT shown = FindColorBox(DecodePicture(target), Magenta, 2);
        EXPECT_GT(shown.bottom, shown.top) << "the picture that is there is not in the export";
    }
    CloseProgram(Program);
}
