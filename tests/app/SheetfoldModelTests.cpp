/*
 * Tests the main-window model that drives projects, pages and elements. One group checks
 * TCustomSheetfoldForm's base hooks. The others use TTestForm, which answers message boxes and the
 * save and rasterize dialogs from queued fields, to drive new, open, save, insert, clipboard,
 * page, length-unit and rasterize flows. The fixture routes error messages into a vector and
 * builds a form with a new project, so each test starts from one empty untitled page. Failures are
 * checked to leave the open project, its modified flag and the updating state as they were.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogLanguage.h"
#include "DialogTestSupport.h"
#include "TestSupport.h"
#include "app/Rasterize.h"
#include "app/SheetfoldModel.h"
#include "document/Layer.h"
#include "document/LayerImage.h"
#include "document/SheetfoldProject.h"
#include "document/SheetfoldView.h"
#include "graphics/SfTypes.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Forms.h"
#include "platform/ImagingCodec.h"
#include "platform/ScopeGuards.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace {

using TFormPtr = std::unique_ptr<TCustomSheetfoldForm, TObjectFree>;

// A main window that fills the progress hooks, as the program's does.
class TProgressForm : public TCustomSheetfoldForm {
public:
    using TCustomSheetfoldForm::TCustomSheetfoldForm;
    // Counts each progress call and keeps the maximum and abort flag of the latest BeginProgress.
    void BeginProgress(int maximum, const std::string&, bool canAbort) override
    {
        ++Begins;
        Maximum = maximum;
        CanAbort = canAbort;
    }
    void SetProgress(int) override { ++Steps; }
    void EndProgress() override { ++Ends; }
    // New pages keep Letter: the process-wide printer must not outlive the test environment.
    TPrintHelper* GetPrintHelper() const override { return nullptr; }

    // CanAbort starts true, so a BeginProgress that passes false shows up in the test.
    int Begins = 0;
    int Steps = 0;
    int Ends = 0;
    int Maximum = 0;
    bool CanAbort = true;
};

} // namespace

TEST(CustomSheetfoldForm, AbstractHooksRaiseAndTheOthersHaveTheirBaseBehaviour)
{
    TFormPtr form(New<TCustomSheetfoldForm>(nullptr));
    // The dialog and progress hooks throw EAbstractError until a descendant overrides them; the
    // other hooks do nothing or keep simple state.
    EXPECT_THROW(form->ExecuteSaveDialog(), EAbstractError);
    EXPECT_THROW(form->BeginProgress(10, "x", false), EAbstractError);
    EXPECT_THROW(form->SetProgress(1), EAbstractError);
    EXPECT_THROW(form->EndProgress(), EAbstractError);
    EXPECT_THROW(form->ProgressAborted(), EAbstractError);

    EXPECT_TRUE(form->CanCloseProject());
    EXPECT_NO_THROW(form->PagesChanged());
    EXPECT_NO_THROW(form->UpdateProperties(nullptr));
    EXPECT_NO_THROW(form->ViewResized());
    EXPECT_NO_THROW(form->ShowContextMenu(1, 2));
    EXPECT_NO_THROW(form->ViewKeyDown(VK_LEFT, TShiftState()));

    std::unique_ptr<TLayerSelection, TObjectFree> selection(New<TLayerSelection>());
    // SelectionItemChanged records the selection passed in, which GetSelection then returns.
    form->SelectionItemChanged(selection.get());
    EXPECT_EQ(form->GetSelection(), selection.get());

    EXPECT_FALSE(form->GetInsertPointValid());
    // The insert point becomes valid on its first set and reads back unchanged while it lies on
    // the paper.
    form->SetInsertPoint(POINT{1200, 3400});
    EXPECT_TRUE(form->GetInsertPointValid());
    POINT p = form->GetInsertPoint();
    EXPECT_EQ(p.x, 1200);
    EXPECT_EQ(p.y, 3400);

    ASSERT_NE(form->GetPrintHelper(), nullptr);
    // The base form supplies a print helper, and a call made through the TSheetfoldFormHooks base
    // reaches the same override.
    EXPECT_EQ(form->GetPrintHelper(), static_cast<TSheetfoldFormHooks*>(form.get())->GetPrintHelper());
}

TEST(CustomSheetfoldForm, ReadingAProjectReportsProgressOnceThroughTheWindow)
{
    std::unique_ptr<TProgressForm, TObjectFree> form(New<TProgressForm>(nullptr));
    std::unique_ptr<TSheetfoldProject, TObjectFree> project(New<TSheetfoldProject>());
    project->SetForm(form.get());
    New<TSheetfoldPage>(project.get());
    New<TLayerRect>(project->GetPage(0))->SetBounds(0, 0, 100, 100);
    std::unique_ptr<TStringStream, TObjectFree> stream(New<TStringStream>());
    // SaveToStream leaves the position at the end, so it is reset before the project reads the
    // stream back.
    project->SaveToStream(stream.get());

    stream->SetPosition(0);
    project->LoadFromStream(stream.get());
    // Reading calls BeginProgress once with the stream's size as maximum and no abort allowed, and
    // EndProgress once.
    EXPECT_EQ(form->Begins, 1);
    EXPECT_EQ(form->Ends, 1);
    EXPECT_FALSE(form->CanAbort);
    EXPECT_EQ(form->Maximum, static_cast<int>(stream->GetSize()));
    // Paper, printable area, orientation, the element group and the page's end.
    EXPECT_EQ(form->Steps, 5);
    EXPECT_EQ(project->Count(), 1);
}

namespace {

// One message box as the form asked to show it: text, flags and caption.
struct TShownMessage {
    std::string Text;
    UINT Flags = 0;
    std::string Caption;
};

// A main window whose boxes and dialogs the test answers; new pages keep Letter.
class TTestForm : public TCustomSheetfoldForm {
public:
    using TCustomSheetfoldForm::TCustomSheetfoldForm;

    TPrintHelper* GetPrintHelper() const override { return nullptr; }
    void BeginProgress(int, const std::string&, bool) override {}
    void SetProgress(int) override {}
    void EndProgress() override {}
    bool ProgressAborted() override { return false; }
    // Counts every dialog. An empty SaveAs acts as Cancel; otherwise the name is set on the
    // project the way the real dialog would.
    bool ExecuteSaveDialog() override
    {
        ++SaveDialogs;
        if (SaveAs.empty())
            return false;
        GetProject()->SetFileName(SaveAs);
        return true;
    }
    // Answers are consumed first to last; once the queue is empty every box returns IDCANCEL.
    int MessageBox(const std::string& text, UINT flags, const std::string& caption) override
    {
        Messages.push_back({text, flags, caption});
        if (Answers.empty())
            return IDCANCEL;
        int answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
    void UpdateProperties(TObject* item) override { LastProperties = item; }
    // With RealRasterizeBox set, the real dialog runs. Otherwise the preset offered is recorded
    // and RasterizeAnswer is taken, with zero or less meaning Cancel.
    bool ExecuteRasterizeDialog(int& resolution, int maxResolution) override
    {
        if (RealRasterizeBox)
            return TCustomSheetfoldForm::ExecuteRasterizeDialog(resolution, maxResolution);
        RasterizePresets.push_back(resolution);
        if (RasterizeAnswer <= 0)
            return false;
        resolution = RasterizeAnswer;
        return true;
    }

    std::vector<TShownMessage> Messages;
    std::vector<int> Answers;
    std::string SaveAs;
    int SaveDialogs = 0;
    std::vector<int> RasterizePresets;
    int RasterizeAnswer = 0;
    bool RealRasterizeBox = false;
    TObject* LastProperties = nullptr;
};

using TTestFormPtr = std::unique_ptr<TTestForm, TObjectFree>;

// An enhanced metafile of 50 mm by 30 mm with a filled rectangle.
std::string WriteEmf(const std::string& name)
{
    std::string path = TestTempFile(name);
    // The metafile frame is in 0.01 mm units, so 5000 by 3000 gives 50 by 30 mm.
    RECT frame{0, 0, 5000, 3000};
    HDC dc = CreateEnhMetaFileA(nullptr, path.c_str(), &frame, nullptr);
    Rectangle(dc, 10, 10, 100, 60);
    // Closing the DC finishes the file, and the handle it returns is deleted at once so only the
    // file on disk remains.
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
    return path;
}

class SheetfoldModel : public testing::Test {
protected:
    void SetUp() override
    {
        // The previous error handler is kept and restored in TearDown, and every error text shown
        // during a test lands in Errors.
        FPreviousHandler = SetErrorMessageHandler([this](const std::string& text) {
            Errors.push_back(text);
            return IDOK;
        });
        Form.reset(New<TTestForm>(nullptr));
        // NewProject gives the form one empty untitled page with the modified flag cleared.
        Form->NewProject();
    }
    void TearDown() override
    {
        // The form goes first, while this fixture's handler is still installed.
        Form.reset();
        SetErrorMessageHandler(FPreviousHandler);
    }

    TSheetfoldProject* Project() const { return Form->GetProject(); }
    TSheetfoldPage* Page() const { return Form->GetCurrentPage(); }
    TLayerSelection* Selection() const { return Form->GetSelectionList(); }
    TLayerRect* AddRect(int left, int top, int width, int height)
    {
        // Adds straight to the current page, without selecting the element or using the form's
        // insert placement.
        TLayerRect* rect = New<TLayerRect>(Page());
        rect->SetBounds(left, top, width, height);
        return rect;
    }
    // A project of two pages saved under the name, then the form back at a new project.
    std::string SaveTwoPageProject(const std::string& name)
    {
        AddRect(100, 200, 300, 400)->SetName("First");
        // AddPage makes the new page current, so the second rectangle lands on the second page.
        Form->AddPage();
        AddRect(500, 600, 700, 800)->SetName("Second");
        std::string path = TestTempFile(name);
        // SaveProject stores the name on the project and clears its modified flag.
        Form->SaveProject(path);
        return path;
    }

    // English is declared before Form, so it is constructed first and destroyed last, around the
    // form's whole life.
    TEnglishTexts English;
    TTestFormPtr Form;
    std::vector<std::string> Errors;

private:
    TErrorMessageHandler FPreviousHandler;
};

} // namespace

TEST_F(SheetfoldModel, ConstructionGivesTheViewItsProjectAndTheFormAndTheDefaults)
{
    TTestFormPtr form(New<TTestForm>(nullptr));
    ASSERT_NE(form->GetView(), nullptr);
    // The form owns its view, and the view shares the form's project and hooks.
    EXPECT_EQ(form->GetView()->GetOwner(), form.get());
    EXPECT_EQ(form->GetView()->GetProject(), form->GetProject());
    EXPECT_EQ(form->GetView()->GetForm(), static_cast<TSheetfoldFormHooks*>(form.get()));
    EXPECT_EQ(form->GetProject()->GetForm(), static_cast<TSheetfoldFormHooks*>(form.get()));
    // A new form has no pages until NewProject adds one, with units false and the default font
    // Arial 12 in colour 0.
    EXPECT_EQ(form->GetProject()->Count(), 0);
    EXPECT_FALSE(form->GetUnits());
    EXPECT_EQ(form->GetDefaultFont()->GetName(), "Arial");
    EXPECT_EQ(form->GetDefaultFont()->GetSize(), 12);
    EXPECT_EQ(form->GetDefaultFont()->GetColor(), 0);
    EXPECT_EQ(form->GetShapeColor(), 0);
    EXPECT_FALSE(form->GetUpdating());

    // NewProject adds one page named Untitled, clears the flag and retitles the window.
    form->NewProject();
    EXPECT_EQ(form->GetProject()->Count(), 1);
    EXPECT_EQ(form->GetProject()->GetFileName(), "Untitled");
    EXPECT_FALSE(form->GetProject()->GetModified());
    EXPECT_EQ(form->GetCaption(), "Untitled - Sheetfold");
}

TEST_F(SheetfoldModel, CanCloseProjectAsksOnlyWhenSomethingWouldBeLost)
{
    // An untitled project with one empty page closes without a question.
    EXPECT_TRUE(Form->CanCloseProject());
    Project()->SetModified();
    // Untitled with one empty page: nothing to lose even when marked modified.
    EXPECT_TRUE(Form->CanCloseProject());
    EXPECT_TRUE(Form->Messages.empty());

    // Once the page holds an element, the Yes/No/Cancel question appears: No lets it close and
    // Cancel refuses.
    AddRect(0, 0, 100, 100);
    Form->Answers = {IDNO};
    EXPECT_TRUE(Form->CanCloseProject());
    ASSERT_EQ(Form->Messages.size(), 1u);
    EXPECT_EQ(Form->Messages[0].Text, "The project was modified. Save project?");
    EXPECT_EQ(Form->Messages[0].Flags, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(Form->Messages[0].Caption, "Sheetfold");

    Form->Answers = {IDCANCEL};
    EXPECT_FALSE(Form->CanCloseProject());

    // Yes saves; a Save As dialog that is cancelled keeps the project open.
    Form->Answers = {IDYES};
    EXPECT_FALSE(Form->CanCloseProject());
    EXPECT_EQ(Form->SaveDialogs, 1);
    EXPECT_TRUE(Project()->GetModified());

    // With a name to save under, Yes writes the file, clears the flag and renames the window.
    Form->SaveAs = TestTempFile("closing.sfp");
    Form->Answers = {IDYES};
    EXPECT_TRUE(Form->CanCloseProject());
    EXPECT_TRUE(FileExists(Form->SaveAs));
    EXPECT_FALSE(Project()->GetModified());
    EXPECT_EQ(Form->GetCaption(), "closing - Sheetfold");

    // A named project asks even when its one page is empty.
    Selection()->Clear();
    // The selection is cleared before its only element is freed so it does not point at a freed
    // element.
    Page()->GetItem(0)->Free();
    Project()->SetModified();
    Form->Messages.clear();
    Form->Answers = {IDNO};
    EXPECT_TRUE(Form->CanCloseProject());
    EXPECT_EQ(Form->Messages.size(), 1u);

    // New asks first, and Cancel keeps everything.
    Form->Answers = {IDCANCEL};
    // NewProject runs the same check, so Cancel leaves the name and the modified flag unchanged.
    Form->NewProject();
    EXPECT_EQ(Project()->GetFileName(), Form->SaveAs);
    EXPECT_TRUE(Project()->GetModified());
}

TEST_F(SheetfoldModel, OpeningAProjectReplacesTheOpenOne)
{
    std::string path = SaveTwoPageProject("good.sfp");

    TTestFormPtr other(New<TTestForm>(nullptr));
    other->NewProject();
    other->AddPage();
    other->AddPage();
    other->SetCurrentPage(2);
    other->GetProject()->ClearModified();
    // The other form's three pages are replaced by the two saved ones and page 0 becomes current.
    // Its flag was cleared, so no question is asked.
    other->OpenFile(path);
    EXPECT_FALSE(other->GetUpdating());
    ASSERT_EQ(other->GetProject()->Count(), 2);
    EXPECT_EQ(other->GetProject()->GetCurrentPageIndex(), 0);
    EXPECT_EQ(other->GetProject()->GetFileName(), path);
    EXPECT_FALSE(other->GetProject()->GetModified());
    EXPECT_EQ(other->GetCaption(), "good - Sheetfold");
    ASSERT_EQ(other->GetProject()->GetPage(1)->Count(), 1);
    EXPECT_EQ(other->GetProject()->GetPage(1)->GetItem(0)->GetName(), "Second");
    EXPECT_TRUE(other->Messages.empty());
}

TEST_F(SheetfoldModel, AProjectThatMayNotCloseIsNotReplaced)
{
    std::string path = SaveTwoPageProject("kept.sfp");
    Form->NewProject();
    AddRect(0, 0, 10, 10)->SetName("Mine");
    Project()->SetModified();
    Form->Answers = {IDCANCEL};
    // Cancel at the close question stops OpenFile before it reads anything, so the unsaved page
    // and its name remain.
    Form->OpenFile(path);
    EXPECT_FALSE(Form->GetUpdating());
    EXPECT_EQ(Project()->Count(), 1);
    EXPECT_EQ(Page()->GetItem(0)->GetName(), "Mine");
    EXPECT_EQ(Project()->GetFileName(), "Untitled");
    EXPECT_TRUE(Project()->GetModified());
}

TEST_F(SheetfoldModel, ADamagedProjectLeavesTheOpenOneUntouched)
{
    // The project includes a bitmap, so a cut in the middle lands inside its pixel data.
    Form->InsertImageFile(WriteBmp("photo.bmp", 300, 200));
    std::string good = SaveTwoPageProject("whole.sfp");
    std::string bytes = ReadBytes(good);
    // Cut short at its end, and cut in half inside the picture's pixels: the failure names the file
    // and keeps what the reader found wrong.
    const struct {
        std::string File;
        std::string Reason;
    } cuts[] = {
        {WriteBytes("cut.sfp", bytes.substr(0, bytes.size() - 20)), ""},
        {WriteBytes("half.sfp", bytes.substr(0, bytes.size() / 2)), "Corrupt chunk 'BMPD': "},
    };

    Form->OpenFile(good);
    AddRect(1, 2, 3, 4)->SetName("Unsaved");
    const int elements = Page()->Count();
    Form->SetCurrentPage(1);
    ASSERT_TRUE(Project()->GetModified());

    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.File);
        // No is answered to each close question, so each failure comes from reading the file.
        Form->Answers = {IDNO};
        try {
            // Even after No, a failed read leaves the old project, its current page 1, its flag
            // and the unsaved rectangle in place.
            Form->OpenFile(cut.File);
            ADD_FAILURE() << "a damaged project opened";
        } catch (const Exception& e) {
            const std::string opening = "The project \"" + cut.File + "\" could not be opened: ";
            // rfind at position 0 is a prefix test: the message starts with the file name and,
            // where given, the reader's reason.
            EXPECT_EQ(e.GetMessage().rfind(opening + cut.Reason, 0), 0u) << e.GetMessage();
            // Something must follow that prefix, so every failure carries a reason.
            EXPECT_GT(e.GetMessage().size(), opening.size() + cut.Reason.size()) << e.GetMessage();
        }
        EXPECT_FALSE(Form->GetUpdating());
        EXPECT_EQ(Project()->Count(), 2);
        EXPECT_EQ(Project()->GetFileName(), good);
        EXPECT_TRUE(Project()->GetModified());
        EXPECT_EQ(Project()->GetCurrentPageIndex(), 1);
        EXPECT_EQ(Project()->GetPage(0)->Count(), elements);
    }
}

TEST_F(SheetfoldModel, AFileThatIsNeitherProjectNorPictureLeavesNothingBehind)
{
    // 64 bytes of 'x' are neither a project nor a readable picture.
    std::string junk = WriteBytes("junk.sfp", std::string(64, 'x'));
    AddRect(0, 0, 10, 10);
    const int pages = Project()->Count();
    // OpenFile raises EInvalidGraphic after one loading-error message naming the file, and the
    // page keeps its single rectangle.
    EXPECT_THROW(Form->OpenFile(junk), EInvalidGraphic);
    EXPECT_FALSE(Form->GetUpdating());
    EXPECT_EQ(Project()->Count(), pages);
    EXPECT_EQ(Page()->Count(), 1);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].find("File \"" + junk + "\" loading error: "), 0u);
    // The hint belongs to pictures that were inserted.
    EXPECT_TRUE(Form->Messages.empty());
    // The count stays at its starting 3 because no picture got in.
    EXPECT_EQ(Form->GetImageHintCount(), 3);
}

TEST_F(SheetfoldModel, AMetafileThatCannotBeReadIsToldLikeAnyPicture)
{
    std::string bad = WriteBytes("bad.wmf", std::string(200, 'z'));
    EXPECT_THROW(Form->InsertImageFile(bad), EInvalidGraphic);
    ASSERT_EQ(Errors.size(), 1u);
    // The error code is written into the loading-error text as reported, and nothing is added to
    // the page.
    EXPECT_EQ(Errors[0], "File \"" + bad + "\" loading error: -9");
    EXPECT_EQ(Page()->Count(), 0);
}

// A sound picture that the memory left cannot hold is told in one box naming the file, inserted or
// opened, and nothing calls its format unsupported.
TEST_F(SheetfoldModel, APictureTheMemoryCannotHoldIsToldInOneBox)
{
    const std::string path = WriteBmp("vast.bmp", 40, 30);
    // A 40 by 30 bitmap is 1200 pixels, already more than a 1024 ceiling allows, so both paths
    // fail. The old ceiling is restored afterwards.
    const uint64_t previous = ImagingCodec::SetPictureMemoryCeiling(1024);
    // EAbort ends both calls quietly; the one message for each goes through the error handler, not
    // a message box.
    EXPECT_THROW(Form->InsertImageFile(path), EAbort);
    EXPECT_THROW(Form->OpenFile(path), EAbort);
    ImagingCodec::SetPictureMemoryCeiling(previous);
    const std::string told = "There is not enough memory to load the file \"" + path + "\".";
    EXPECT_EQ(Errors, (std::vector<std::string>{told, told}));
    EXPECT_EQ(Page()->Count(), 0);
    EXPECT_TRUE(Form->Messages.empty());
}

TEST_F(SheetfoldModel, AMissingFileRaisesAndChangesNothing)
{
    std::string missing = TestTempFile("nowhere.png");
    AddRect(0, 0, 10, 10);
    // OpenFile raises a plain Exception and reports nothing through the error handler.
    EXPECT_THROW(Form->OpenFile(missing), Exception);
    EXPECT_FALSE(Form->GetUpdating());
    EXPECT_EQ(Project()->Count(), 1);
    EXPECT_EQ(Page()->Count(), 1);

    // Inserted directly, the file's absence is told by its own message.
    EXPECT_THROW(Form->InsertImageFile(missing), EInvalidGraphic);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "File \"" + missing + "\" not found.");
    EXPECT_EQ(Page()->Count(), 1);
}

TEST_F(SheetfoldModel, AnOpenIntoAnEmptiedProjectAlwaysLeavesAPage)
{
    Project()->Clear();
    // A failed open into a cleared project still leaves one empty page.
    EXPECT_THROW(Form->OpenFile(TestTempFile("gone.sfp")), Exception);
    EXPECT_EQ(Project()->Count(), 1);
    EXPECT_EQ(Page()->Count(), 0);

    // A picture opened into a cleared project gets a page of its own.
    Project()->Clear();
    // The picture lands on a new page as two elements, the image and its caption.
    Form->OpenFile(WriteBmp("alone.bmp", 2, 2));
    ASSERT_EQ(Project()->Count(), 1);
    EXPECT_EQ(Page()->Count(), 2);

    // A project file without pages opens with one empty page.
    Project()->Clear();
    std::string empty = TestTempFile("empty.sfp");
    Project()->SaveToFile(empty);
    TTestFormPtr other(New<TTestForm>(nullptr));
    // A project saved with no pages opens with one empty page and keeps the file's name.
    other->OpenFile(empty);
    ASSERT_EQ(other->GetProject()->Count(), 1);
    EXPECT_EQ(other->GetProject()->GetFileName(), empty);
    EXPECT_EQ(other->GetCurrentPage()->Count(), 0);
}

TEST_F(SheetfoldModel, OpeningAPictureInsertsItAndShowsTheHintThreeTimes)
{
    std::string path = WriteBmp("pic.bmp", 4, 2);
    // The picture goes at the insert point, named after its file, with a hidden, disabled caption
    // holding the same name.
    Form->SetInsertPoint(POINT{1500, 2500});
    Form->OpenFile(path);
    EXPECT_FALSE(Form->GetUpdating());
    ASSERT_EQ(Page()->Count(), 2);
    auto* image = As<TLayerImage>(Page()->GetItem(0));
    EXPECT_EQ(image->GetName(), "pic.bmp");
    EXPECT_TRUE(image->GetClipEnabled());
    EXPECT_EQ(image->GetLeft(), 1500);
    EXPECT_EQ(image->GetTop(), 2500);
    auto* caption = As<TLayerText>(image->GetCaption());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetText(), "pic.bmp");
    EXPECT_FALSE(caption->GetVisible());
    EXPECT_FALSE(caption->GetEnabled());
    EXPECT_TRUE(caption->GetAutoSize());
    EXPECT_EQ(caption->GetFormat(), 0);
    EXPECT_EQ(caption->GetAlign(), 0xA40);
    EXPECT_EQ(caption->GetFont()->GetName(), "Arial");
    ASSERT_EQ(Selection()->Count(), 1);
    EXPECT_EQ(Selection()->First(), image);
    // Opening a picture inserts it into the current project, so the window still shows Untitled.
    EXPECT_EQ(Form->GetCaption(), "Untitled - Sheetfold");

    ASSERT_EQ(Form->Messages.size(), 1u);
    // The information box about the insert command appears while the hint count is above zero,
    // counting down from 3.
    EXPECT_EQ(Form->Messages[0].Flags, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_NE(Form->Messages[0].Text.find("\"Insert image from file\""), std::string::npos);
    EXPECT_EQ(Form->GetImageHintCount(), 2);
    Form->OpenFile(path);
    Form->OpenFile(path);
    EXPECT_EQ(Form->GetImageHintCount(), 0);
    Form->OpenFile(path);
    EXPECT_EQ(Form->Messages.size(), 3u);
    EXPECT_EQ(Form->GetImageHintCount(), 0);
    // Four opens give three boxes, at counts 3, 2 and 1, and eight page elements at two per
    // picture.
    EXPECT_EQ(Page()->Count(), 8);
}

TEST_F(SheetfoldModel, TheInsertPointIsUsedOnceAndPulledBackOntoThePaper)
{
    Form->SetInsertPoint(POINT{1200, 3400});
    TLayerRect* first = Form->InsertRect();
    EXPECT_EQ(first->GetLeft(), 1200);
    EXPECT_EQ(first->GetTop(), 3400);
    EXPECT_EQ(first->GetWidth(), 4000);
    EXPECT_EQ(first->GetHeight(), 2000);
    // The insert point is used once: the rectangle goes there with default size 4000 by 2000, and
    // the point becomes invalid.
    EXPECT_FALSE(Form->GetInsertPointValid());

    // Then 10 mm right of and below the first selected element.
    TLayerEllipse* second = Form->InsertEllipse();
    // Lengths are in 0.01 mm, so the next element goes 1000 right of and below the first selected
    // one: 1200 + 1000 = 2200.
    EXPECT_EQ(second->GetLeft(), 2200);
    EXPECT_EQ(second->GetTop(), 4400);
    EXPECT_EQ(second->GetName(), "Ellipse");
    EXPECT_EQ(second->GetPen()->GetStyle(), TPenStyle::psClear);

    Selection()->Clear();
    // With nothing selected and no insert point, the point reads 1000, 1000.
    POINT p = Form->GetInsertPoint();
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 1000);

    const RECT paper = Page()->GetPaperRect();
    Form->SetInsertPoint(POINT{paper.right + 5, 700});
    // A coordinate past the paper's right or bottom edge is reset to 0 on its own, while one just
    // inside is kept.
    p = Form->GetInsertPoint();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 700);
    Form->SetInsertPoint(POINT{800, paper.bottom + 5});
    p = Form->GetInsertPoint();
    EXPECT_EQ(p.x, 800);
    EXPECT_EQ(p.y, 0);
    Form->SetInsertPoint(POINT{paper.right - 1, paper.bottom - 1});
    p = Form->GetInsertPoint();
    EXPECT_EQ(p.x, paper.right - 1);
    EXPECT_EQ(p.y, paper.bottom - 1);
}

TEST_F(SheetfoldModel, InsertedElementsAreNamedColouredAndSelectedAlone)
{
    Form->SetShapeColor(0x0000FF);
    // New elements take the form's shape colour and a name after their kind.
    TLayerRect* rect = Form->InsertRect();
    EXPECT_EQ(rect->GetName(), "Rect");
    EXPECT_EQ(rect->GetColor(), 0x0000FF);
    TLayerText* text = Form->InsertText("Hello");
    EXPECT_EQ(text->GetName(), "Text");
    EXPECT_EQ(text->GetText(), "Hello");
    EXPECT_EQ(text->GetFont()->GetName(), "Arial");
    // Each insert selects only the new element.
    ASSERT_EQ(Selection()->Count(), 1);
    EXPECT_EQ(Selection()->First(), text);

    // Deleting the selection selects the bottom element when it can be selected.
    Form->DeleteSelection();
    ASSERT_EQ(Page()->Count(), 1);
    ASSERT_EQ(Selection()->Count(), 1);
    EXPECT_EQ(Selection()->First(), rect);
    Form->DeleteSelection();
    EXPECT_EQ(Page()->Count(), 0);
    EXPECT_TRUE(Selection()->IsEmpty());
}

TEST_F(SheetfoldModel, CopyAndPasteCarryElementsAcrossPagesThroughTheClipboard)
{
    TLayerRect* rect = AddRect(100, 200, 3000, 4000);
    rect->SetName("Box");
    TLayerText* text = Form->InsertText("Clipboard words");
    Selection()->Add(rect);
    // Copy places the selection in the private clipboard format and the text element's words as
    // plain text.
    Form->CopyToClipboard();
    EXPECT_TRUE(Clipboard()->HasFormat(CF_Sheetfold()));
    EXPECT_EQ(Clipboard()->GetAsText(), "Clipboard words");
    EXPECT_TRUE(Form->CanPaste());

    Form->AddPage();
    ASSERT_EQ(Project()->GetCurrentPageIndex(), 1);
    // Pasting on the second page keeps bounds and positions and leaves the originals on the first
    // page.
    Form->PasteFromClipboard();
    ASSERT_EQ(Page()->Count(), 2);
    // Selection order: the text first, then the rectangle.
    auto* pastedText = As<TLayerText>(Page()->GetItem(0));
    auto* pastedRect = As<TLayerRect>(Page()->GetItem(1));
    EXPECT_EQ(pastedText->GetText(), "Clipboard words");
    EXPECT_EQ(pastedRect->GetName(), "Box");
    EXPECT_TRUE(SfTypes::EqualRect(pastedRect->GetBounds(), rect->GetBounds()));
    EXPECT_EQ(pastedText->GetLeft(), text->GetLeft());
    EXPECT_EQ(Project()->GetPage(0)->Count(), 2);

    // Cut takes them off the page and leaves them on the clipboard.
    Selection()->Clear();
    Selection()->Add(pastedRect);
    // Cut removes the rectangle from the page and keeps it on the clipboard, so the next paste
    // brings it back.
    Form->Cut();
    EXPECT_EQ(Page()->Count(), 1);
    Form->PasteFromClipboard();
    EXPECT_EQ(Page()->Count(), 2);
}

TEST_F(SheetfoldModel, CopyWithoutASelectionLeavesTheClipboardAlone)
{
    Clipboard()->SetAsText("left alone");
    // With nothing selected Copy leaves the clipboard as it is.
    Form->CopyToClipboard();
    EXPECT_EQ(Clipboard()->GetAsText(), "left alone");
    EXPECT_FALSE(Clipboard()->HasFormat(CF_Sheetfold()));

    // A copy of shapes only leaves no text behind.
    AddRect(0, 0, 10, 10);
    Selection()->Add(Page()->GetItem(0));
    // With only shapes selected, the private format is placed and no CF_TEXT.
    Form->CopyToClipboard();
    EXPECT_TRUE(Clipboard()->HasFormat(CF_Sheetfold()));
    EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
}

TEST_F(SheetfoldModel, ADamagedOrForeignClipboardBlockRaisesAndAddsNothing)
{
    TLayerRect* rect = AddRect(0, 0, 500, 500);
    Form->InsertText("two");
    Selection()->Add(rect);
    Form->CopyToClipboard();
    std::string payload;
    {
        Clipboard()->Open();
        HANDLE data = Clipboard()->GetAsHandle(CF_Sheetfold());
        // GlobalSize may round the block up, so the raw copy can be longer than what was written;
        // the test only needs more than 40 bytes.
        payload.assign(static_cast<const char*>(GlobalLock(data)), GlobalSize(data));
        GlobalUnlock(data);
        Clipboard()->Close();
    }
    ASSERT_GT(payload.size(), 40u);
    Form->AddPage();

    // Half the block, its first 6 bytes and foreign text each make the paste raise EReadError and
    // add nothing to the new page.
    for (const std::string& damaged : {payload.substr(0, payload.size() / 2), payload.substr(0, 6),
                                       std::string("Not a Sheetfold block at all")}) {
        Clipboard()->SetBuffer(CF_Sheetfold(), damaged.data(), damaged.size());
        EXPECT_THROW(Form->PasteFromClipboard(), EReadError);
        EXPECT_EQ(Page()->Count(), 0);
    }
    // The damaged block is cleared so no later paste meets it.
    Clipboard()->Clear();
}

TEST_F(SheetfoldModel, PagesAreAddedDeletedAndChosen)
{
    TSheetfoldPage* first = Page();
    Form->AddPage();
    TSheetfoldPage* second = Page();
    Form->AddPage();
    TSheetfoldPage* third = Page();
    EXPECT_EQ(Project()->Count(), 3);
    // Each AddPage makes the new page current and marks the project modified.
    EXPECT_EQ(Project()->GetCurrentPageIndex(), 2);
    EXPECT_TRUE(Project()->GetModified());

    // The first page deleted: the page that follows it becomes current.
    Form->SetCurrentPage(0);
    Form->DeletePage();
    EXPECT_EQ(Project()->Count(), 2);
    EXPECT_EQ(Page(), second);
    (void)first;

    Form->SetCurrentPage(1);
    // Deleting the last page makes the previous one current.
    Form->DeletePage();
    EXPECT_EQ(Page(), second);
    EXPECT_EQ(Project()->Count(), 1);
    (void)third;

    // The only page stays, and the project is marked modified anyway.
    Project()->ClearModified();
    // Deleting the only page keeps it but still sets the modified flag.
    Form->DeletePage();
    EXPECT_EQ(Project()->Count(), 1);
    EXPECT_TRUE(Project()->GetModified());

    // Indexes are clamped, and the page left remembers what to select again.
    Form->AddPage();
    Form->SetCurrentPage(0);
    AddRect(0, 0, 10, 10);
    TLayerRect* top = AddRect(0, 0, 20, 20);
    Selection()->Add(top);
    // 99 is clamped to the last index, 1, and the page left records index 1, that of its selected
    // rectangle.
    Form->SetCurrentPage(99);
    EXPECT_EQ(Project()->GetCurrentPageIndex(), 1);
    EXPECT_EQ(Project()->GetPage(0)->GetSelectedIndex(), 1);
    EXPECT_TRUE(Selection()->IsEmpty());
    // A negative index is clamped to 0.
    Form->SetCurrentPage(-4);
    EXPECT_EQ(Project()->GetCurrentPageIndex(), 0);
}

TEST_F(SheetfoldModel, LengthsReadAndWriteInTheCurrentUnit)
{
    TLayerRect* a = AddRect(2540, 1000, 5080, 300);
    TLayerRect* b = AddRect(2540, 2000, 5080, 300);
    // With no selection every length field is empty.
    EXPECT_EQ(Form->GetLeftText(), "");
    Selection()->Add(a);
    Selection()->Add(b);
    // Stored values are in 0.01 mm: 2540 shows as 25.40 mm. Top is empty because the two elements
    // differ there.
    EXPECT_EQ(Form->GetLeftText(), "25.40");
    EXPECT_EQ(Form->GetTopText(), "");
    EXPECT_EQ(Form->GetWidthText(), "50.80");
    EXPECT_EQ(Form->GetHeightText(), "3.00");
    EXPECT_EQ(Form->GetUnitSuffix(), "mm.");
    EXPECT_EQ(Form->GetUpDownStep(), 100);

    Form->LastProperties = nullptr;
    // Switching units refreshes the properties for the first selected element.
    Form->SetUnits(true);
    EXPECT_EQ(Form->LastProperties, a);
    EXPECT_EQ(Form->GetLeftText(), "1.00");
    EXPECT_EQ(Form->GetWidthText(), "2.00");
    EXPECT_EQ(Form->GetUnitSuffix(), "''");
    // In inches 2540 reads 1.00, and the up-down step is 254, 0.01 inch.
    EXPECT_EQ(Form->GetUpDownStep(), 254);
    int value = 0;
    ASSERT_TRUE(Form->ParseLength("1.00", value));
    EXPECT_EQ(value, 2540);

    // 0.5 inch is 1270, and the value goes to every selected element.
    Form->SetTopText("0.5");
    EXPECT_EQ(a->GetTop(), 1270);
    EXPECT_EQ(b->GetTop(), 1270);
    Form->SetUnits(false);
    // Left may be negative: -5 mm is -500.
    Form->SetLeftText("-5");
    EXPECT_EQ(a->GetLeft(), -500);

    // Refused: negative or zero sizes, absurd values and what is no number.
    for (const char* bad : {"-5", "0", "abc", "", "1e12", "12mm", "nan", "inf"}) {
        // Widths and heights that are not positive, too large or not a number leave both elements
        // unchanged.
        Form->SetWidthText(bad);
        Form->SetHeightText(bad);
        EXPECT_EQ(a->GetWidth(), 5080) << bad;
        EXPECT_EQ(a->GetHeight(), 300) << bad;
    }
    // An absurd left is refused as well and keeps -500.
    Form->SetLeftText("1e12");
    EXPECT_EQ(a->GetLeft(), -500);
    // 12.35 mm becomes 1235 on both elements.
    Form->SetWidthText("12.35");
    EXPECT_EQ(a->GetWidth(), 1235);
    EXPECT_EQ(b->GetWidth(), 1235);
}

TEST_F(SheetfoldModel, FlagsNamesAndTextsShowTheCommonValue)
{
    TLayerRect* a = AddRect(0, 0, 100, 100);
    TLayerRect* b = AddRect(0, 0, 100, 100);
    EXPECT_FALSE(Form->GetHorzCenter());
    EXPECT_EQ(Form->GetSelectionName(), "");
    Selection()->Add(a);
    Selection()->Add(b);
    // SetHorzCenter sets bit 0x200 on each selected element.
    Form->SetHorzCenter(true);
    EXPECT_TRUE(Form->GetHorzCenter());
    EXPECT_EQ(a->GetAlign() & 0x200, 0x200);
    b->SetAlign(0);
    // A flag reads true only while every selected element has it, so clearing b's align makes it
    // false.
    EXPECT_FALSE(Form->GetHorzCenter());
    // FitToPage sets and clears both bits of 0x1800 together.
    Form->SetFitToPage(true);
    EXPECT_TRUE(Form->GetFitToPage());
    EXPECT_EQ(a->GetAlign() & 0x1800, 0x1800);
    Form->SetFitToPage(false);
    EXPECT_EQ(a->GetAlign() & 0x1800, 0);
    Form->SetVertCenter(true);
    EXPECT_TRUE(Form->GetVertCenter());

    Form->SetSelectionName("Both");
    EXPECT_EQ(Form->GetSelectionName(), "Both");
    // An empty name is ignored rather than applied, and names that differ read as empty.
    Form->SetSelectionName("");
    EXPECT_EQ(a->GetName(), "Both");
    b->SetName("Other");
    EXPECT_EQ(Form->GetSelectionName(), "");

    // Single-element properties are mixed with two selected.
    EXPECT_EQ(Form->GetElementText(), "");
    EXPECT_EQ(Form->GetElementFont(), nullptr);
    EXPECT_FALSE(Form->GetKeepRatio());
    // The colour goes to every selected element and reads back when they agree.
    Form->SetElementColor(0x123456);
    EXPECT_EQ(b->GetColor(), 0x123456);
    EXPECT_EQ(Form->GetElementColor(), 0x123456);
    EXPECT_EQ(Form->GetZIndex(), 0);
    // SetZIndex(1) on the two elements gives a an index of 1.
    Form->SetZIndex(1);
    EXPECT_EQ(a->GetZIndex(), 1);
}

TEST_F(SheetfoldModel, TextAlignmentMapsOntoTextFormats)
{
    TLayerText* text = Form->InsertText("aligned");
    const uint16_t formats[] = {16, 18, 17};
    for (int alignment = 0; alignment < 3; ++alignment) {
        // Each alignment value is written as the matching entry of formats and read back as the
        // same alignment.
        Form->SetTextAlignment(static_cast<TTextAlignment>(alignment));
        EXPECT_EQ(text->GetFormat(), formats[alignment]);
        EXPECT_EQ(Form->GetTextAlignment(), alignment);
    }
    text->SetFormat(DT_CENTER | DT_RIGHT);
    // A format holding both DT_CENTER and DT_RIGHT reads as alignment 2.
    EXPECT_EQ(Form->GetTextAlignment(), 2);
    Form->SetElementColor(0x00FF00);
    // For a text element the colour goes to its font.
    EXPECT_EQ(text->GetFont()->GetColor(), 0x00FF00);
    Form->SetElementText("changed");
    EXPECT_EQ(text->GetText(), "changed");
    EXPECT_EQ(Form->GetElementFont(), text->GetFont());
}

TEST_F(SheetfoldModel, AnImageShowsItsCaptionResolutionAndTurns)
{
    Form->InsertImageFile(WriteBmp("wide.bmp", 40, 20));
    auto* image = As<TLayerImage>(Selection()->First());
    auto* caption = As<TLayerText>(image->GetCaption());
    EXPECT_TRUE(Form->CanSaveImage());
    // With an image selected, the caption's text, visibility and font are edited through the form,
    // and the colour goes to the caption font.
    EXPECT_EQ(Form->GetCaptionText(), "wide.bmp");
    EXPECT_FALSE(Form->GetCaptionVisible());
    Form->SetCaptionVisible(true);
    EXPECT_TRUE(caption->GetVisible());
    Form->SetCaptionText("Title");
    EXPECT_EQ(caption->GetText(), "Title");
    EXPECT_EQ(Form->GetElementFont(), caption->GetFont());
    Form->SetElementColor(0x0000FF);
    EXPECT_EQ(caption->GetFont()->GetColor(), 0x0000FF);
    EXPECT_EQ(Form->GetElementColor(), 0x0000FF);
    // Transparency sets the alpha of the image and its caption together.
    Form->SetTransparency(100);
    EXPECT_EQ(image->GetAlpha(), 100);
    EXPECT_EQ(caption->GetAlpha(), 100);
    EXPECT_TRUE(Form->GetKeepRatio());

    // 40 pixels over 10.16 mm: 100 dpi.
    image->SetKeepRatio(false);
    // 1016 in 0.01 mm is 0.4 inch, so 40 pixels give 100 dpi; 20 pixels over 508 give 100 dpi too.
    image->SetBounds(0, 0, 1016, 508);
    POINT dpi = Form->GetImageResolution();
    EXPECT_EQ(dpi.x, 100);
    EXPECT_EQ(dpi.y, 100);

    // A bitmap turns without a question.
    Form->RotateRight();
    EXPECT_EQ(image->GetImageWidth(), 20);
    EXPECT_EQ(image->GetImageHeight(), 40);
    EXPECT_TRUE(Form->Messages.empty());
    EXPECT_TRUE(Form->RasterizePresets.empty());
}

TEST_F(SheetfoldModel, RasterizingAsksAndTurnsTextIntoAPicture)
{
    TLayerText* text = Form->InsertText("Rasterize me");
    text->SetName("Words");
    const RECT bounds = text->GetBounds();

    // No at the question returns null and opens no resolution dialog.
    Form->Answers = {IDNO};
    EXPECT_EQ(Form->Rasterize(), nullptr);
    ASSERT_EQ(Form->Messages.size(), 1u);
    EXPECT_EQ(Form->Messages[0].Caption, "Rasterization");
    EXPECT_EQ(Form->Messages[0].Flags, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_TRUE(Form->RasterizePresets.empty());

    Form->Answers = {IDYES};
    Form->RasterizeAnswer = 0;
    // Yes with a cancelled dialog also changes nothing and keeps the text selected.
    EXPECT_EQ(Form->Rasterize(), nullptr);
    EXPECT_EQ(Page()->Count(), 1);
    EXPECT_EQ(Selection()->First(), text);

    Form->Answers = {IDYES};
    Form->RasterizeAnswer = 100;
    // At 100 dpi the text is replaced in place by a bitmap with its name, bounds and a caption,
    // selected alone. The page holds the image and that caption.
    TLayerImage* image = Form->Rasterize();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->IsBitmap());
    EXPECT_EQ(image->GetName(), "Words");
    EXPECT_TRUE(image->GetClipEnabled());
    EXPECT_TRUE(SfTypes::EqualRect(image->GetBounds(), bounds));
    ASSERT_NE(image->GetCaption(), nullptr);
    EXPECT_EQ(Page()->Count(), 2);
    ASSERT_EQ(Selection()->Count(), 1);
    EXPECT_EQ(Selection()->First(), image);
    // The source resolution reports the dpi just chosen.
    EXPECT_EQ(Form->GetSourceResolution().x, 100);

    // Anything but one image or one text is not rasterized.
    Selection()->Clear();
    EXPECT_EQ(Form->Rasterize(), nullptr);
}

TEST_F(SheetfoldModel, RasterizingAMetafileUsesItsResolutionAsThePreset)
{
    Form->InsertImageFile(WriteEmf("drawing.emf"));
    auto* image = As<TLayerImage>(Selection()->First());
    ASSERT_EQ(image->GetKind(), likMetafile);
    // A metafile image cannot be saved as an image file.
    EXPECT_FALSE(Form->CanSaveImage());
    const int preset = image->GetResolution().x;

    Form->Answers = {IDNO};
    // Rotating a metafile asks to rasterize first; No leaves it a metafile.
    Form->RotateLeft();
    EXPECT_EQ(image->GetKind(), likMetafile);

    Form->Answers = {IDYES};
    Form->RasterizeAnswer = 150;
    // Yes offers the metafile's own resolution as preset, and at 150 dpi the image becomes a
    // saveable bitmap.
    Form->RotateLeft();
    ASSERT_EQ(Form->RasterizePresets.size(), 1u);
    EXPECT_EQ(Form->RasterizePresets[0], preset);
    EXPECT_TRUE(image->IsBitmap());
    EXPECT_EQ(image->GetResolution().x, 150);
    EXPECT_TRUE(Form->CanSaveImage());
}

TEST_F(SheetfoldModel, TheRasterizeBoxAllowsWhatTheElementsExtentFitsInMemory)
{
    // The real rasterize dialog runs here, and scripted steps type into it and press keys.
    Form->RealRasterizeBox = true;
    const std::string emf = WriteEmf("cropped.emf");
    auto text = [this](SIZE size) {
        return [this, size]() -> TLayerElement* {
            TLayerText* t = Form->InsertText("Rasterize me");
            t->SetBounds(1000, 1000, size.cx, size.cy);
            return t;
        };
    };
    // The left half of a 50 x 30 mm metafile: its bitmap still holds the whole of it.
    auto croppedMetafile = [this, emf]() -> TLayerElement* {
        Form->InsertImageFile(emf);
        auto* image = As<TLayerImage>(Selection()->First());
        RECT half = image->GetBounds();
        // Halving the width from the right keeps the left half visible while the picture stays
        // whole.
        half.right = half.left + image->GetWidth() / 2;
        image->SetRect(half, POINT{0, 0}, lpmRight);
        return image;
    };
    const SIZE a3{29700, 42000};
    struct TCase {
        const char* What;
        std::function<TLayerElement*()> Make;
        std::vector<std::string> Typed;  // each confirmed by Enter; "" presses Esc
        int Largest;  // the first entry is refused with about this largest; 0 when it is taken
        int Pixels;  // about this many across the bitmap made; 0 when none is made
    };
    // 20 mm at 2400 dpi is 20 / 25.4 x 2400, about 1890 pixels. 1200 dpi over the whole 50 mm
    // metafile gives about 2362, so the bitmap holds all of it.
    const TCase cases[] = {
        {"a 20 x 20 mm text at 2400 dpi", text(SIZE{2000, 2000}), {"2400"}, 0, 1890},
        {"an A3 text above its largest", text(a3), {"700", ""}, MaxResolutionForExtent(a3), 0},
        // 7000 dpi fits the half the element shows, not the whole picture.
        {"a cropped metafile above its largest, then at 1200 dpi", croppedMetafile, {"7000", "1200"},
         MaxResolutionForExtent(SIZE{5000, 3000}), 2362},
    };
    const std::string tooHigh = "The resolution is too high for this page.  The largest resolution it allows is ";
    for (const TCase& c : cases) {
        TLayerElement* element = c.Make();
        ASSERT_EQ(Selection()->First(), element) << c.What;
        std::vector<std::string> refusals;
        std::vector<std::function<bool()>> steps;
        for (const std::string& typed : c.Typed) {
            // A typed entry becomes a step that types it into the dialog and confirms it.
            if (!typed.empty()) {
                steps.push_back(TypeIntoBox("TRasterizeForm", typed));
                continue;
            }
            // The Escape step returns false while another window is active and presses Escape only
            // once the dialog is in front.
            steps.push_back([] {
                char name[64] = {};
                GetClassNameA(GetActiveWindow(), name, sizeof(name));
                if (std::string(name) != "TRasterizeForm")
                    return false;
                PressKeys({VK_ESCAPE});
                return true;
            });
        }
        if (c.Largest > 0)
            steps.insert(steps.begin() + 1, [&refusals] {
                HWND box = FindThreadDialog("Rasterization");
                if (!box || GetActiveWindow() != box)
                    return false;
                refusals.push_back(MessageBoxText(box));
                PressKeys({VK_RETURN});
                return true;
            });
        TLayerImage* made = nullptr;
        {
            // The watchdog ends a modal run that stalls, and Fired reports whether it had to.
            TDialogWatchdog watchdog(20000);
            TScriptedSteps script(steps);
            // Yes answers the question that comes before the dialog opens.
            Form->Answers = {IDYES};
            made = Form->Rasterize();
            EXPECT_FALSE(watchdog.Fired()) << c.What;
            EXPECT_TRUE(script.Done()) << c.What;
        }
        ASSERT_EQ(refusals.size(), c.Largest > 0 ? 1u : 0u) << c.What;
        if (c.Largest > 0) {
            EXPECT_EQ(refusals[0].rfind(tooHigh, 0), 0u) << refusals[0];
            // atoi reads the number right after the prefix; c.Largest / 100 allows a 1%
            // difference.
            EXPECT_NEAR(std::atoi(refusals[0].c_str() + tooHigh.size()), c.Largest, c.Largest / 100) << c.What;
        }
        // Without a bitmap the width counts as 0, which matches Pixels 0 for that case.
        EXPECT_NEAR(made ? made->GetImageWidth() : 0, c.Pixels, c.Pixels / 100) << c.What;
        Selection()->Clear();
    }
}

TEST_F(SheetfoldModel, SavingWritesTheWholeFileOrLeavesTheOldOne)
{
    AddRect(0, 0, 10, 10);
    std::string path = TestTempFile("saved.sfp");
    // A save writes the file, clears the flag and retitles the window.
    Form->SaveProject(path);
    EXPECT_FALSE(Project()->GetModified());
    EXPECT_EQ(Form->GetCaption(), "saved - Sheetfold");
    const std::string before = ReadBytes(path);
    ASSERT_FALSE(before.empty());

    AddRect(0, 0, 20, 20);
    ASSERT_TRUE(Project()->GetModified());
    // Into a missing folder, and onto the project while another program holds it open: the
    // message names the file and gives the system's reason, and the old file stays as it was.
    std::string unreachable = TestTempFile("no such folder\\saved.sfp");
    // A save into a missing folder raises EWriteError with the quoted path in its message.
    try {
        Form->SaveProject(unreachable);
        FAIL() << "saved into a missing folder";
    } catch (const EWriteError& e) {
        EXPECT_NE(e.GetMessage().find("\"" + unreachable + "\""), std::string::npos) << e.GetMessage();
    }
    {
        // Share mode 0 blocks every other open. The probe move fails on the same lock and captures
        // the system's text for the save's message to contain.
        TKernelHandle held(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        const std::string probe = WriteBytes("probe.sfp", "probe");
        ASSERT_FALSE(MoveFileExA(probe.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
        const std::string reason = SysErrorMessage(GetLastError());
        try {
            Form->SaveProject(path);
            FAIL() << "saved over a project held open";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.GetMessage().rfind("The project could not be saved as \"" + path + "\": ", 0), 0u)
                << e.GetMessage();
            EXPECT_NE(e.GetMessage().find(reason), std::string::npos) << e.GetMessage();
        }
    }
    // After both failures the project is still modified, the cursor is back to default and the old
    // bytes are unchanged.
    EXPECT_TRUE(Project()->GetModified());
    EXPECT_EQ(Screen->GetCursor(), crDefault);
    EXPECT_EQ(ReadBytes(path), before);

    // Save uses the name once there is one.
    Form->Save();
    EXPECT_EQ(Form->SaveDialogs, 0);
    EXPECT_FALSE(Project()->GetModified());
    EXPECT_NE(ReadBytes(path), before);
}

// A save by name alone stores with their pixels the pictures whose files now hold other pictures,
// without their links, and says so once it is done: each file named once, in a list that fits a
// screen. A save with the pictures keeps every link and has nothing to say.
TEST_F(SheetfoldModel, ASaveByNameTellsWhichPicturesLostTheirLinks)
{
    const struct {
        int Files;
        int Listed;  // files named; a last line counts the others
    } cases[] = {{1, 1}, {16, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Files);
        Form->NewProject();
        std::vector<std::string> files;
        for (int i = 0; i < c.Files; ++i) {
            files.push_back(WriteBmp("relinked" + std::to_string(i) + ".bmp", 4, 3));
            New<TLayerImage>(Page())->LoadFromFile(files.back());
        }
        // A second picture of the first file.
        New<TLayerImage>(Page())->LoadFromFile(files.front());
        const std::string embedded = TestTempFile("relinked.sfp");
        // After this save each file is rewritten at 5 by 3 pixels, so it no longer holds the
        // picture the project stored.
        Project()->SetMINS(false);
        Form->SaveProject(embedded);
        for (int i = 0; i < c.Files; ++i)
            WriteBmp("relinked" + std::to_string(i) + ".bmp", 5, 3);
        Form->OpenFile(embedded);
        // Saved again with the same setting, nothing is reported.
        Form->SaveProject(TestTempFile("relinked-embedded.sfp"));
        EXPECT_TRUE(Form->Messages.empty());

        Project()->SetMINS(true);
        // With SetMINS(true) each changed file is named once, though the first file has two
        // pictures.
        Form->SaveProject(TestTempFile("relinked-by-name.sfp"));
        ASSERT_EQ(Form->Messages.size(), 1u);
        std::vector<std::string> expected;
        for (int i = 0; i < c.Listed; ++i)
            expected.push_back("The file \"" + files[size_t(i)] +
                               "\" now holds another picture, so the picture linked to it was saved with its pixels "
                               "and without the link.");
        if (c.Listed < c.Files)
            expected.push_back("and " + std::to_string(c.Files - c.Listed) + " more");
        EXPECT_EQ(LinesOf(Form->Messages[0].Text), expected);
        // MB_ICONMASK keeps only the icon bits of the flags.
        EXPECT_EQ(Form->Messages[0].Flags & MB_ICONMASK, UINT(MB_ICONWARNING));
        EXPECT_TRUE(Errors.empty());
        Form->Messages.clear();
    }
}

TEST(ShowErrorMessage, FormatsTheNumberedTextForItsHandler)
{
    TEnglishTexts english;
    std::vector<std::string> shown;
    TErrorMessageHandler previous = SetErrorMessageHandler([&](const std::string& text) {
        shown.push_back(text);
        return IDOK;
    });
    // Text 3 is formatted with both arguments, and the handler's answer is returned.
    EXPECT_EQ(ShowErrorMessage(3, {"a.png", -9}), IDOK);
    // An unknown number gives the generic text.
    EXPECT_EQ(ShowErrorMessage(999), IDOK);
    // The values a text does not expect are shown rather than lost.
    ShowErrorMessage(1, {42});
    SetErrorMessageHandler(previous);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "File \"a.png\" loading error: -9");
    EXPECT_EQ(shown[1], "Unexpected Error");
    EXPECT_NE(shown[2].find("42"), std::string::npos);

    // FileTitle drops the folder and only the last extension, keeping inner dots.
    EXPECT_EQ(FileTitle("C:\\folder\\plan.v2.sfp"), "plan.v2");
    EXPECT_EQ(FileTitle("plan"), "plan");
    // NormalizeRect swaps coordinates so that left is at most right and top at most bottom.
    RECT r = NormalizeRect(RECT{10, 20, 1, 2});
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 20);
}
