// Copy in one running program, paste in another: the selection travels through the shared
// clipboard in the program's own format.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "E2ESupport.h"
#include "TestSupport.h"

namespace {
constexpr COLORREF Teal = RGB(20, 150, 160);

UINT SheetfoldFormat()
{
    // Registering a format by name gives the same identifier in every process, so this test and
    // the running program agree on which clipboard format they mean.
    return RegisterClipboardFormatA("CF_Sheetfold");
}

void EmptyTheClipboard()
{
    WaitUntil([] { return OpenClipboard(nullptr) != 0; }, 5000);
    EmptyClipboard();
    CloseClipboard();
}

void PutSheetfoldBlock(const std::string& block)
{
    ASSERT_TRUE(WaitUntil([] { return OpenClipboard(nullptr) != 0; }, 5000));
    EmptyClipboard();
    // The clipboard needs movable global memory, and once SetClipboardData accepts the handle the
    // system owns it, so it is not freed here.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size());
    memcpy(GlobalLock(memory), block.data(), block.size());
    GlobalUnlock(memory);
    SetClipboardData(SheetfoldFormat(), memory);
    CloseClipboard();
}

// The program's block on the clipboard, or "" when there is none.
std::string ReadSheetfoldBlock()
{
    std::string block;
    if (!OpenClipboard(nullptr))
        return block;
    if (HGLOBAL memory = GetClipboardData(SheetfoldFormat())) {
        if (const void* data = GlobalLock(memory)) {
            block.assign(static_cast<const char*>(data), GlobalSize(memory));
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    return block;
}
}

TEST_F(TProgramTest, ASelectionCopiedInOneProgramPastesIntoAnother)
{
    const std::string folder = TestTempDir() + "\\clipboard";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string picture = WriteSolidPicture(folder + "\\teal.bmp", 30, 20, Teal);
    EmptyTheClipboard();

    // A picture given on the command line is inserted and selected.
    ASSERT_TRUE(Program.Start(Quoted(picture)));
    Program.PostCommand(cmdCopy);
    ASSERT_TRUE(Program.Sync());
    // The copy can land after Sync returns, so availability is polled rather than checked once.
    ASSERT_TRUE(WaitUntil([] { return IsClipboardFormatAvailable(SheetfoldFormat()) != 0; }))
        << "nothing was copied in the program's format";

    // The block is the page payload with the one picture.
    const std::string block = ReadSheetfoldBlock();
    ASSERT_FALSE(block.empty());
    TProjectPtr check = NewTestProject();
    TSheetfoldPage* checkPage = AddTestPage(check.get());
    // The block is parsed into a scratch page in the test's own process, so its content is checked
    // apart from any paste.
    ReadPagePayload(checkPage, block);
    ASSERT_EQ(PageImages(checkPage).size(), 1u);
    TLayerImage* copied = PageImages(checkPage)[0];
    EXPECT_EQ(copied->GetName(), "teal.bmp");
    const RECT copiedBounds = copied->GetBounds();

    TProgramDriver second;
    ASSERT_TRUE(second.Start());
    // Waiting for the new document's caption makes sure the second program's window is ready
    // before the paste command is posted to it.
    ASSERT_TRUE(second.WaitForCaption("Untitled - Sheetfold"));
    second.PostCommand(cmdPaste);
    ASSERT_TRUE(second.Sync());
    const std::string saved = folder + "\\pasted.sfp";
    ASSERT_TRUE(SaveProjectAs(second, saved));
    CloseProgram(second);
    CloseProgram(Program);

    TProjectPtr project = LoadTestProject(saved);
    ASSERT_EQ(project->Count(), 1);
    std::vector<TLayerImage*> images = PageImages(project->GetPage(0));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->GetName(), "teal.bmp");
    const RECT pasted = images[0]->GetBounds();
    // Only width and height are compared, so the paste may place the picture elsewhere on the
    // page.
    EXPECT_EQ(pasted.right - pasted.left, copiedBounds.right - copiedBounds.left);
    EXPECT_EQ(pasted.bottom - pasted.top, copiedBounds.bottom - copiedBounds.top);
    ASSERT_TRUE(images[0]->IsBitmap());
    TILBitmapHandle* bitmap = images[0]->GetBitmapHandle();
    ASSERT_EQ(bitmap->Width, 30);
    ASSERT_EQ(bitmap->Height, 20);
    const uint8_t* pixel = bitmap->Pixels + 5 * bitmap->BytesPerLine + 3 * 7;
    EXPECT_EQ(RGB(pixel[2], pixel[1], pixel[0]), Teal);
}

// A block whose picture cannot be read is refused whole, with a message naming the picture: the
// page gets no element that shows nothing, not even the elements beside it.
TEST_F(TProgramTest, APastedPictureThatCannotBeReadAddsNothingAndSaysSo)
{
    const std::string folder = TestTempDir() + "\\unreadable";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string linked = WriteSolidPicture(folder + "\\linked.bmp", 30, 20, Teal);
    TProjectPtr source = NewTestProject();
    TSheetfoldPage* sourcePage = AddTestPage(source.get());
    TLayerElement* beside = New<TLayerRect>(sourcePage);
    beside->SetBounds(1000, 1000, 2000, 2000);
    TLayerImage* image = AddTestImage(sourcePage, linked, RECT{4000, 4000, 7000, 6000}, "photo.jpg");
    // By its file, which is damaged before the paste reads it again.
    const std::string byName = WritePagePayload({beside, image});
    // By its stored pixels, which are damaged on the way.
    const bool embed = SetLayerImageEmbedData(true);
    std::string stored = WritePagePayload({beside, image});
    SetLayerImageEmbedData(embed);
    const size_t pixels = stored.find("BMPD");
    ASSERT_NE(pixels, std::string::npos);
    // Two bytes, eight bytes past where the marker starts, are overwritten so that the stored
    // pixels no longer read.
    stored.replace(pixels + 8, 2, "XX");
    {
        FILE* junk = std::fopen(linked.c_str(), "wb");
        ASSERT_NE(junk, nullptr);
        std::fputs("no picture any more", junk);
        std::fclose(junk);
    }

    ASSERT_TRUE(Program.Start());
    ASSERT_TRUE(Program.WaitForCaption("Untitled - Sheetfold"));
    HWND view = Program.FindChild("TSheetfoldView");
    ASSERT_NE(view, nullptr);
    const std::pair<const char*, std::string> blocks[] = {{"linked", byName}, {"stored", stored}};
    for (const auto& [name, block] : blocks) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(PutSheetfoldBlock(block));
        ASSERT_TRUE(Program.BringToFront());
        // Clicking the view gives it the focus, so Ctrl+V reaches it.
        MouseClick(Centre(ScreenRect(view)));
        PressKeys("ctrl+v");
        HWND box = Program.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << "the paste said nothing";
        EXPECT_NE(MessageBoxText(box).find("\"photo.jpg\" cannot be read, so nothing was pasted"), std::string::npos)
            << MessageBoxText(box);
        PressDialogButton(box, IDOK);
        ASSERT_TRUE(Program.WaitForDialogsGone());
    }
    const std::string saved = folder + "\\after.sfp";
    ASSERT_TRUE(SaveProjectAs(Program, saved));
    CloseProgram(Program);
    TProjectPtr project = LoadTestProject(saved);
    ASSERT_EQ(project->Count(), 1);
    EXPECT_EQ(project->GetPage(0)->Count(), 0) << "something was pasted";
}

// A picture whose file is there but cannot be read shows as an empty frame; copied with Ctrl+C and
// pasted with Ctrl+V it is that frame again, with its path, and nothing is said.
TEST_F(TProgramTest, AnEmptyFrameCopiedAndPastedWithKeysIsThatFrameAgain)
{
    const std::string folder = TestTempDir() + "\\frame";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string linked = WriteSolidPicture(folder + "\\broken.bmp", 30, 20, Teal);
    const std::string plan = folder + "\\frame.sfp";
    {
        TProjectPtr project = NewTestProject();
        TSheetfoldPage* page = AddTestPage(project.get());
        // A picture that stays, to find the frame beside it by.
        const std::string beside = WriteSolidPicture(folder + "\\teal.bmp", 30, 20, Teal);
        AddTestImage(page, beside, RECT{2000, 2000, 5000, 4000}, "teal");
        AddTestImage(page, linked, RECT{6000, 2000, 9000, 4000}, "frame");
        project->SetMINS(true);
        project->SaveToFile(plan);
    }
    {
        FILE* junk = std::fopen(linked.c_str(), "wb");
        ASSERT_NE(junk, nullptr);
        std::fputs("no picture any more", junk);
        std::fclose(junk);
    }
    EmptyTheClipboard();

    ASSERT_TRUE(Program.Start(Quoted(plan)));
    // Opening the plan reports the unreadable picture once, and that box must be dismissed before
    // the view takes clicks.
    HWND report = Program.WaitForMessageBox();
    ASSERT_NE(report, nullptr) << "the unreadable picture is not reported";
    PressDialogButton(report, IDOK);
    ASSERT_TRUE(Program.WaitForDialogsGone());
    HWND view = Program.FindChild("TSheetfoldView");
    ASSERT_NE(view, nullptr);
    RECT teal{};
    ASSERT_TRUE(WaitUntil([&] {
        teal = FindColorBox(CaptureClient(view), Teal);
        // The found box must be more than 4 pixels each way before the teal picture counts as
        // drawn.
        return teal.right - teal.left > 4 && teal.bottom - teal.top > 4;
    })) << "the picture beside the frame is not shown";
    // Teal spans 2000 to 5000 on the page and the frame spans 6000 to 9000. Going 5/3 of teal's
    // width (5000 units) from teal's left edge gives 7000, which lies inside the frame. For a box
    // 30 pixels wide, that point is 50 pixels right of its left edge.
    POINT frame{teal.left + (teal.right - teal.left) * 5 / 3, (teal.top + teal.bottom) / 2};
    ClientToScreen(view, &frame);
    ASSERT_TRUE(Program.BringToFront());
    MouseClick(frame);
    ASSERT_TRUE(Program.Sync());
    PressKeys("ctrl+c");
    ASSERT_TRUE(Program.Sync());
    PressKeys("ctrl+v");
    ASSERT_TRUE(Program.Sync());
    // Unlike the refused paste in the previous test, pasting an empty frame must show no message.
    EXPECT_FALSE(Program.HasDialog()) << "the paste said something";
    const std::string saved = folder + "\\pasted.sfp";
    ASSERT_TRUE(SaveProjectAs(Program, saved));
    CloseProgram(Program);

    TProjectPtr project = LoadTestProject(saved);
    ASSERT_EQ(project->Count(), 1);
    const std::vector<TLayerImage*> images = PageImages(project->GetPage(0));
    // The three images are the teal picture, the original frame and the pasted frame.
    ASSERT_EQ(images.size(), 3u) << "the frame was not pasted";
    // The first image is skipped; each of the other two must still miss its source and point at
    // the damaged file's path.
    for (TLayerImage* image : {images[1], images[2]}) {
        EXPECT_TRUE(image->IsSourceMissing());
        EXPECT_EQ(image->GetSourceFile(), linked);
    }
}
