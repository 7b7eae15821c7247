/*
 * Tests the project model: its chunked file format, the clipboard payload, how pages and elements
 * report to the window and view, and how linked and embedded pictures survive saves, pastes and
 * damaged files. TBytes writes chunks by hand as a four-byte tag, a 32-bit size and the data, with
 * sizes −1 and −2 opening and closing groups, so tests can build files and payloads and compare
 * them byte for byte with what SaveBytes and PageBytes produce. TRecordingForm and TRecordingView
 * stand in for the main window and the page view and record the hooks called on them. The picture
 * tests write real bitmap and metafile files to temporary paths, damage or remove them, and follow
 * what each image element shows through LoadBytes, SaveBytes, WritePagePayload and
 * ReadPagePayload.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SheetfoldHooksFake.h"
#include "TestSupport.h"
#include "document/LayerImage.h"
#include "document/SheetfoldProject.h"
#include "graphics/SfTypes.h"
#include "platform/Exceptions.h"
#include "platform/ImagingCodec.h"
#include "platform/ImagingPng.h"
#include "platform/ScopeGuards.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace {

// The main window as the model sees it: records the hooks it is called through.
class TRecordingForm : public TProgressRecorder<TNoOpHooks> {
public:
    // Keeps each object the model asks to have its properties refreshed, so tests see whether a
    // change reached the properties and with which object.
    void UpdateProperties(TObject* item) override { Updates.push_back(item); }
    // Null unless a test sets Helper, so pages can be created with or without a printer's paper.
    TPrintHelper* GetPrintHelper() const override { return Helper; }

    std::vector<TObject*> Updates;
    TPrintHelper* Helper = nullptr;
};

// The page view as the project sees it.
class TRecordingView : public TSheetfoldViewLink {
public:
    // Keeps every logical rectangle the project invalidates; tests only check whether any arrived.
    void InvalidateLogicalRect(const RECT& r) override { Invalidated.push_back(r); }
    TLayerSelection* GetSelection() const override { return Selection.get(); }
    TSheetfoldFormHooks* GetForm() const override { return Form; }

    // Each view owns a fresh selection, freed through TObjectFree.
    std::unique_ptr<TLayerSelection, TObjectFree> Selection{New<TLayerSelection>()};
    TSheetfoldFormHooks* Form = nullptr;
    std::vector<RECT> Invalidated;
};

// A print helper whose printer has a fixed page, so that new pages get known paper.
class TFixedPrintHelper : public TPrintHelper {
public:
    // Fixes the paper at 20000 × 30000 with four margins, so a new page's paper can be compared
    // with it.
    TFixedPrintHelper() { GetPaper()->Set(20000, 30000, 500, 600, 700, 800, false); }
    bool Asked = false;
};

using TProjectPtr = std::unique_ptr<TSheetfoldProject, TObjectFree>;

TProjectPtr NewProject()
{
    return TProjectPtr(New<TSheetfoldProject>());
}

// Chunk bytes written by hand, the way the file format lays them out.
struct TBytes {
    std::string Data;

    // Writes the tag's first four bytes and then the size in the machine's byte order; the size is
    // either the data length or a group marker.
    TBytes& Header(const char* tag, int32_t size)
    {
        Data.append(tag, 4);
        Data.append(reinterpret_cast<const char*>(&size), 4);
        return *this;
    }
    // Size −1 opens a group under the tag and End's −2 closes it; nested groups are written by
    // nesting the calls.
    TBytes& Begin(const char* tag) { return Header(tag, -1); }
    TBytes& End(const char* tag) { return Header(tag, -2); }
    TBytes& Int(const char* tag, int32_t v)
    {
        Header(tag, 4);
        Data.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    TBytes& Word(const char* tag, uint16_t v)
    {
        Header(tag, 2);
        Data.append(reinterpret_cast<const char*>(&v), 2);
        return *this;
    }
    // A boolean takes two bytes, 0xFFFF for true and 0 for false.
    TBytes& Bool(const char* tag, bool v) { return Word(tag, v ? 0xFFFF : 0); }
    // A rectangle is four 32-bit values, left, top, right and bottom, in a 16-byte chunk.
    TBytes& Rect(const char* tag, int l, int t, int r, int b)
    {
        Header(tag, 16);
        for (int32_t v : {l, t, r, b})
            Data.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    TBytes& Str(const char* tag, const std::string& s)
    {
        Header(tag, static_cast<int32_t>(s.size()));
        Data += s;
        return *this;
    }
    // Same bytes as Str, for chunks whose contents are not text.
    TBytes& Raw(const char* tag, const std::string& s) { return Str(tag, s); }
    // The base chunks of an element.
    TBytes& Base(const std::string& name, int l, int t, int r, int b, int alpha, uint32_t color, uint16_t align)
    {
        Str("NAME", name).Rect("BNDR", l, t, r, b).Word("ALPH", static_cast<uint16_t>(alpha));
        Int("COLR", static_cast<int32_t>(color));
        // The alignment goes out as its low byte followed by its high byte.
        Raw("ALGN", std::string{static_cast<char>(align & 0xFF), static_cast<char>(align >> 8)});
        return Bool("ENBL", true).Bool("VSBL", true);
    }
    TBytes& Font(const std::string& name, int size, uint8_t style, uint16_t charset, uint32_t color)
    {
        // The style is a single byte, and the font's chunks sit inside a FONT group.
        Begin("FONT").Str("NAME", name).Int("SIZE", size).Raw("STYL", std::string(1, static_cast<char>(style)));
        return Word("CHRS", charset).Int("COLR", static_cast<int32_t>(color)).End("FONT");
    }
    TBytes& Append(const TBytes& other)
    {
        Data += other.Data;
        return *this;
    }
};

// The page of the golden file: a landscape page with a test-print record, a rectangle with a
// caption, an ellipse and a text block, bottom first.
TBytes GoldenPageBody()
{
    TBytes b;
    // Paper 29700 × 21000 with orientation 1 makes the first page landscape.
    b.Rect("PAPR", 0, 0, 29700, 21000).Rect("PAGR", 1000, 1200, 28700, 20000).Int("ORNT", 1);
    b.Rect("TSTR", 100, 200, 300, 400);
    // The rectangle's group stays open so that its caption's TEXT group is written inside it,
    // before End closes the RECT.
    b.Begin("RECT").Base("box", 2000, 3000, 6000, 5000, 128, 0x0000FF, 0);
    b.Begin("TEXT").Bool("ASIZ", false).Word("FRMT", 0x10).Str("TEXT", "Caption");
    b.Base("", 2000, 5000, 6000, 6000, 255, 0, 0);
    b.Font("Arial", 10, 0x01, 0, 0x123456).End("TEXT");
    b.End("RECT");
    b.Begin("ELPS").Base("round", 7000, 3000, 9000, 4000, 200, 0x00FF00, 0).End("ELPS");
    b.Begin("TEXT").Bool("ASIZ", false).Word("FRMT", 0x10).Str("TEXT", "Hello page");
    b.Base("title", 10000, 2000, 20000, 4000, 255, 0x808080, 0);
    b.Font("Times New Roman", 14, 0x0E, 1, 0xFF0000).End("TEXT");
    return b;
}

std::string GoldenFile()
{
    TBytes b;
    b.Begin("SFPJ").Bool("MINS", true);
    b.Begin("PAGE").Append(GoldenPageBody()).End("PAGE");
    // A portrait page of 21590 × 27940 with no elements, so an empty page must read and write back
    // as well.
    b.Begin("PAGE").Rect("PAPR", 0, 0, 21590, 27940).Rect("PAGR", 0, 0, 21590, 27940).Int("ORNT", 0).End("PAGE");
    b.End("SFPJ");
    return b.Data;
}

void LoadBytes(TSheetfoldProject* project, const std::string& bytes)
{
    // Any exception LoadFromStream throws goes on to the caller.
    std::unique_ptr<TStringStream, TObjectFree> stream(New<TStringStream>(bytes));
    project->LoadFromStream(stream.get());
}

std::string SaveBytes(TSheetfoldProject* project)
{
    std::unique_ptr<TStringStream, TObjectFree> stream(New<TStringStream>());
    project->SaveToStream(stream.get());
    return stream->GetDataString();
}

std::string PageBytes(TSheetfoldPage* page)
{
    std::unique_ptr<TStringStream, TObjectFree> stream(New<TStringStream>());
    TXDataStream data(stream.get());
    // WritePage writes only the page's body chunks, with no PAGE group around them.
    page->WritePage(data);
    return stream->GetDataString();
}

// The tags of the depth-1 chunks of a page body that was written without its group.
std::vector<std::string> PageTags(TSheetfoldPage* page)
{
    std::string body = PageBytes(page);
    // Wrapping the body in a PAGE group lets ReadGroupBody walk it as a file's page would be
    // walked.
    TBytes wrapped;
    wrapped.Begin("PAGE");
    wrapped.Data += body;
    wrapped.End("PAGE");
    std::unique_ptr<TStringStream, TObjectFree> stream(New<TStringStream>(wrapped.Data));
    TXDataStream data(stream.get());
    TChunkHeader header;
    // The first header is the PAGE group start, read here so the body comes next.
    data.ReadChunkHeader(header);
    std::vector<std::string> tags;
    // Group-end markers are skipped; every other header handed to the callback, group starts
    // included, adds its tag.
    data.ReadGroupBody([&](const TChunkHeader& h) {
        if (h.Size != ChunkGroupEnd)
            tags.push_back(std::string(h.Tag.data(), 4));
        return false;
    });
    return tags;
}

TSheetfoldPage* AddPage(TSheetfoldProject* project)
{
    // A page created with the project as its owner is added to that project.
    return New<TSheetfoldPage>(project);
}

template <class T>
T* AddElement(TLayerComposition* page, int left, int top, int width, int height)
{
    T* element = New<T>(page);
    // Bounds are left, top, width and height: 100, 200, 300, 400 read back as the rectangle 100,
    // 200, 400, 600.
    element->SetBounds(left, top, width, height);
    return element;
}

} // namespace

// The project file

TEST(SheetfoldProjectFile, GoldenFileReadsIntoPagesAndWritesBackTheSameBytes)
{
    auto project = NewProject();
    // Loading must leave the project unmodified, and MINS comes from its chunk.
    LoadBytes(project.get(), GoldenFile());
    ASSERT_EQ(project->Count(), 2);
    EXPECT_TRUE(project->GetMINS());
    EXPECT_FALSE(project->GetModified());

    TSheetfoldPage* page = project->GetPage(0);
    EXPECT_TRUE(page->GetLandscape());
    EXPECT_RECT((RECT{0, 0, 29700, 21000}), page->GetPaperRect());
    EXPECT_RECT((RECT{1000, 1200, 28700, 20000}), page->GetPrintableRect());
    ASSERT_EQ(page->GetTestPrintRects().size(), 1u);
    EXPECT_RECT((RECT{100, 200, 300, 400}), page->GetTestPrintRects()[0]);
    // The margin frame's hole follows the printable rectangle read from PAGR.
    EXPECT_RECT(page->GetPrintableRect(), page->GetMarginFrame()->GetInnerRect());

    // The caption is recreated attached to its owner, above it.
    ASSERT_EQ(page->Count(), 4);
    // The caption, stored inside the rectangle's group, is placed straight after its owner and
    // attached to it, so four items are listed.
    auto* box = dynamic_cast<TLayerRect*>(page->GetItem(0));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetName(), "box");
    EXPECT_EQ(box->GetAlpha(), 128);
    EXPECT_EQ(box->GetColor(), 0x0000FFu);
    EXPECT_RECT((RECT{2000, 3000, 6000, 5000}), box->GetBounds());
    auto* caption = dynamic_cast<TLayerText*>(page->GetItem(1));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->GetAttachedTo(), box);
    EXPECT_EQ(caption->GetText(), "Caption");
    auto* ellipse = dynamic_cast<TLayerEllipse*>(page->GetItem(2));
    ASSERT_TRUE(ellipse);
    EXPECT_EQ(ellipse->GetName(), "round");
    auto* title = dynamic_cast<TLayerText*>(page->GetItem(3));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->GetText(), "Hello page");
    EXPECT_EQ(title->GetFont()->GetName(), "Times New Roman");
    EXPECT_EQ(title->GetFont()->GetSize(), 14);
    EXPECT_RECT((RECT{10000, 2000, 20000, 4000}), title->GetBounds());

    EXPECT_FALSE(project->GetPage(1)->GetLandscape());
    EXPECT_EQ(project->GetPage(1)->Count(), 0);

    // Saving must give back exactly the golden bytes, which pins down chunk order, sizes and
    // encodings.
    EXPECT_EQ(SaveBytes(project.get()), GoldenFile());
}

TEST(SheetfoldProjectFile, PageChunksInAnyOrderGiveTheSamePage)
{
    // Three page chunks, put in all 3! = 6 orders by next_permutation from the sorted start.
    std::vector<TBytes> chunks(3);
    chunks[0].Rect("PAPR", 0, 0, 29700, 21000);
    chunks[1].Rect("PAGR", 1000, 1200, 28700, 20000);
    chunks[2].Int("ORNT", 1);
    std::vector<int> order{0, 1, 2};
    std::string first;
    do {
        TBytes b;
        b.Begin("SFPJ").Begin("PAGE");
        for (int i : order)
            b.Append(chunks[i]);
        // A centred element's place depends on the page's paper and printable area, so its written
        // bounds show whether every order gave the same geometry.
        b.Begin("RECT").Base("c", 0, 0, 1000, 1000, 255, 0, laCenterHorz | laCenterVert).End("RECT");
        b.End("PAGE").End("SFPJ");
        auto project = NewProject();
        LoadBytes(project.get(), b.Data);
        TSheetfoldPage* page = project->GetPage(0);
        EXPECT_TRUE(page->GetLandscape());
        EXPECT_RECT((RECT{1000, 1200, 28700, 20000}), page->GetPrintableRect());
        EXPECT_EQ(page->GetPaper()->Width, 29700);
        std::string bytes = PageBytes(page);
        // The bytes of the first order become the reference every later order must equal.
        if (first.empty())
            first = bytes;
        EXPECT_EQ(bytes, first);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SheetfoldProjectFile, UnknownChunksAreSkippedAndPaperInsideUnknownGroupsApplies)
{
    TBytes b;
    // XTRA at project level, and a ZZZZ group holding a JUNK chunk inside the page, are tags the
    // reader does not know.
    b.Begin("SFPJ").Int("XTRA", 5).Begin("PAGE");
    b.Begin("ZZZZ").Rect("PAPR", 0, 0, 10000, 20000).Str("JUNK", "abc").End("ZZZZ");
    b.Rect("PAGR", 0, 0, 10000, 20000).Int("ORNT", 0).End("PAGE").End("SFPJ");
    auto project = NewProject();
    LoadBytes(project.get(), b.Data);
    ASSERT_EQ(project->Count(), 1);
    // The PAPR inside the unknown group still sets the paper width to 10000.
    EXPECT_EQ(project->GetPage(0)->GetPaper()->Width, 10000);
    EXPECT_EQ(project->GetPage(0)->Count(), 0);
}

TEST(SheetfoldProjectFile, EveryCorruptionEitherReadsOrFailsAndLeavesTheProjectAlone)
{
    const std::string golden = GoldenFile();
    auto project = NewProject();
    // A known project with one named rectangle, to check that a failed load leaves it exactly as
    // it was.
    TSheetfoldPage* page = AddPage(project.get());
    AddElement<TLayerRect>(page, 100, 100, 500, 500)->SetName("kept");
    project->SetModified();
    const std::string before = SaveBytes(project.get());
    project->SetModified();

    int failures = 0;
    auto attempt = [&](const std::string& bytes) {
        // A fresh project must survive any bytes, loading them or throwing an Exception; which of
        // the two is not checked.
        try {
            auto fresh = NewProject();
            LoadBytes(fresh.get(), bytes);
        } catch (const Exception&) {
        }
        try {
            // A load that succeeds replaces the project's contents, so the known state is loaded
            // back at once and marked modified again.
            LoadBytes(project.get(), bytes);
            // A good read replaces the project: put the known one back.
            LoadBytes(project.get(), before);
            project->SetModified();
        } catch (const Exception& e) {
            ++failures;
            EXPECT_FALSE(e.GetMessage().empty());
            // A failed load must leave the project as it was: still modified, and saving the same
            // bytes as before.
            ASSERT_TRUE(project->GetModified());
            ASSERT_EQ(SaveBytes(project.get()), before);
            project->SetModified();
        }
    };
    for (size_t i = 0; i < golden.size(); ++i) {
        // Each byte of the golden file is set in turn to four values, skipping a value it already
        // holds so that every attempt changes the file.
        for (int value : {0x00, 0xFF, 0x7F, 0x80}) {
            std::string bytes = golden;
            if (static_cast<uint8_t>(bytes[i]) == value)
                continue;
            bytes[i] = static_cast<char>(value);
            attempt(bytes);
        }
    }
    // Prefixes cut every third byte, from empty up to less than the whole file.
    for (size_t length = 0; length < golden.size(); length += 3)
        attempt(golden.substr(0, length));
    // More than 100 attempts must throw, so damaged input is rejected and not only survived.
    EXPECT_GT(failures, 100);
}

TEST(SheetfoldProjectFile, ReadingReportsProgressAndAlwaysEndsIt)
{
    TRecordingForm form;
    auto project = NewProject();
    project->SetForm(&form);
    LoadBytes(project.get(), GoldenFile());
    // One begin and one end per load; the maximum is the stream length and the positions only move
    // forward.
    EXPECT_EQ(form.Begins, 1);
    EXPECT_EQ(form.Ends, 1);
    EXPECT_FALSE(form.CanAbort);
    EXPECT_EQ(form.Caption, SheetfoldLoadingCaption);
    EXPECT_EQ(form.Maximum, static_cast<int>(GoldenFile().size()));
    EXPECT_GT(form.Positions.size(), 10u);
    EXPECT_TRUE(std::is_sorted(form.Positions.begin(), form.Positions.end()));

    // No pages.
    form = TRecordingForm();
    // The form was replaced with a fresh recorder, so the counts start again from zero while the
    // project still reports to it.
    LoadBytes(project.get(), TBytes().Begin("SFPJ").Bool("MINS", false).End("SFPJ").Data);
    EXPECT_EQ(form.Begins, 1);
    EXPECT_EQ(form.Ends, 1);
    EXPECT_EQ(project->Count(), 0);
    // With no pages the current page index is −1.
    EXPECT_EQ(project->GetCurrentPageIndex(), -1);

    // A read that fails still ends the progress.
    form = TRecordingForm();
    std::string cut = GoldenFile();
    // Cut in half, the file ends inside a group and must throw EReadError, yet the progress is
    // still ended exactly once.
    cut.resize(cut.size() / 2);
    EXPECT_THROW(LoadBytes(project.get(), cut), EReadError);
    EXPECT_EQ(form.Begins, 1);
    EXPECT_EQ(form.Ends, 1);
}

TEST(SheetfoldProjectFile, WritingKeepsTheOrderAndLeavesFramesAndLowerCaptionsOut)
{
    auto project = NewProject();
    TSheetfoldPage* page = AddPage(project.get());
    auto* owner = AddElement<TLayerRect>(page, 1000, 1000, 2000, 2000);
    auto* lower = AddElement<TLayerText>(page, 1000, 3000, 2000, 500);
    lower->SetText("lower");
    lower->SetAttachedTo(owner);
    auto* upper = AddElement<TLayerText>(page, 1000, 3500, 2000, 500);
    upper->SetText("upper");
    upper->SetAttachedTo(owner);
    // The frame and the lower caption are left out (only the last caption attached to an owner is
    // written); the empty text is still written.
    AddElement<TLayerFrame>(page, 0, 0, 100, 100);
    AddElement<TLayerEllipse>(page, 5000, 5000, 1000, 1000);
    auto* empty = AddElement<TLayerText>(page, 8000, 8000, 1000, 1000);
    empty->SetText("");

    // The caption sits inside the RECT group, so six depth-1 tags appear: three page chunks, then
    // the rectangle, the ellipse and the empty text.
    EXPECT_EQ(PageTags(page), (std::vector<std::string>{"PAPR", "PAGR", "ORNT", "RECT", "ELPS", "TEXT"}));

    auto copy = NewProject();
    LoadBytes(copy.get(), SaveBytes(project.get()));
    TSheetfoldPage* read = copy->GetPage(0);
    // Read back, four elements: the rectangle, its one caption, the ellipse and the empty text.
    ASSERT_EQ(read->Count(), 4);
    EXPECT_TRUE(Is<TLayerRect>(read->GetItem(0)));
    auto* caption = dynamic_cast<TLayerText*>(read->GetItem(1));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->GetText(), "upper");
    EXPECT_EQ(caption->GetAttachedTo(), read->GetItem(0));
    EXPECT_TRUE(Is<TLayerEllipse>(read->GetItem(2)));
    auto* emptyRead = dynamic_cast<TLayerText*>(read->GetItem(3));
    ASSERT_TRUE(emptyRead);
    EXPECT_EQ(emptyRead->GetText(), "");
}

// An element stored with more than one caption opens with the one a save keeps, the last: what
// opens saves and opens again with the same elements. One caption reads as it always did.
TEST(SheetfoldProjectFile, AnElementOpensWithTheCaptionsItSaves)
{
    // One, two and three caption groups inside one image group; with several, only the last is
    // expected to survive.
    for (int captions : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(captions) + " caption groups");
        TBytes b;
        b.Begin("SFPJ").Bool("MINS", true).Begin("PAGE").Begin("IMAG").Bool("KRAT", false);
        b.Base("picture", 1000, 1000, 5000, 4000, 255, 0, 0);
        for (int i = 0; i < captions; ++i) {
            // Numbered captions tell the kept one apart: "caption n−1", the last group, is the one
            // expected.
            b.Begin("TEXT").Str("TEXT", "caption " + std::to_string(i));
            b.Base("", 1000, 4000, 5000, 4500, 255, 0, laBelow).End("TEXT");
        }
        b.End("IMAG").End("PAGE").End("SFPJ");

        auto project = NewProject();
        LoadBytes(project.get(), b.Data);
        TSheetfoldPage* page = project->GetPage(0);
        const std::string saved = SaveBytes(project.get());
        auto again = NewProject();
        LoadBytes(again.get(), saved);
        // Saved and reopened, the project must have the same count and save the same bytes again.
        EXPECT_EQ(again->GetPage(0)->Count(), page->Count());
        EXPECT_EQ(SaveBytes(again.get()), saved);
        ASSERT_EQ(page->Count(), 2);
        auto* caption = dynamic_cast<TLayerText*>(page->GetItem(1));
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->GetText(), "caption " + std::to_string(captions - 1));
        EXPECT_EQ(caption->GetAttachedTo(), page->GetItem(0));
    }
}

TEST(SheetfoldProjectFile, SavingReplacesTheFileOnlyWhenTheNewOneIsComplete)
{
    std::string path = TestTempFile("replace.sfp");
    auto project = NewProject();
    AddPage(project.get());
    // A successful save records the file name and clears the modified flag.
    project->SaveToFile(path);
    EXPECT_EQ(project->GetFileName(), path);
    EXPECT_FALSE(project->GetModified());
    std::unique_ptr<TMemoryStream, TObjectFree> saved(New<TMemoryStream>());
    saved->LoadFromFile(path);
    const std::string first(static_cast<char*>(saved->GetMemory()), static_cast<size_t>(saved->GetSize()));

    // An image that cannot be stored fails the save: the old file stays, the project stays modified.
    std::string bmp = TestTempFile("unsaveable.bmp");
    {
        TILBitmapHandle b;
        ASSERT_EQ(IL_CreateBitmap(&b, IL_MEMORY_OWNED, 8, 8, 24, 1, nullptr, IL_TOP_DOWN, nullptr, 0), IL_SUCCESS);
        ASSERT_EQ(IL_SaveBitmap(bmp.c_str(), &b, IL_FILE_BMP, 24, 0, 0), IL_SUCCESS);
        IL_FreeBitmap(&b);
    }
    auto* image = AddElement<TLayerImage>(project->GetPage(0), 0, 0, 100, 100);
    image->LoadFromFile(bmp);
    ASSERT_TRUE(image->IsBitmap());
    // With MINS off the image has to be embedded, so its pixels are encoded and the bad depth
    // makes the save throw.
    project->SetMINS(false);
    const int depth = image->GetBitmapHandle()->BitsPerPixel;
    // 13 bits a pixel makes the bitmap unstorable; the real depth is put back right after the
    // attempt so later saves can succeed.
    image->GetBitmapHandle()->BitsPerPixel = 13;
    EXPECT_THROW(project->SaveToFile(path), Exception);
    image->GetBitmapHandle()->BitsPerPixel = depth;
    EXPECT_TRUE(project->GetModified());
    // The failed save leaves GetLayerImageEmbedData empty and the old file's bytes unchanged.
    EXPECT_FALSE(GetLayerImageEmbedData());
    saved->LoadFromFile(path);
    EXPECT_EQ(std::string(static_cast<char*>(saved->GetMemory()), static_cast<size_t>(saved->GetSize())), first);
    // No temporary file is left behind.
    WIN32_FIND_DATAA found;
    // Looks for leftover files named sfp*.tmp in the target's folder; the search must find none.
    HANDLE search = FindFirstFileA((ExtractFilePath(path) + "sfp*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);

    // By name, the same image saves and reads back from its file.
    project->SetMINS(true);
    // With MINS on again, the image is saved by its file name and read back from that file.
    project->SaveToFile(path);
    auto copy = NewProject();
    copy->LoadFromFile(path);
    ASSERT_EQ(copy->GetPage(0)->Count(), 1);
    EXPECT_TRUE(static_cast<TLayerImage*>(copy->GetPage(0)->GetItem(0))->IsBitmap());
    DeleteFileA(bmp.c_str());
}

TEST(SheetfoldProjectFile, ImagesFromFilesGoByNameOnlyWithMINSWhilePastedOnesAreAlwaysEmbedded)
{
    std::string bmp = TestTempFile("byname.bmp");
    std::string payload;
    {
        TILBitmapHandle b;
        ASSERT_EQ(IL_CreateBitmap(&b, IL_MEMORY_OWNED, 4, 4, 24, 1, nullptr, IL_TOP_DOWN, nullptr, 0), IL_SUCCESS);
        ASSERT_EQ(IL_SaveBitmap(bmp.c_str(), &b, IL_FILE_BMP, 24, 0, 0), IL_SUCCESS);
        payload = EncodeBitmapData(b);
        IL_FreeBitmap(&b);
    }
    TBytes pasted;
    pasted.Begin("PAGE").Begin("IMAG").Raw("BMPD", payload).Rect("BNDR", 0, 0, 500, 500).End("IMAG").End("PAGE");

    for (bool mins : {true, false}) {
        auto project = NewProject();
        project->SetMINS(mins);
        TSheetfoldPage* page = AddPage(project.get());
        // One image is loaded from a file; the other is pasted from a payload holding only its
        // encoded pixels and bounds.
        AddElement<TLayerImage>(page, 0, 0, 10, 10)->LoadFromFile(bmp);
        ReadPagePayload(page, pasted.Data);
        ASSERT_EQ(page->Count(), 2);
        // A pasted picture has no source file, so it can only be saved embedded.
        EXPECT_TRUE(static_cast<TLayerImage*>(page->GetItem(1))->GetSourceFile().empty());
        std::string bytes = SaveBytes(project.get());
        size_t count = 0;
        // Counts each BMPD in the saved bytes: one, the pasted picture, with MINS on, and two with
        // it off.
        for (size_t at = bytes.find("BMPD"); at != std::string::npos; at = bytes.find("BMPD", at + 1))
            ++count;
        EXPECT_EQ(count, mins ? 1u : 2u) << mins;
        // The file-loaded image writes its path in both modes.
        EXPECT_NE(bytes.find("SRCE"), std::string::npos);
        EXPECT_FALSE(GetLayerImageEmbedData());
    }
    DeleteFileA(bmp.c_str());
}

namespace {

// A picture file of 6 x 4 pixels (".bmp") or an enhanced metafile of 60 x 40 mm (".emf").
void WritePictureFile(const std::string& path)
{
    // A path ending in .emf gives an enhanced metafile; any other gives a 24-bit bitmap.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".emf") == 0) {
        // The frame is in hundredths of a millimetre: 6000 × 4000 is 60 × 40 mm.
        RECT frame{0, 0, 6000, 4000};
        HDC dc = CreateEnhMetaFileA(nullptr, path.c_str(), &frame, nullptr);
        ASSERT_NE(dc, nullptr);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        RECT r{0, 0, 60, 40};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        DeleteEnhMetaFile(CloseEnhMetaFile(dc));
        return;
    }
    TILBitmapHandle b;
    ASSERT_EQ(IL_CreateBitmap(&b, IL_MEMORY_OWNED, 6, 4, 24, 1, nullptr, IL_TOP_DOWN, nullptr, 0), IL_SUCCESS);
    ASSERT_EQ(IL_SaveBitmap(path.c_str(), &b, IL_FILE_BMP, 24, 0, 0), IL_SUCCESS);
    IL_FreeBitmap(&b);
}

TLayerImage* OnlyImage(TSheetfoldProject* project)
{
    // Null unless the project has exactly one page holding exactly one element and that element is
    // an image.
    return project->Count() == 1 && project->GetPage(0)->Count() == 1
               ? dynamic_cast<TLayerImage*>(project->GetPage(0)->GetItem(0))
               : nullptr;
}

// The picture an image holds, as the project stores it.
std::string PictureBytes(TLayerImage* image)
{
    // A bitmap gives its encoded handle and a metafile its encoded metafile; an image holding
    // neither gives an empty string, which equals an empty expected TShown.
    if (image->IsBitmap())
        return EncodeBitmapData(*image->GetBitmapHandle());
    return image->GetMetafile() ? EncodeMetafileData(image->GetMetafile()) : std::string();
}

} // namespace

// Saved with its pixels, a picture outlives its file: moved away or damaged, the file costs
// neither the project nor the picture nor its link, a save by name only afterwards keeps the
// pixels, and once the file is back the picture is linked to it again.
TEST(SheetfoldProjectFile, APictureWhoseFileWentAwayKeepsItsPixelsThroughEverySave)
{
    // Four runs: a bitmap or a metafile, its file either removed or replaced by 50 bytes of junk.
    for (const char* ext : {".bmp", ".emf"}) {
        for (bool damaged : {false, true}) {
            SCOPED_TRACE(std::string(ext) + (damaged ? " damaged" : " removed"));
            const std::string file = TestTempFile(std::string("goes") + ext);
            WritePictureFile(file);
            auto project = NewProject();
            TLayerImage* image = AddElement<TLayerImage>(AddPage(project.get()), 100, 200, 10, 10);
            image->LoadFromFile(file);
            ASSERT_FALSE(image->IsEmpty());
            const RECT bounds = image->GetBounds();
            // MINS off embeds the pixels next to the path.
            project->SetMINS(false);
            const std::string embedded = SaveBytes(project.get());

            DeleteFileA(file.c_str());
            if (damaged) {
                // When damaged, the path holds a file whose bytes are no picture.
                std::unique_ptr<TFileStream, TObjectFree> junk(New<TFileStream>(file, fmCreate));
                junk->WriteBuffer("no picture at all, but long enough to be looked at", 50);
            }
            auto reopened = NewProject();
            // Reopening must not throw and must keep the pixels and the source path.
            ASSERT_NO_THROW(LoadBytes(reopened.get(), embedded));
            TLayerImage* kept = OnlyImage(reopened.get());
            ASSERT_NE(kept, nullptr);
            EXPECT_FALSE(kept->IsEmpty());
            EXPECT_EQ(kept->GetSourceFile(), file) << "the link is kept while the file is away";

            // Saving by name only now, with the file gone or unreadable, must still keep the
            // pixels for the next load to show them.
            reopened->SetMINS(true);
            const std::string minimal = SaveBytes(reopened.get());
            auto again = NewProject();
            LoadBytes(again.get(), minimal);
            ASSERT_NE(OnlyImage(again.get()), nullptr);
            EXPECT_FALSE(OnlyImage(again.get())->IsEmpty());
            EXPECT_RECT(bounds, OnlyImage(again.get())->GetBounds());

            // The file is back: the picture is linked to it, with the same pixels, and a save by
            // name only stores its path alone.
            WritePictureFile(file);
            // The by-name save from above, loaded again now that the file holds the picture.
            auto back = NewProject();
            LoadBytes(back.get(), minimal);
            ASSERT_NE(OnlyImage(back.get()), nullptr);
            EXPECT_EQ(OnlyImage(back.get())->GetSourceFile(), file);
            // The relinked picture must match the first-loaded one byte for byte.
            EXPECT_EQ(PictureBytes(OnlyImage(back.get())), PictureBytes(image));
            EXPECT_RECT(bounds, OnlyImage(back.get())->GetBounds());
            back->SetMINS(true);
            const std::string relinked = SaveBytes(back.get());
            // With the file holding the picture, the by-name save stores neither bitmap nor
            // metafile data.
            EXPECT_EQ(relinked.find("BMPD"), std::string::npos);
            EXPECT_EQ(relinked.find("WMFD"), std::string::npos);

            // Loaded while its file was there, saved by name only after the file went.
            WritePictureFile(file);
            // A fresh file holding the picture is written again for this last stage.
            auto linked = NewProject();
            linked->SetMINS(true);
            // Loaded from the embedded bytes while the file exists, the image links to it; the
            // file is then deleted before the by-name save.
            LoadBytes(linked.get(), embedded);
            linked->SetMINS(true);
            ASSERT_EQ(OnlyImage(linked.get())->GetSourceFile(), file);
            DeleteFileA(file.c_str());
            auto last = NewProject();
            LoadBytes(last.get(), SaveBytes(linked.get()));
            ASSERT_NE(OnlyImage(last.get()), nullptr);
            // The save after the deletion must still carry pixels for the last load to show.
            EXPECT_FALSE(OnlyImage(last.get())->IsEmpty());
        }
    }
}

// Saved by name only, a picture whose file is gone keeps its path, clip and size: saving it again
// writes what was read, and once the file is back the picture is there as before.
TEST(SheetfoldProjectFile, AMissingLinkedPictureKeepsItsPathClipAndSize)
{
    const std::string file = TestTempFile("missing.bmp");
    // The file is removed first, so the load meets a source that is not there.
    DeleteFileA(file.c_str());
    TBytes stored;
    stored.Begin("SFPJ").Bool("MINS", true).Begin("PAGE").Begin("IMAG");
    // Path, clip flag, clip rectangle and bounds are stored, with no embedded picture.
    stored.Raw("SRCE", file).Bool("KRAT", true).Bool("CLPE", true).Rect("CLPR", 1, 1, 5, 3);
    stored.Rect("BNDR", 1000, 2000, 4000, 3000).End("IMAG").End("PAGE").End("SFPJ");

    auto project = NewProject();
    LoadBytes(project.get(), stored.Data);
    TLayerImage* image = OnlyImage(project.get());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->IsSourceMissing());
    EXPECT_EQ(image->GetSourceFile(), file);
    EXPECT_RECT((RECT{1000, 2000, 4000, 3000}), image->GetBounds());
    EXPECT_RECT((RECT{1, 1, 5, 3}), image->GetClipRect());
    const std::string saved = SaveBytes(project.get());
    auto again = NewProject();
    LoadBytes(again.get(), saved);
    // Save, load and save again give equal bytes, so nothing stored is lost while the file is
    // missing.
    EXPECT_EQ(SaveBytes(again.get()), saved);
    // Pasted, it is the frame that was copied; a file that is there but cannot be read is refused.
    TBytes pasted;
    // A payload holding only the missing file's path and bounds.
    pasted.Begin("PAGE").Begin("IMAG").Raw("SRCE", file).Rect("BNDR", 0, 0, 500, 500).End("IMAG").End("PAGE");
    TSheetfoldPage* pastedOn = AddPage(again.get());
    ReadPagePayload(pastedOn, pasted.Data);
    ASSERT_EQ(pastedOn->Count(), 1);
    EXPECT_TRUE(static_cast<TLayerImage*>(pastedOn->GetItem(0))->IsSourceMissing());

    // With the file back, the same saved bytes load a bitmap and keep the clip.
    WritePictureFile(file);
    auto back = NewProject();
    LoadBytes(back.get(), saved);
    ASSERT_NE(OnlyImage(back.get()), nullptr);
    EXPECT_TRUE(OnlyImage(back.get())->IsBitmap());
    EXPECT_RECT((RECT{1, 1, 5, 3}), OnlyImage(back.get())->GetClipRect());
    DeleteFileA(file.c_str());
}

namespace {

std::string Le32(uint32_t v)
{
    // Little-endian bytes of v, the order BMP headers use.
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// The picture saved as a file of the format, then damaged behind its header as files come to be:
// a PNG whose compressed rows no longer inflate (its checksums made right again), a JPEG cut off
// after its frame header.
std::string DamagedPictureFile(TILBitmapHandle& picture, const std::string& name, int32_t format)
{
    const std::string path = TestTempFile(name);
    // The picture is written in the given format first and its bytes read back to be damaged.
    EXPECT_EQ(IL_SaveBitmap(path.c_str(), &picture, format, 24, 0, 0), IL_SUCCESS);
    std::string bytes = ReadBytes(path);
    // For a JPEG, everything from the searched marker on is dropped; the rest of the function
    // damages a PNG.
    if (format == IL_FILE_JFIF)
        return WriteBytes(name, bytes.substr(0, bytes.find("\xFF\xDA")));
    const size_t type = bytes.find("IDAT");
    // A PNG chunk's length is the big-endian 32-bit value in the four bytes before its type.
    const uint32_t length = uint32_t(uint8_t(bytes[type - 4])) << 24 | uint32_t(uint8_t(bytes[type - 3])) << 16 |
                            uint32_t(uint8_t(bytes[type - 2])) << 8 | uint8_t(bytes[type - 1]);
    // After the stream's own two-byte header, blocks of the reserved type.
    for (size_t at = type + 4 + 2; at < type + 4 + length; ++at)
        bytes[at] = char(0xFF);
    // ChunkFrame works out the framing for the overwritten data; only its tail, the checksum,
    // replaces the four bytes right after the data.
    uint8_t head[8], tail[4];
    ImagingPng::ChunkFrame("IDAT", reinterpret_cast<const uint8_t*>(bytes.data() + type + 4), length, head, tail);
    bytes.replace(type + 4 + length, 4, reinterpret_cast<const char*>(tail), 4);
    return WriteBytes(name, bytes);
}

// A 6 x 4 run-length BMP of 8 bits whose first row announces six literal pixels and holds two.
std::string RunsPastTheirData(const std::string& name)
{
    // Two palette entries; the pixel data starts after the 54 bytes of file and info headers plus
    // the 8 palette bytes, at 62.
    const std::string palette = Le32(0x102030) + Le32(0x405060);
    const std::string runs{0, 6, 1, 0};
    const uint32_t offset = 54 + uint32_t(palette.size());
    // In order: file size, a reserved zero, data offset, then a 40-byte info header of width 6,
    // height 4, one plane, 8 bits, RLE8, data size, resolution, two colours used and a final zero.
    return WriteBytes(name, "BM" + Le32(offset + uint32_t(runs.size())) + Le32(0) + Le32(offset) + Le32(40) + Le32(6) +
                                Le32(4) + std::string{1, 0, 8, 0} + Le32(BI_RLE8) + Le32(uint32_t(runs.size())) +
                                Le32(3780) + Le32(3780) + Le32(2) + Le32(0) + palette + runs);
}

// A placeable Windows metafile of 60 x 40 mm as other programs write one, records alone, a font
// of a short face name among them.
std::string WindowsMetafileFile(const std::string& name)
{
    HDC dc = CreateMetaFileA(nullptr);
    // A window extent of 600 × 400 gives the records the same coordinate range as the box in the
    // header below.
    SetWindowExtEx(dc, 600, 400, nullptr);
    HFONT font = CreateFontA(-60, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(dc, font);
    TextOutA(dc, 20, 20, "Sheetfold", 9);
    SelectObject(dc, old);
    DeleteObject(font);
    HMETAFILE metafile = CloseMetaFile(dc);
    // The first call, with no buffer, gives the size of the records and the second copies them.
    std::string records(GetMetaFileBitsEx(metafile, 0, nullptr), '\0');
    GetMetaFileBitsEx(metafile, UINT(records.size()), records.data());
    DeleteMetaFile(metafile);
    // Key, no handle, the box 0, 0, 600, 400 at 254 units an inch, nothing reserved, checksum.
    const std::string words{0, 0, 0, 0, 0, 0, 0x58, 0x02, char(0x90), 0x01, char(0xFE), 0x00, 0, 0, 0, 0};
    std::string header = Le32(0x9AC6CDD7) + words;
    // The checksum is the XOR of the header's ten 16-bit little-endian words before it, and is
    // appended in the same byte order.
    uint16_t sum = 0;
    for (size_t at = 0; at < header.size(); at += 2)
        sum ^= uint16_t(uint8_t(header[at]) | uint8_t(header[at + 1]) << 8);
    header += std::string{char(sum), char(sum >> 8)};
    // The placeable header goes in front of the records GDI wrote.
    return WriteBytes(name, header + records);
}

// What an image element shows: its picture's size, and its picture as the project stores it.
struct TShown {
    int Width = 0;
    int Height = 0;
    std::string Picture;
};

TShown Shown(TLayerImage* image)
{
    return TShown{image->GetImageWidth(), image->GetImageHeight(), PictureBytes(image)};
}

testing::AssertionResult Shows(TLayerImage* image, const TShown& expected)
{
    if (!image)
        return testing::AssertionFailure() << "no image element";
    const TShown shown = Shown(image);
    // Width, height and stored bytes must all match, and a failure message gives both sizes and
    // byte counts.
    if (shown.Width != expected.Width || shown.Height != expected.Height || shown.Picture != expected.Picture)
        return testing::AssertionFailure() << "shows " << shown.Width << " x " << shown.Height << " ("
                                           << shown.Picture.size() << " bytes stored) for " << expected.Width
                                           << " x " << expected.Height << " (" << expected.Picture.size() << " bytes)";
    return testing::AssertionSuccess();
}

} // namespace

// Whatever a picture shows once its project is open, it shows again after a save of either kind
// and a reopening, and after a copy and paste; an element that shows nothing pastes as the empty
// frame it is, with its path. A file that reads is the picture of a project that links its
// pictures, the stored copy that of one that embeds them, whether the stored copy comes before or
// after its path; a file damaged behind a good header, or too large to hold now, does not cost the
// stored pixels, nor a damaged stored copy the file's picture. A save by name alone stores the path
// alone only for a file that holds the picture.
TEST(SheetfoldProjectFile, APictureShowsTheSameThroughEverySaveAndPaste)
{
    TILBitmapHandle picture;
    ASSERT_EQ(IL_CreateBitmap(&picture, IL_MEMORY_OWNED, 6, 4, 24, 1, nullptr, IL_TOP_DOWN, nullptr, 0), IL_SUCCESS);
    // Fills each row's 18 bytes, 6 pixels of 3 bytes, with a pattern, so the picture differs from
    // a blank one.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 18; ++x)
            picture.Pixels[y * picture.BytesPerLine + x] = static_cast<uint8_t>(x * 13 + y * 61);
    picture.XResolution = picture.YResolution = 150;
    IL_BitmapChanged(&picture);
    const std::string same = TestTempFile("shown-same.bmp");
    ASSERT_EQ(IL_SaveBitmap(same.c_str(), &picture, IL_FILE_BMP, 24, 0, 0), IL_SUCCESS);
    const std::string png = DamagedPictureFile(picture, "shown-damaged.png", IL_FILE_PNG);
    const std::string jpeg = DamagedPictureFile(picture, "shown-cut.jpg", IL_FILE_JFIF);
    IL_FreeBitmap(&picture);
    const std::string rle = RunsPastTheirData("shown-runs.bmp");
    // other is a different 21 × 9 picture; large is 1200 × 1000, over a million pixels, which at
    // one byte a pixel or more is past the 1 MiB ceiling its case sets.
    const std::string other = WriteBmp("shown-other.bmp", 21, 9);
    const std::string large = WriteBmp("shown-large.bmp", 1200, 1000);
    const std::string metafile = TestTempFile("shown-same.emf");
    WritePictureFile(metafile);
    const std::string windowsMetafile = WindowsMetafileFile("shown-same.wmf");
    const std::string missing = TestTempFile("shown-missing.bmp");
    DeleteFileA(missing.c_str());
    // What an image loaded straight from a file shows; the element has no page and TOwned frees
    // it.
    auto shownByFile = [](const std::string& path) {
        TOwned<TLayerImage> image(New<TLayerImage>(nullptr));
        image->LoadFromFile(path);
        return Shown(image.get());
    };

    // The stored copies, and what each shows.
    struct TStoredCopy {
        const char* Tag;
        std::string Bytes;
        TShown Shows;
    };
    const TStoredCopy bitmap{"BMPD", shownByFile(same).Picture, shownByFile(same)};
    // The first 70 bytes of a good stored copy: damaged, so it shows nothing.
    const TStoredCopy damaged{"BMPD", bitmap.Bytes.substr(0, 70), {}};
    const TStoredCopy vector{"WMFD", shownByFile(metafile).Picture, shownByFile(metafile)};
    const TStoredCopy windowsVector{"WMFD", shownByFile(windowsMetafile).Picture, shownByFile(windowsMetafile)};
    // No stored chunk: the empty tag makes the loops below write none.
    const TStoredCopy none{"", "", {}};
    // Which picture an opened element must show: the stored copy, the last listed file's picture,
    // or nothing.
    enum TPicture { StoredCopy, LastFile, Nothing };
    const struct {
        const char* Name;
        bool Linked;
        std::vector<std::string> Files;
        const TStoredCopy& Stored;
        TPicture Shows;
        bool PixelsSavedByName;
        // PixelsSavedByName tells whether a by-name save still writes the stored-copy tag;
        // MemoryCeiling is set for the case and put back after it.
        uint64_t MemoryCeiling;
    } cases[] = {
        {"embedded, its PNG damaged", false, {png}, bitmap, StoredCopy, true, 0},
        {"embedded, its JPEG cut short", false, {jpeg}, bitmap, StoredCopy, true, 0},
        {"embedded, its run-length BMP running past its data", false, {rle}, bitmap, StoredCopy, true, 0},
        {"linked, its PNG damaged", true, {png}, bitmap, StoredCopy, true, 0},
        {"linked, its file too large to hold now", true, {large}, bitmap, StoredCopy, true, uint64_t(1) << 20},
        {"linked, its file another picture", true, {other}, bitmap, LastFile, false, 0},
        {"embedded, its file another picture", false, {other}, bitmap, StoredCopy, true, 0},
        {"embedded, its file the same picture", false, {same}, bitmap, StoredCopy, false, 0},
        {"embedded, its metafile the same picture", false, {metafile}, vector, StoredCopy, false, 0},
        {"embedded, its Windows metafile the same picture", false, {windowsMetafile}, windowsVector, StoredCopy, false, 0},
        {"embedded, the stored copy damaged", false, {other}, damaged, LastFile, false, 0},
        {"linked, the stored copy damaged", true, {other}, damaged, LastFile, false, 0},
        {"the stored copy damaged, its file missing", false, {missing}, damaged, Nothing, false, 0},
        {"the stored copy damaged, no file", false, {}, damaged, Nothing, false, 0},
        {"a readable file, then a damaged one", true, {other, png}, none, Nothing, false, 0},
        {"embedded, its file damaged, nothing stored", false, {png}, none, Nothing, false, 0},
    };
    for (const auto& c : cases) {
        // The program writes the path first; a file from elsewhere may put the stored copy first.
        for (bool storedFirst : {false, true}) {
            // A case without a stored copy has nothing to put first, so only the path-first order
            // runs.
            if (storedFirst && !*c.Stored.Tag)
                continue;
            SCOPED_TRACE(std::string(c.Name) + (storedFirst ? ", the stored copy first" : ""));
            // The previous ceiling is returned and put back by the scope guard, even when a failed
            // assertion leaves the iteration early.
            const uint64_t ceiling = ImagingCodec::SetPictureMemoryCeiling(c.MemoryCeiling);
            TScopeExit restore([ceiling] { ImagingCodec::SetPictureMemoryCeiling(ceiling); });
            TBytes file;
            file.Begin("SFPJ").Bool("MINS", c.Linked).Begin("PAGE").Begin("IMAG");
            if (storedFirst)
                file.Raw(c.Stored.Tag, c.Stored.Bytes);
            for (const std::string& path : c.Files) {
                // A chunk between two paths has the first one read before the second comes.
                if (&path != &c.Files.front())
                    file.Bool("CLPE", false);
                file.Raw("SRCE", path);
            }
            if (*c.Stored.Tag && !storedFirst)
                file.Raw(c.Stored.Tag, c.Stored.Bytes);
            file.Bool("KRAT", true).Rect("BNDR", 1000, 1000, 7000, 5000).End("IMAG").End("PAGE").End("SFPJ");
            // LastFile loads the last listed path again to see what it shows.
            const TShown expected = c.Shows == StoredCopy ? c.Stored.Shows
                                    : c.Shows == LastFile ? shownByFile(c.Files.back())
                                                          : TShown{};

            auto project = NewProject();
            LoadBytes(project.get(), file.Data);
            TLayerImage* image = OnlyImage(project.get());
            EXPECT_TRUE(Shows(image, expected)) << "opened";
            // Without an image element the remaining checks would have nothing to act on.
            if (!image)
                continue;

            for (bool byName : {true, false}) {
                project->SetMINS(byName);
                const std::string saved = SaveBytes(project.get());
                if (byName) {
                    // A case with no stored copy looks for BMPD, the tag a bitmap would be stored
                    // under.
                    const char* tag = *c.Stored.Tag ? c.Stored.Tag : "BMPD";
                    EXPECT_EQ(saved.find(tag) != std::string::npos, c.PixelsSavedByName);
                }
                auto reopened = NewProject();
                LoadBytes(reopened.get(), saved);
                EXPECT_TRUE(Shows(OnlyImage(reopened.get()), expected))
                    << (byName ? "saved by name" : "saved embedded");
            }
            // Alone, and in a selection beside another element.
            auto target = NewProject();
            TSheetfoldPage* page = AddPage(target.get());
            // The neighbour goes on a new page of the opened project, after every check that needs
            // that project to hold a single image.
            TLayerElement* beside = AddElement<TLayerRect>(AddPage(project.get()), 0, 0, 100, 100);
            for (const std::vector<TLayerElement*>& copied : {std::vector<TLayerElement*>{image},
                                                              std::vector<TLayerElement*>{beside, image}}) {
                const int before = page->Count();
                try {
                    // A payload made from the copied elements is pasted onto the target page;
                    // EUnreadablePicture would mean the paste was refused.
                    ReadPagePayload(page, WritePagePayload(copied));
                } catch (const EUnreadablePicture&) {
                    ADD_FAILURE() << "the paste of " << copied.size() << " elements was refused";
                    continue;
                }
                ASSERT_EQ(page->Count(), before + int(copied.size()));
                // The image is last in both copied lists, so after the paste it is the page's last
                // item.
                auto* pasted = static_cast<TLayerImage*>(page->GetItem(page->Count() - 1));
                EXPECT_TRUE(Shows(pasted, expected)) << "pasted";
                // An image that shows nothing must still carry the original's path, pasting as an
                // empty frame linked to the same file.
                if (c.Shows == Nothing) {
                    EXPECT_EQ(pasted->GetSourceFile(), image->GetSourceFile());
                }
            }
        }
    }
}

namespace {

// The file's last write, or the file given that last write (its contents written already).
FILETIME LastWrite(const std::string& path)
{
    FILETIME time{};
    // A failed open or read fails the test and returns a zero time.
    TKernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file && GetFileTime(file.Get(), nullptr, nullptr, &time));
    return time;
}

void SetLastWrite(const std::string& path, const FILETIME& time)
{
    // Only the last-write time is passed, so SetFileTime leaves creation and access times as they
    // were.
    TKernelHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file && SetFileTime(file.Get(), nullptr, nullptr, &time));
}

} // namespace

// A save by name alone reads a linked file in full until it has an answer: a file not written since
// it was found holding another picture, or unreadable, gives that answer again without being read
// (here it holds the picture by then, and is not found to); a file written since is read again. The
// save tells which pictures lost their link.
TEST(SheetfoldProjectFile, ALinkedFileIsReadOnceUntilItIsWrittenAgain)
{
    const std::string path = WriteBmp("checked.bmp", 6, 4);
    const std::string picture = ReadBytes(path);
    TOwned<TLayerImage> fromFile(New<TLayerImage>(nullptr));
    fromFile->LoadFromFile(path);
    const std::string stored = PictureBytes(fromFile.get());
    std::string otherPicture = picture;
    // Same length as the picture, so only the contents tell the files apart.
    otherPicture[54] = '\x81';  // the first pixel
    std::string unreadable = picture;
    unreadable[30] = 99;  // no compression there is
    TBytes project;
    // MINS off, with both the path and the file's own pixels stored.
    project.Begin("SFPJ").Bool("MINS", false).Begin("PAGE").Begin("IMAG").Raw("SRCE", path).Raw("BMPD", stored);
    project.Bool("KRAT", true).Rect("BNDR", 1000, 1000, 7000, 5000).End("IMAG").End("PAGE").End("SFPJ");
    const struct {
        const char* Name;
        const std::string& File;
        bool Other;
    } cases[] = {{"another picture", otherPicture, true}, {"unreadable", unreadable, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(c.File.size(), picture.size());
        // The file now holds the case's bytes, not the stored picture.
        WriteBytes("checked.bmp", c.File);
        auto opened = NewProject();
        LoadBytes(opened.get(), project.Data);
        TLayerImage* image = OnlyImage(opened.get());
        ASSERT_NE(image, nullptr);
        opened->SetMINS(true);
        // The first by-name save reads the file, finds it lacks the picture and keeps the pixels;
        // another picture also drops the path and sets IsSourceOther, while an unreadable file
        // keeps its path.
        const std::string first = SaveBytes(opened.get());
        EXPECT_NE(first.find("BMPD"), std::string::npos);
        EXPECT_EQ(first.find(path) == std::string::npos, c.Other);
        EXPECT_EQ(image->IsSourceOther(), c.Other);

        const FILETIME checked = LastWrite(path);
        WriteBytes("checked.bmp", picture);
        // The true picture goes back in, but with the old last-write time, so the file looks
        // unchanged and its earlier answer must be reused without reading it.
        SetLastWrite(path, checked);
        EXPECT_EQ(SaveBytes(opened.get()), first) << "the file was read again";
        EXPECT_EQ(image->IsSourceOther(), c.Other);

        FILETIME later = checked;
        // Adding 1 to the high word moves the time 2^32 × 100 ns, about 7 minutes, later, so the
        // file counts as written again and is read.
        later.dwHighDateTime += 1;
        SetLastWrite(path, later);
        const std::string written = SaveBytes(opened.get());
        EXPECT_EQ(written.find("BMPD"), std::string::npos) << "the file written again was not read";
        EXPECT_NE(written.find(path), std::string::npos);
        EXPECT_FALSE(image->IsSourceOther());
    }
}

// The clipboard payload

TEST(SheetfoldPayload, APayloadGoesOnTopAndLeavesThePaperAlone)
{
    auto project = NewProject();
    TSheetfoldPage* page = AddPage(project.get());
    page->SetPaperSize(RECT{0, 0, 10000, 10000});
    auto* bottom = AddElement<TLayerRect>(page, 0, 0, 100, 100);

    auto source = NewProject();
    TSheetfoldPage* other = AddPage(source.get());
    auto* ellipse = AddElement<TLayerEllipse>(other, 100, 200, 300, 400);
    auto* frame = AddElement<TLayerFrame>(other, 0, 0, 10, 10);
    // The frame is among the copied elements, but a paste leaves it out: only the ellipse arrives.
    std::string payload = WritePagePayload({ellipse, frame});

    // Page chunks inside a payload are ignored.
    TBytes withPaper;
    // substr(8) drops the payload's own 8-byte PAGE group header, so the paper and orientation
    // chunks come first inside one PAGE group.
    withPaper.Begin("PAGE").Rect("PAPR", 0, 0, 50000, 50000).Int("ORNT", 1).Data += payload.substr(8);
    for (const std::string& bytes : {payload, withPaper.Data}) {
        int before = page->Count();
        ReadPagePayload(page, bytes);
        ASSERT_EQ(page->Count(), before + 1);
        EXPECT_TRUE(Is<TLayerEllipse>(page->GetItem(before)));
        // Left 100, top 200, width 300 and height 400 give the rectangle 100, 200, 400, 600.
        EXPECT_RECT((RECT{100, 200, 400, 600}), page->GetItem(before)->GetBounds());
    }
    // Pasted items go above the existing rectangle, which stays at index 0.
    EXPECT_EQ(page->GetItem(0), bottom);
    EXPECT_EQ(page->GetPaper()->Width, 10000);
    EXPECT_FALSE(page->GetLandscape());
}

TEST(SheetfoldPayload, EveryCorruptPayloadFailsWithoutChangingThePage)
{
    auto source = NewProject();
    TSheetfoldPage* other = AddPage(source.get());
    auto* text = AddElement<TLayerText>(other, 100, 200, 3000, 400);
    text->SetText("payload");
    auto* owner = AddElement<TLayerRect>(other, 100, 700, 300, 300);
    auto* caption = AddElement<TLayerText>(other, 100, 1000, 300, 300);
    // The owner carries an attached caption, which is written into the payload along with it.
    caption->SetAttachedTo(owner);
    const std::string payload = WritePagePayload({text, owner});

    auto project = NewProject();
    TSheetfoldPage* page = AddPage(project.get());
    AddElement<TLayerRect>(page, 0, 0, 100, 100);
    const std::string before = PageBytes(page);
    // Cleared so that any change a failed paste left behind would show as modified.
    project->ClearModified();
    int failures = 0;
    auto attempt = [&](const std::string& bytes) {
        int count = page->Count();
        try {
            ReadPagePayload(page, bytes);
        } catch (const Exception&) {
            ++failures;
            ASSERT_EQ(page->Count(), count);
            ASSERT_FALSE(project->GetModified());
            return;
        }
        // After a good paste, the pasted items are freed until only the original rectangle is
        // left, and the flag is cleared for the next attempt.
        while (page->Count() > 1)
            page->GetItem(page->Count() - 1)->Free();
        project->ClearModified();
    };
    for (size_t i = 0; i < payload.size(); ++i) {
        // Three values per byte, not skipped when the byte already holds one, then prefixes every
        // second byte.
        for (int value : {0x00, 0xFF, 0x81}) {
            std::string bytes = payload;
            bytes[i] = static_cast<char>(value);
            attempt(bytes);
        }
    }
    for (size_t length = 0; length < payload.size(); length += 2)
        attempt(payload.substr(0, length));
    EXPECT_GT(failures, 50);
    // After every attempt the page still writes the bytes it had at the start.
    EXPECT_EQ(PageBytes(page), before);
}

// The project and its pages

TEST(SheetfoldProject, ElementChangesMarkTheProjectAndRefreshThePropertiesOnlyWithASelection)
{
    TRecordingForm form;
    TRecordingView view;
    view.Form = &form;
    auto project = NewProject();
    project->SetView(&view);
    TSheetfoldPage* page = AddPage(project.get());
    auto* element = AddElement<TLayerRect>(page, 0, 0, 100, 100);
    project->ClearModified();
    form.Updates.clear();
    view.Invalidated.clear();

    // With nothing selected, a move marks the project and invalidates the view but refreshes no
    // properties.
    element->SetLeft(50);
    EXPECT_TRUE(project->GetModified());
    EXPECT_TRUE(form.Updates.empty());
    EXPECT_FALSE(view.Invalidated.empty());

    view.Selection->Add(element);
    element->SetLeft(70);
    ASSERT_EQ(form.Updates.size(), 1u);
    // Selected, the element's change makes the form refresh once, and with the selection rather
    // than the element.
    EXPECT_EQ(form.Updates[0], view.Selection.get());

    // A change of the page as a whole does not mark the project.
    project->ClearModified();
    // The page's own colour is changed here, not an element.
    page->SetColor(0x00FF00);
    EXPECT_FALSE(project->GetModified());
}

TEST(SheetfoldProject, DeletingAPageEmptiesTheSelectionOfItsElementsAndKeepsTheIndexValid)
{
    TRecordingForm form;
    TRecordingView view;
    view.Form = &form;
    auto project = NewProject();
    project->SetView(&view);
    AddPage(project.get());
    TSheetfoldPage* last = AddPage(project.get());
    auto* element = AddElement<TLayerRect>(last, 0, 0, 100, 100);
    view.Selection->Add(element);
    project->SetCurrentPageIndex(1);
    EXPECT_EQ(project->GetCurrentPage(), last);

    // Freeing the page takes it out of the project; its selected element leaves the selection, and
    // the current index 1 drops to 0, the only page left.
    last->Free();
    EXPECT_TRUE(view.Selection->IsEmpty());
    EXPECT_EQ(project->GetCurrentPageIndex(), 0);
    project->Clear();
    EXPECT_EQ(project->GetCurrentPageIndex(), -1);
    // With no pages, asking for the current page throws rather than returning null.
    EXPECT_THROW(project->GetCurrentPage(), EListError);
    AddPage(project.get());
    // The first page added becomes current.
    EXPECT_EQ(project->GetCurrentPageIndex(), 0);
}

TEST(SheetfoldPage, NewPagesTakeThePrintersPaperThroughTheMainWindow)
{
    TFixedPrintHelper helper;
    TRecordingForm form;
    form.Helper = &helper;
    TRecordingView view;
    view.Form = &form;
    auto project = NewProject();
    project->SetView(&view);
    // The page reaches the helper through the view's form and takes its paper.
    TSheetfoldPage* page = AddPage(project.get());
    // Without a printer the helper's paper is what it had.
    EXPECT_EQ(page->GetPaper()->Width, helper.GetPaper()->Width);
    EXPECT_EQ(page->GetPaper()->LeftMargin, helper.GetPaper()->LeftMargin);
    // The paper element covers the paper rectangle and the margin frame's hole the printable area.
    EXPECT_RECT(page->GetPaperRect(), page->GetPaperElement()->GetBounds());
    EXPECT_RECT(page->GetPrintableRect(), page->GetMarginFrame()->GetInnerRect());
    EXPECT_EQ(page->GetMarginFrame()->GetColor(), 0xC0C0C0u);
    EXPECT_EQ(page->GetMarginFrame()->GetAlpha(), 192);
    EXPECT_EQ(page->GetTestPrintElement()->GetAlpha(), 128);

    // A page outside a project keeps Letter.
    std::unique_ptr<TSheetfoldPage, TObjectFree> loose(New<TSheetfoldPage>());
    // 21590 is 8.5 inches in hundredths of a millimetre.
    EXPECT_EQ(loose->GetPaper()->Width, 21590);
}

TEST(SheetfoldPage, MovedElementsSnapToThePrintableAreaFromCloserThanOneAndAHalfMillimetres)
{
    auto project = NewProject();
    TSheetfoldPage* page = AddPage(project.get());
    page->SetPaperSize(RECT{0, 0, 20000, 30000});
    page->SetPrintableRect(RECT{1000, 1000, 19000, 29000});
    auto* text = AddElement<TLayerText>(page, 5000, 5000, 1000, 500);

    // One and a half millimetres is 150 units: left 1149 is 149 from the edge at 1000 and snaps,
    // while 1150 is 150 away and stays.
    text->SetRect(RECT{1149, 5000, 2149, 5500}, POINT{0, 0}, lpmMove);
    EXPECT_EQ(text->GetLeft(), 1000);
    text->SetRect(RECT{1150, 5000, 2150, 5500}, POINT{0, 0}, lpmMove);
    EXPECT_EQ(text->GetLeft(), 1150);
    // Only moves snap.
    text->SetRect(RECT{1100, 5000, 2100, 5500}, POINT{0, 0}, lpmPlain);
    EXPECT_EQ(text->GetLeft(), 1100);
    // Right and bottom win over left and top; the size never changes.
    text->SetRect(RECT{1050, 1050, 18950, 28950}, POINT{0, 0}, lpmMove);
    EXPECT_RECT((RECT{1100, 1100, 19000, 29000}), text->GetBounds());
    // Wholly outside the printable area nothing snaps; touching its edge counts as inside, as
    // everywhere in the page's geometry.
    text->SetRect(RECT{0, 0, 1000, 500}, POINT{0, 0}, lpmMove);
    // No edge here is within 150 units of the printable area's edges.
    EXPECT_RECT((RECT{0, 0, 1000, 500}), text->GetBounds());
    auto* narrow = AddElement<TLayerRect>(page, 5000, 5000, 100, 500);
    // Right 1000 touches the printable left edge and counts as inside; left 900 is 100 away and
    // snaps to 1000.
    narrow->SetRect(RECT{900, 5000, 1000, 5500}, POINT{0, 0}, lpmMove);
    EXPECT_RECT((RECT{1000, 5000, 1100, 5500}), narrow->GetBounds());
    // Bottom 29100 is 100 past 29000 and snaps back, moving the top to 28900.
    narrow->SetRect(RECT{5000, 29000, 5100, 29100}, POINT{0, 0}, lpmMove);
    EXPECT_RECT((RECT{5000, 28900, 5100, 29000}), narrow->GetBounds());
    // Top 29001 lies past the bottom edge, so the element is wholly outside and does not snap,
    // though its bottom is only 101 away.
    narrow->SetRect(RECT{5000, 29001, 5100, 29101}, POINT{0, 0}, lpmMove);
    EXPECT_RECT((RECT{5000, 29001, 5100, 29101}), narrow->GetBounds());
    // With snapping off, a move 100 from the edge stays where it was put.
    page->SetSnap(false);
    text->SetRect(RECT{1100, 5000, 2100, 5500}, POINT{0, 0}, lpmMove);
    EXPECT_EQ(text->GetLeft(), 1100);

    // Images place themselves and do not snap.
    page->SetSnap(true);
    auto* image = AddElement<TLayerImage>(page, 5000, 5000, 1000, 1000);
    // 100 from the edge, the image stays at 1100.
    image->SetRect(RECT{1100, 5000, 2100, 6000}, POINT{0, 0}, lpmMove);
    EXPECT_EQ(image->GetLeft(), 1100);
}

TEST(SheetfoldPage, TurningThePageTurnsTheMarginsAndRecentresCentredElements)
{
    auto project = NewProject();
    TSheetfoldPage* page = AddPage(project.get());
    // The paper is set through the Paper object, then RecalcDecorations is called before any
    // elements are added.
    page->GetPaper()->Set(20000, 30000, 100, 200, 300, 400, false);
    page->RecalcDecorations();
    auto* centred = AddElement<TLayerRect>(page, 0, 0, 1000, 1000);
    centred->SetAlign(laCenterHorz | laCenterVert);
    project->ClearModified();

    page->SetLandscape(false);
    // Setting the orientation the page already has is no change.
    EXPECT_FALSE(project->GetModified());

    page->SetLandscape(true);
    EXPECT_TRUE(project->GetModified());
    // Turned, the paper's width becomes the former height, 30000.
    EXPECT_EQ(page->GetPaper()->Width, 30000);
    RECT p = page->GetPrintableRect();
    EXPECT_RECT(p, page->GetMarginFrame()->GetInnerRect());
    // A centred 1000-unit element sits at p.left + (printable width − 1000) / 2, with integer
    // division.
    EXPECT_EQ(centred->GetLeft(), p.left + (p.right - p.left - 1000) / 2);
    EXPECT_EQ(centred->GetTop(), p.top + (p.bottom - p.top - 1000) / 2);
    page->SetLandscape(false);
    // Back to portrait, the printable rectangle is 300, 100, 19600, 29800: margins of 300 left,
    // 100 top, 400 right and 200 bottom on the 20000 × 30000 sheet.
    EXPECT_RECT((RECT{300, 100, 19600, 29800}), page->GetPrintableRect());
}

TEST(SheetfoldPage, ATestPrintRecordsEachVisibleElementOnceAndIsSaved)
{
    auto project = NewProject();
    TSheetfoldPage* page = AddPage(project.get());
    AddElement<TLayerRect>(page, 100, 100, 500, 500);
    // The hidden element is never recorded.
    AddElement<TLayerRect>(page, 1000, 1000, 500, 500)->SetVisible(false);
    AddElement<TLayerRect>(page, 2000, 2000, 500, 500);
    page->SetTestPrint(true);
    EXPECT_TRUE(page->GetTestPrint());

    HDC dc = CreateCompatibleDC(nullptr);
    THiMetric mapMode;
    mapMode.SetDPI(POINT{254, 254});
    page->Print(dc, mapMode, {});
    // The second print adds nothing: each element is recorded once.
    page->Print(dc, mapMode, {});
    DeleteDC(dc);
    ASSERT_EQ(page->GetTestPrintRects().size(), 2u);
    EXPECT_RECT((RECT{100, 100, 600, 600}), page->GetTestPrintRects()[0]);
    EXPECT_RECT((RECT{2000, 2000, 2500, 2500}), page->GetTestPrintRects()[1]);

    auto copy = NewProject();
    LoadBytes(copy.get(), SaveBytes(project.get()));
    // The recorded rectangles are saved and read back.
    EXPECT_EQ(copy->GetPage(0)->GetTestPrintRects().size(), 2u);

    page->SetTestPrint(false);
    // Switching test print off drops the recorded rectangles.
    EXPECT_TRUE(page->GetTestPrintRects().empty());
    // On without a print: one empty entry, saved and read back as test-print mode.
    page->SetTestPrint(true);
    auto again = NewProject();
    LoadBytes(again.get(), SaveBytes(project.get()));
    // The single empty entry is enough for the reloaded page to be in test-print mode.
    EXPECT_TRUE(again->GetPage(0)->GetTestPrint());
}

TEST(SheetfoldProjectFile, ImagesKeepingTheirRatioWriteBackTheSameBytes)
{
    std::string bmp = TestTempFile("ratio.bmp");
    {
        TILBitmapHandle b;
        ASSERT_EQ(IL_CreateBitmap(&b, IL_MEMORY_OWNED, 37, 23, 24, 1, nullptr, IL_TOP_DOWN, nullptr, 0), IL_SUCCESS);
        ASSERT_EQ(IL_SaveBitmap(bmp.c_str(), &b, IL_FILE_BMP, 24, 0, 0), IL_SUCCESS);
        IL_FreeBitmap(&b);
    }
    auto project = NewProject();
    project->SetMINS(true);
    TSheetfoldPage* page = AddPage(project.get());
    // Forty images of one 37 × 23 bitmap with varied bounds, saved by name; every one must write
    // the same bytes after a reload.
    for (int i = 0; i < 40; ++i) {
        auto* image = AddElement<TLayerImage>(page, 0, 0, 10, 10);
        image->LoadFromFile(bmp);
        image->SetBounds(137 * i, 91 * i, 1000 + 173 * i, 700 + 61 * i);
    }
    const std::string first = SaveBytes(project.get());
    auto copy = NewProject();
    LoadBytes(copy.get(), first);
    EXPECT_EQ(SaveBytes(copy.get()), first);
    DeleteFileA(bmp.c_str());
}

TEST(SheetfoldProjectFile, EachEmbeddedPictureWritesAndReadsItsOwnBytes)
{
    // Larger and smaller pictures in turn: no picture's bytes may carry over into the next one.
    const SIZE sizes[] = {{40, 30}, {7, 5}, {33, 41}, {1, 1}};
    std::vector<std::string> payloads;
    auto project = NewProject();
    project->SetMINS(false);
    for (int i = 0; i < 4; ++i) {
        TILBitmapHandle b;
        ASSERT_EQ(IL_CreateBitmap(&b, IL_MEMORY_OWNED, sizes[i].cx, sizes[i].cy, 24, 1, nullptr, IL_TOP_DOWN, nullptr, 0),
                  IL_SUCCESS);
        // Each byte also depends on the picture index, so no two pictures share pixels.
        for (int y = 0; y < b.Height; ++y)
            for (int x = 0; x < b.Width * 3; ++x)
                b.Pixels[y * b.BytesPerLine + x] = static_cast<uint8_t>(x * 5 + y * 11 + i * 50);
        IL_BitmapChanged(&b);
        payloads.push_back(EncodeBitmapData(b));
        IL_FreeBitmap(&b);
        TBytes pasted;
        pasted.Begin("PAGE").Begin("IMAG").Raw("BMPD", payloads.back()).End("IMAG").End("PAGE");
        // Each payload pastes an image onto its own page, in order.
        ReadPagePayload(AddPage(project.get()), pasted.Data);
    }

    auto stored = [](const std::string& bytes) {
        std::vector<std::string> found;
        for (size_t at = bytes.find("BMPD"); at != std::string::npos; at = bytes.find("BMPD", at + 1)) {
            // The size is the four bytes after the tag, and the payload follows the 8-byte header.
            uint32_t size = 0;
            std::memcpy(&size, bytes.data() + at + 4, 4);
            found.push_back(bytes.substr(at + 8, size));
            // Jumps to the payload's last byte so the next search starts just after it: a chunk at
            // 100 of size 50 resumes at 158, and a BMPD inside the pixels is never taken for a
            // chunk.
            at += 8 + size - 1;
        }
        return found;
    };
    const std::string first = SaveBytes(project.get());
    // The embedded payloads come out in page order, each exactly as encoded.
    EXPECT_EQ(stored(first), payloads);

    std::string path = TestTempFile("pictures.sfp");
    project->SaveToFile(path);
    auto copy = NewProject();
    copy->LoadFromFile(path);
    ASSERT_EQ(copy->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        auto* image = static_cast<TLayerImage*>(copy->GetPage(i)->GetItem(0));
        ASSERT_TRUE(image->IsBitmap());
        EXPECT_EQ(image->GetBitmapHandle()->Width, sizes[i].cx);
        EXPECT_EQ(EncodeBitmapData(*image->GetBitmapHandle()), payloads[i]) << i;
    }
    // The copy read from disk saves the same bytes as the original.
    EXPECT_EQ(SaveBytes(copy.get()), first);
    DeleteFileA(path.c_str());
}
