/*
 * Tests PrintPages against a fake target that logs each printer call as a line of text, so a job
 * can be compared with an expected call sequence. The fake's Printing flag throws the way a real
 * printer does when the orientation changes or a document begins while one is open, and when a
 * document call comes while none is open. That makes each expected sequence also prove that every
 * document is ended or aborted before the next one starts. The cases cover the split into
 * documents, copies, the current-page option, aborts through the progress hooks, driver failures,
 * elements left out with their message, and a computer with no printer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SheetfoldHooksFake.h"
#include "MissingPictureSupport.h"
#include "TestSupport.h"
#include "app/PagePrinting.h"
#include "platform/Exceptions.h"

namespace {

using TProjectPtr = std::unique_ptr<TSheetfoldProject, TObjectFree>;

// A printer that writes down what the job asks of it, one line per call; a document begun
// records its copies and orientation.
class TRecordingTarget : public TPrintTarget {
public:
    // The project is kept only so that PrintPage can turn a page back into its index for the log.
    explicit TRecordingTarget(TSheetfoldProject* project) : FProject(project) {}

    void SetTitle(const std::string& title) override { Calls.push_back("title " + title); }
    void SetCopies(int copies) override { Copies = copies; }
    void SetOrientation(TPrinterOrientation orientation) override
    {
        // Changing orientation inside an open document throws, so PrintPages has to end a document
        // before switching between portrait and landscape pages.
        if (Printing)
            throw EPrinter("Printing in progress");
        // Only the flag is kept; BeginDoc logs it, so three copies in landscape log "begin 3L".
        Landscape = orientation == TPrinterOrientation::poLandscape;
    }
    void BeginDoc() override
    {
        if (Printing)
            throw EPrinter("Printing in progress");
        Printing = true;
        Calls.push_back("begin " + std::to_string(Copies) + (Landscape ? "L" : "P"));
    }
    void EndDoc() override
    {
        // Expect(true) throws unless a document is open, so calling EndDoc, NewPage, Abort or
        // PrintPage outside a document fails the test.
        Expect(true);
        Printing = false;
        Calls.push_back("end");
    }
    void NewPage() override
    {
        Expect(true);
        Calls.push_back("newpage");
    }
    void Abort() override
    {
        Expect(true);
        Printing = false;
        Calls.push_back("abort");
    }
    bool GetPrinting() override { return Printing; }
    void PrintPage(TSheetfoldPage& page, const TPrintFailedEvent& failed) override
    {
        Expect(true);
        int index = -1;
        // A linear search that keeps the last match; a page not in the project would log as "page
        // -1".
        for (int i = 0; i < FProject->Count(); ++i)
            if (FProject->GetPage(i) == &page)
                index = i;
        Calls.push_back("page " + std::to_string(index));
        // The page is logged before the throw, so a failing page still shows in Calls just before
        // "abort".
        if (index == FailAtPage)
            throw EPrinter("the driver failed");
        THiMetric mapMode;
        // The page's elements print with no device context and a default THiMetric;
        // TPrintedElement ignores both, and the failed event carries element failures back to
        // PrintPages.
        page.Print(nullptr, mapMode, failed);
    }

    // The documents begun, in order.
    int Documents() const
    {
        int n = 0;
        // rfind with start position 0 only matches at the front, so this counts the "begin" lines.
        for (const auto& c : Calls)
            n += c.rfind("begin", 0) == 0;
        return n;
    }

    std::vector<std::string> Calls;
    int Copies = 1;
    bool Landscape = false;
    bool Printing = false;
    // -1 matches no page index, so by default no page fails.
    int FailAtPage = -1;

private:
    void Expect(bool printing) const
    {
        if (Printing != printing)
            throw EPrinter("Printer is not currently printing");
    }

    TSheetfoldProject* FProject;
};

using TProgressHooks = TProgressRecorder<TSheetfoldProgress>;

// An element that counts its printing, or fails it for want of memory.
class TPrintedElement : public TLayerRect {
public:
    using TLayerRect::TLayerRect;
    void Print(HDC, const TMapMode&) override
    {
        // The exception leaves Print; the left-out test expects PrintPages to catch it, note the
        // element and go on with the rest of the page.
        if (Fails)
            throw EOutOfMemory("no memory for the picture");
        ++Printed;
    }
    bool Fails = false;
    int Printed = 0;
};

TPrintedElement* AddPrinted(TSheetfoldPage* page, const std::string& name, bool fails)
{
    // The element is created on the page, so it prints along with that page.
    auto* element = New<TPrintedElement>(page);
    element->SetName(name);
    element->Fails = fails;
    return element;
}

// A project whose pages have the given orientations ('P' or 'L').
TProjectPtr ProjectOf(const std::string& orientations)
{
    TProjectPtr project(New<TSheetfoldProject>());
    // An empty string gives a project with no pages; any character other than 'L' gives a portrait
    // page.
    for (char o : orientations)
        New<TSheetfoldPage>(project.get())->SetLandscape(o == 'L');
    return project;
}

using TCalls = std::vector<std::string>;

} // namespace

// Documents follow orientation runs: "PLL" ends the portrait document after page 0, and pages 1
// and 2 share one landscape document, separated by a NewPage. Progress still begins and ends once
// per job, with one position per page, ending at the page count.
TEST(PagePrinting, EachRunOfEquallyOrientedPagesIsOneDocument)
{
    struct TCase {
        const char* Pages;
        TCalls Expected;
    };
    const TCase cases[] = {
        {"PLL", {"title Sheetfold", "begin 1P", "page 0", "end", "begin 1L", "page 1", "newpage", "page 2", "end"}},
        {"PLP",
         {"title Sheetfold", "begin 1P", "page 0", "end", "begin 1L", "page 1", "end", "begin 1P", "page 2", "end"}},
        {"LL", {"title Sheetfold", "begin 1L", "page 0", "newpage", "page 1", "end"}},
        {"P", {"title Sheetfold", "begin 1P", "page 0", "end"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pages);
        TProjectPtr project = ProjectOf(c.Pages);
        TRecordingTarget target(project.get());
        TProgressHooks hooks;
        // Default options print all pages with one copy, as the "begin 1" lines show.
        EXPECT_TRUE(PrintPages(*project, target, hooks, TPrintJobOptions{}));
        EXPECT_EQ(target.Calls, c.Expected);
        EXPECT_FALSE(target.Printing);
        EXPECT_EQ(hooks.Begins, 1);
        EXPECT_EQ(hooks.Ends, 1);
        EXPECT_EQ(hooks.Maximum, static_cast<int>(std::string(c.Pages).size()));
        EXPECT_TRUE(hooks.CanAbort);
        EXPECT_EQ(hooks.Caption, "Print...");
        EXPECT_EQ(hooks.Positions.size(), std::string(c.Pages).size());
        EXPECT_EQ(hooks.Positions.back(), hooks.Maximum);
    }
}

TEST(PagePrinting, CopiesApplyToEveryDocumentAndStayBetweenOneAnd99)
{
    // Pairs of asked and used copies: 0 and negative counts become 1, and anything above 99
    // becomes 99.
    const std::pair<int, int> copies[] = {{3, 3}, {1, 1}, {99, 99}, {0, 1}, {-4, 1}, {100, 99}, {500, 99}};
    for (auto [asked, used] : copies) {
        SCOPED_TRACE(asked);
        TProjectPtr project = ProjectOf("PLP");
        TRecordingTarget target(project.get());
        TProgressHooks hooks;
        EXPECT_TRUE(PrintPages(*project, target, hooks, TPrintJobOptions{true, asked}));
        const std::string p = "begin " + std::to_string(used) + "P";
        const std::string l = "begin " + std::to_string(used) + "L";
        // The clamped count appears on every one of the three documents, not only on the first.
        EXPECT_EQ(target.Calls, (TCalls{"title Sheetfold", p, "page 0", "end", l, "page 1", "end", p, "page 2", "end"}));
    }
    // The limits themselves map to 1 and 99.
    EXPECT_EQ(ClampPrintCopies(MinPrintCopies), 1);
    EXPECT_EQ(ClampPrintCopies(MaxPrintCopies), 99);
}

TEST(PagePrinting, CurrentPageOnlyPrintsThatPageInItsOrientation)
{
    TProjectPtr project = ProjectOf("PLP");
    project->SetCurrentPageIndex(1);
    TRecordingTarget target(project.get());
    TProgressHooks hooks;
    // Only the current page prints, in its own landscape orientation and with the two copies asked
    // for; progress counts one page.
    EXPECT_TRUE(PrintPages(*project, target, hooks, TPrintJobOptions{false, 2}));
    EXPECT_EQ(target.Calls, (TCalls{"title Sheetfold", "begin 2L", "page 1", "end"}));
    EXPECT_EQ(hooks.Maximum, 1);
    EXPECT_EQ(hooks.Positions, std::vector<int>{1});
    EXPECT_EQ(hooks.Ends, 1);
}

TEST(PagePrinting, NoPagesPrintNothing)
{
    TProjectPtr project = ProjectOf("");
    TRecordingTarget target(project.get());
    TProgressHooks hooks;
    // The same target and hooks serve both passes, so an empty log and zero Begins after each pass
    // mean neither option set a title or started progress; the job still reports success.
    for (bool all : {true, false}) {
        EXPECT_TRUE(PrintPages(*project, target, hooks, TPrintJobOptions{all, 1}));
        EXPECT_TRUE(target.Calls.empty());
        EXPECT_EQ(hooks.Begins, 0);
    }
}

TEST(PagePrinting, AnAbortThrowsTheOpenDocumentAwayAndEndsTheProgress)
{
    struct TCase {
        int Step;
        TCalls Expected;
    };
    // As the cases show, an abort at step n leaves pages 0 to n-2 printed, and the document still
    // open is aborted rather than ended; documents finished earlier stay printed.
    const TCase cases[] = {
        // At the first step nothing was begun: nothing to throw away.
        {1, {"title Sheetfold"}},
        {2, {"title Sheetfold", "begin 1P", "page 0", "abort"}},
        // The landscape page is a document of its own: the first one is already printed.
        {4, {"title Sheetfold", "begin 1P", "page 0", "newpage", "page 1", "end", "begin 1L", "page 2", "abort"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Step);
        TProjectPtr project = ProjectOf("PPLL");
        TRecordingTarget target(project.get());
        TProgressHooks hooks;
        hooks.AbortAtStep = c.Step;
        // An aborted job returns false, yet the progress is ended exactly once and no document is
        // left open.
        EXPECT_FALSE(PrintPages(*project, target, hooks, TPrintJobOptions{}));
        EXPECT_EQ(target.Calls, c.Expected);
        EXPECT_FALSE(target.Printing);
        EXPECT_EQ(hooks.Ends, 1);
    }
}

TEST(PagePrinting, AnAbortDoesNotCarryOverToTheNextJob)
{
    TProjectPtr project = ProjectOf("PL");
    TRecordingTarget target(project.get());
    TProgressHooks hooks;
    // Abort at the first step, before any document is begun.
    hooks.AbortAtStep = 1;
    EXPECT_FALSE(PrintPages(*project, target, hooks, TPrintJobOptions{}));
    // The hidden progress window still says aborted until it is shown again.
    ASSERT_TRUE(hooks.Aborted);
    // -1 matches no step, so this job runs to the end; the log is cleared so that only the second
    // job is compared.
    hooks.AbortAtStep = -1;
    target.Calls.clear();
    EXPECT_TRUE(PrintPages(*project, target, hooks, TPrintJobOptions{}));
    EXPECT_EQ(target.Calls, (TCalls{"title Sheetfold", "begin 1P", "page 0", "end", "begin 1L", "page 1", "end"}));
    // The hooks are shared, so Ends counts both jobs.
    EXPECT_EQ(hooks.Ends, 2);
}

TEST(PagePrinting, ElementsThatCannotBePrintedAreLeftOutAndNamedAfterTheJob)
{
    TProjectPtr project = ProjectOf("PLP");
    TPrintedElement* first = AddPrinted(project->GetPage(0), "Frame", false);
    AddPrinted(project->GetPage(0), "Photo", true);
    TPrintedElement* last = AddPrinted(project->GetPage(0), "Caption", false);
    AddPrinted(project->GetPage(2), "Scan", true);
    TPrintedElement* alone = AddPrinted(project->GetPage(2), "Logo", false);
    // A picture whose file is missing shows as a frame; on paper it is left out, and said so.
    const std::string gone = TestTempFile("gone.png");
    PasteMissingPicture(project->GetPage(1), "Sketch", gone);
    TPrintedElement* besideIt = AddPrinted(project->GetPage(1), "Border", false);
    TRecordingTarget target(project.get());
    TProgressHooks hooks;
    std::vector<TLeftOutElement> leftOut;
    // Failed elements are gathered in leftOut, and the job still succeeds.
    EXPECT_TRUE(PrintPages(*project, target, hooks, TPrintJobOptions{}, &leftOut));
    // Every page and every other element is printed.
    EXPECT_EQ(target.Calls, (TCalls{"title Sheetfold", "begin 1P", "page 0", "end", "begin 1L", "page 1", "end",
                                    "begin 1P", "page 2", "end"}));
    // The four elements that can print are printed once each, so a failure leaves out only its own
    // element.
    EXPECT_EQ(first->Printed + last->Printed + alone->Printed + besideIt->Printed, 4);
    // Page numbers in the message count from 1, so page index 0 shows as "Page 1".
    EXPECT_EQ(LeftOutMessage(leftOut), "These elements could not be printed and were left out:\n"
                                       "Page 1: \"Photo\" (no memory for the picture)\n"
                                       "Page 2: \"Sketch\" (the picture file \"" + gone + "\" is missing)\n"
                                       "Page 3: \"Scan\" (no memory for the picture)");

    // The current page alone counts as the page it is.
    project->SetCurrentPageIndex(2);
    // leftOut is reused and afterwards holds only this job's entry, so each job refills it rather
    // than adding to it.
    EXPECT_TRUE(PrintPages(*project, target, hooks, TPrintJobOptions{false, 1}, &leftOut));
    ASSERT_EQ(leftOut.size(), 1u);
    // Page 3 is the project index 2 plus one, not the position of the page within a one-page job.
    EXPECT_EQ(leftOut[0].Page, 3);
    EXPECT_EQ(leftOut[0].Name, "Scan");

    // However many fail, the box after the job fits a small screen: past a screenful of lines
    // the last one counts the rest.
    const struct {
        int Failing;
        std::vector<std::string> Tail;  // the last two lines
    } crowds[] = {
        {15, {"Page 1: \"Photo 13\" (no memory for the picture)", "Page 1: \"Photo 14\" (no memory for the picture)"}},
        {16, {"Page 1: \"Photo 13\" (no memory for the picture)", "and 2 more"}},
        {60, {"Page 1: \"Photo 13\" (no memory for the picture)", "and 46 more"}},
    };
    // The message is capped at 16 lines. With 15 failures the header and all 15 fit. With 16, the
    // header and 14 names leave the last line as "and 2 more". With 60, it reads 60 - 14 = "and 46
    // more".
    for (const auto& crowd : crowds) {
        SCOPED_TRACE(crowd.Failing);
        TProjectPtr crowded = ProjectOf("P");
        for (int i = 0; i < crowd.Failing; ++i)
            AddPrinted(crowded->GetPage(0), "Photo " + std::to_string(i), true);
        TRecordingTarget printer(crowded.get());
        EXPECT_TRUE(PrintPages(*crowded, printer, hooks, TPrintJobOptions{}, &leftOut));
        // leftOut keeps every failure even when the message is cut short.
        EXPECT_EQ(leftOut.size(), size_t(crowd.Failing));
        const std::vector<std::string> lines = LinesOf(LeftOutMessage(leftOut));
        ASSERT_EQ(lines.size(), 16u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), crowd.Tail);
    }
}

TEST(PagePrinting, AFailureThrowsTheOpenDocumentAwayEndsTheProgressAndRaises)
{
    TProjectPtr project = ProjectOf("PPL");
    TRecordingTarget target(project.get());
    target.FailAtPage = 1;
    TProgressHooks hooks;
    // The driver fails on page 1 while the portrait document holding pages 0 and 1 is open; that
    // document is aborted, the EPrinter reaches the caller, and the progress still ends.
    EXPECT_THROW(PrintPages(*project, target, hooks, TPrintJobOptions{}), EPrinter);
    EXPECT_EQ(target.Calls, (TCalls{"title Sheetfold", "begin 1P", "page 0", "newpage", "page 1", "abort"}));
    EXPECT_FALSE(target.Printing);
    EXPECT_EQ(hooks.Ends, 1);

    // The current page alone fails the same way.
    TProjectPtr single = ProjectOf("P");
    TRecordingTarget failing(single.get());
    failing.FailAtPage = 0;
    // The hooks are reused, so Ends reaching 2 shows that this single-page failure also ended its
    // progress.
    EXPECT_THROW(PrintPages(*single, failing, hooks, TPrintJobOptions{false, 1}), EPrinter);
    EXPECT_EQ(failing.Calls, (TCalls{"title Sheetfold", "begin 1P", "page 0", "abort"}));
    EXPECT_EQ(hooks.Ends, 2);
}

namespace {

// A computer without printers.
class TNoPrinters : public TPrinter {
public:
    // An empty printer list, so the helper has no printer to select.
    const std::vector<std::string>& GetPrinters() override { return FNone; }

private:
    std::vector<std::string> FNone;
};

} // namespace

TEST(PagePrinting, WithoutAPrinterTheJobFailsClearlyBeforeAnyProgress)
{
    std::unique_ptr<TNoPrinters, TObjectFree> printer(New<TNoPrinters>());
    std::unique_ptr<TPrintHelper, TObjectFree> helper(New<TPrintHelper>(printer.get()));
    TProjectPtr project = ProjectOf("PL");
    TProgressHooks hooks;
    try {
        // The real helper is the target here, and the job throws before any progress starts; the
        // expectations below check that no progress was begun or ended and that no document is
        // left open.
        PrintPages(*project, *helper, hooks, TPrintJobOptions{});
        ADD_FAILURE() << "printed without a printer";
    } catch (const EPrinter& e) {
        EXPECT_STREQ(e.what(), "There is no default printer currently selected");
    }
    EXPECT_EQ(hooks.Begins, 0);
    EXPECT_EQ(hooks.Ends, 0);
    EXPECT_FALSE(printer->GetPrinting());
}
