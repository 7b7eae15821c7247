/*
 * Puts the document's containers to work for printable pages: each page adds paper, margins,
 * snapping and test-print marks to a plain composition, and reads and writes itself as a chunked
 * group. The project reacts to page notifications by setting its modified flag, repainting its
 * view and refreshing the form's property display. Loading reads into a fresh project, and moves
 * its pages over only when the whole stream has been read, so that a failed load leaves the
 * current pages alone. Saving writes to a new temporary file beside the target and then moves it
 * over the target. A clipboard payload is a PAGE group of elements alone, read without the page's
 * paper.
 */
#include "document/SheetfoldProject.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "document/LayerImage.h"
#include "graphics/Gfx32.h"
#include "graphics/SfTypes.h"
#include "platform/Exceptions.h"
#include "platform/ScopeGuards.h"
#include "platform/SysUtils.h"

SF_IMPLEMENT_ABSTRACT(TSheetfoldPage, TLayerComposition)
SF_IMPLEMENT_CLASS(TSheetfoldProject, TLayerComposer)

std::string SheetfoldLoadingCaption = "Loading...";

namespace {

constexpr TColor TestPrintColor = 0x808080;
constexpr int TestPrintAlpha = 128;
constexpr TColor MarginFrameColor = 0xC0C0C0;
constexpr int MarginFrameAlpha = 192;

bool ValidCoordinate(int v)
{
    // The range is inclusive at both ends, so exactly -LayerCoordinateLimit and
    // LayerCoordinateLimit are accepted.
    return v >= -LayerCoordinateLimit && v <= LayerCoordinateLimit;
}

// Pasted, a picture that could not be read would be an element that shows nothing, and would be
// saved so: the paste fails instead. An element copied as the empty frame it showed, and a frame
// whose file is away, paste as those frames, as a project keeps them.
bool PastedPictureLost(const TLayerImage& image)
{
    // An image counts as lost only when it is empty, was not written empty, and either names no
    // source file or names one that exists and still yielded nothing; a frame whose named file is
    // absent is not lost.
    return image.IsEmpty() && !image.WasWrittenEmpty() &&
           (image.GetSourceFile().empty() || FileExists(image.GetSourceFile()));
}

bool ValidRect(const RECT& r)
{
    return ValidCoordinate(r.left) && ValidCoordinate(r.top) && ValidCoordinate(r.right) &&
           ValidCoordinate(r.bottom);
}

void CheckPaper(const TPaper& p)
{
    bool sizeOk = p.Width > 0 && p.Height > 0 && p.Width <= LayerCoordinateLimit && p.Height <= LayerCoordinateLimit;
    // Margins must not cross, e.g. width 1000 with left 100 and right 100 is accepted (100 <=
    // 900), but left 600 and right 500 is rejected (600 > 500).
    bool marginsOk = p.LeftMargin >= 0 && p.TopMargin >= 0 && p.RightMargin >= 0 && p.BottomMargin >= 0 &&
                     p.LeftMargin <= p.Width - p.RightMargin && p.TopMargin <= p.Height - p.BottomMargin;
    if (!sizeOk)
        throw EReadError("The page's paper size is invalid");
    if (!marginsOk)
        throw EReadError("The page's printable area lies outside its paper");
}

using TProjectPtr = std::unique_ptr<TSheetfoldProject, TObjectFree>;

} // namespace

// TSheetfoldPage

struct TSheetfoldPage::TPaperState {
    std::unique_ptr<TPaper, TObjectFree> Paper{New<TPaper>()};
    std::vector<RECT> TestPrintRects;
};

TSheetfoldPage::TSheetfoldPage(TLayerComposer* owner) : TLayerComposition(owner), FPaper(New<TPaper>()), FCreationOwner(owner)
{
}

void TSheetfoldPage::AfterConstruction()
{
    // The owner is joined only by the inherited step, which already needs the paper's bounds.
    if (auto* project = dynamic_cast<TSheetfoldProject*>(FCreationOwner)) {
        TSheetfoldFormHooks* form = project->GetForm();
        if (TPrintHelper* helper = form ? form->GetPrintHelper() : nullptr)
            FPaper->Assign(helper->GetPrinterPaper());
    }
    // The decorations are created without an owner, so they belong to no element list and are
    // painted directly by Paint.
    FPaperElement.reset(New<TLayerRect>(nullptr));
    FPaperElement->SetColor(FPageColor);
    FPaperElement->SetAlpha(255);
    FTestPrintElement.reset(New<TLayerRect>(nullptr));
    FTestPrintElement->SetColor(TestPrintColor);
    FTestPrintElement->SetAlpha(TestPrintAlpha);
    FMarginFrame.reset(New<TLayerFrame>(nullptr));
    FMarginFrame->SetColor(MarginFrameColor);
    FMarginFrame->SetAlpha(MarginFrameAlpha);
    // The decorations must be placed before the inherited step, whose SetOwner calls GetBounds and
    // requests a repaint.
    PlaceDecorations();
    TLayerComposition::AfterConstruction();
}

TSheetfoldPage::~TSheetfoldPage() = default;

RECT TSheetfoldPage::GetReferenceRect()
{
    return GetPrintableRect();
}

RECT TSheetfoldPage::GetBounds()
{
    // Starting from the paper rectangle means the bounds never shrink below the paper, even on an
    // empty page.
    RECT bounds = GetPaperRect();
    for (int i = 0; i < Count(); ++i)
        SfTypes::UnionRect(bounds, bounds, GetItem(i)->GetBounds());
    return bounds;
}

void TSheetfoldPage::AdjustRect(TLayerElement*, RECT& r, int mode)
{
    if (!FSnap || mode != lpmMove)
        return;
    RECT p = GetPrintableRect();
    RECT common;
    // Touching the printable area is meeting it: the rule of the 32-bit bitmap unit, the
    // project's own.
    if (!Gfx32::IntersectRect(common, r, p))
        return;
    // Each side is compared in turn against the rectangle as already moved, so a right or bottom
    // snap can override a left or top one. An offset keeps the size: left 104 against a printable
    // left of 100, with the gap under SheetfoldSnapDistance, moves the rectangle by -4.
    if (std::abs(r.left - p.left) < SheetfoldSnapDistance)
        SfTypes::OffsetRect(&r, p.left - r.left, 0);
    if (std::abs(r.right - p.right) < SheetfoldSnapDistance)
        SfTypes::OffsetRect(&r, p.right - r.right, 0);
    if (std::abs(r.top - p.top) < SheetfoldSnapDistance)
        SfTypes::OffsetRect(&r, 0, p.top - r.top);
    if (std::abs(r.bottom - p.bottom) < SheetfoldSnapDistance)
        SfTypes::OffsetRect(&r, 0, p.bottom - r.bottom);
}

void TSheetfoldPage::Paint(TLayerCanvas* canvas, const RECT& updateRect)
{
    // The paper is painted at the bottom, then the elements, then the margin frame over them, then
    // the test-print marks on top.
    FPaperElement->Paint(canvas, updateRect);
    TLayerComposition::Paint(canvas, updateRect);
    FMarginFrame->Paint(canvas, updateRect);
    for (const RECT& r : FTestPrintRects) {
        if (SfTypes::IsRectEmpty(r))
            continue;
        // A single rectangle element is reused, moved onto each recorded rectangle before it is
        // painted.
        FTestPrintElement->SetBoundsRect(r);
        FTestPrintElement->Paint(canvas, updateRect);
    }
}

void TSheetfoldPage::Print(HDC dc, const TMapMode& mapMode, const TPrintFailedEvent& failed)
{
    TLayerComposition::Print(dc, mapMode, failed);
    // Test printing records the bounds of each element printed so far, so that the marks show on
    // screen what has already gone to paper.
    if (!GetTestPrint())
        return;
    for (int i = 0; i < Count(); ++i) {
        if (GetItem(i)->GetVisible())
            AddTestPrintRect(GetItem(i)->GetBounds());
    }
}

RECT TSheetfoldPage::GetPaperRect() const
{
    return FPaper->GetPaperRect();
}

RECT TSheetfoldPage::GetPrintableRect() const
{
    return FPaper->GetPrintableRect();
}

bool TSheetfoldPage::GetLandscape() const
{
    return FPaper->Landscape;
}

void TSheetfoldPage::SetPaper(const TPaper* paper)
{
    FPaper->Assign(paper);
    RecalcDecorations();
}

void TSheetfoldPage::SetPaperSize(const RECT& r)
{
    FPaper->SetSizeFromRect(r);
    RecalcDecorations();
}

void TSheetfoldPage::SetPrintableRect(const RECT& r)
{
    FPaper->SetMarginsFromRect(r);
    RecalcDecorations();
}

void TSheetfoldPage::SetLandscape(bool value)
{
    if (value == FPaper->Landscape)
        return;
    FPaper->SetLandscape(value);
    RecalcDecorations();
    // Only a change of orientation sets the project's modified flag here; the other paper setters
    // leave it alone.
    if (TSheetfoldProject* project = GetProject())
        project->SetModified();
}

void TSheetfoldPage::SetColor(TColor value)
{
    FPageColor = value;
    Update();
}

void TSheetfoldPage::SetTestPrint(bool value)
{
    if (value == GetTestPrint())
        return;
    FTestPrintRects.clear();
    // Switching on leaves one empty placeholder, which Paint skips and AddTestPrintRect fills
    // first.
    if (value)
        FTestPrintRects.push_back(RECT{0, 0, 0, 0});
    RecalcDecorations();
}

void TSheetfoldPage::AddTestPrintRect(const RECT& r)
{
    for (const RECT& entry : FTestPrintRects) {
        // A rectangle equal to one already recorded is not added a second time.
        if (SfTypes::EqualRect(entry, r))
            return;
    }
    for (RECT& entry : FTestPrintRects) {
        if (SfTypes::IsRectEmpty(entry)) {
            entry = r;
            return;
        }
    }
    FTestPrintRects.push_back(r);
}

TSheetfoldProject* TSheetfoldPage::GetProject() const
{
    return dynamic_cast<TSheetfoldProject*>(GetOwner());
}

void TSheetfoldPage::PlaceDecorations()
{
    RECT paper = GetPaperRect();
    FPaperElement->SetBoundsRect(paper);
    FMarginFrame->SetBoundsRect(paper);
    FMarginFrame->SetInnerRect(GetPrintableRect());
}

void TSheetfoldPage::RecalcDecorations()
{
    PlaceDecorations();
    for (int i = 0; i < Count(); ++i) {
        TLayerElement* element = GetItem(i);
        if (!element->GetAttachedTo())
            element->SetBounds(element->GetLeft(), element->GetTop(), element->GetWidth(), element->GetHeight());
    }
    Update();
}

void TSheetfoldPage::WritePage(TXDataStream& stream)
{
    // The page chunks come before the elements; the reader accepts them in any order.
    stream.WriteRect("PAPR", GetPaperRect());
    stream.WriteRect("PAGR", GetPrintableRect());
    stream.WriteInteger("ORNT", FPaper->Landscape ? 1 : 0);
    for (const RECT& r : FTestPrintRects)
        stream.WriteRect("TSTR", r);
    for (int i = 0; i < Count(); ++i) {
        TLayerElement* element = GetItem(i);
        if (!element->GetAttachedTo())
            WriteLayerElement(stream, element);
    }
}

TSheetfoldPage::TPaperState TSheetfoldPage::SavePaperState() const
{
    TPaperState state;
    state.Paper->Assign(FPaper.get());
    state.TestPrintRects = FTestPrintRects;
    return state;
}

void TSheetfoldPage::RestorePaperState(const TPaperState& state)
{
    // Assigning the rectangles before the paper means the single RecalcDecorations covers both.
    FTestPrintRects = state.TestPrintRects;
    FPaper->Assign(state.Paper.get());
    RecalcDecorations();
}

bool TSheetfoldPage::ReadPageChunk(const TChunkHeader& header, TXDataStream& stream, bool withPaper)
{
    // "PAGR" is read by ReadPage itself, which applies it again at the end.
    bool pageChunk = IsChunk(header, "PAPR") || IsChunk(header, "PAGR") || IsChunk(header, "ORNT") ||
                     IsChunk(header, "TSTR");
    if (pageChunk) {
        // A clipboard payload leaves the page's paper alone; its page chunks are skipped.
        if (!withPaper)
            return true;
        if (IsChunk(header, "ORNT")) {
            // The orientation flag is set directly, so no rectangle is recomputed and the modified
            // flag is not touched while reading.
            FPaper->Landscape = stream.ReadInteger() != 0;
            return true;
        }
        RECT r;
        stream.ReadRect(r);
        if (!ValidRect(r))
            throw EReadError("A rectangle of the page lies outside the coordinate range");
        if (IsChunk(header, "TSTR"))
            AddTestPrintRect(r);
        else
            FPaper->SetSizeFromRect(r);
        return true;
    }
    TLayerElement* element = NewLayerElement(header, this);
    // Returning false hands an unknown chunk back to ReadGroupBody.
    if (!element)
        return false;
    element->LoadFromStream(stream);
    // Only a paste is refused for a lost picture; a file being loaded keeps such an element.
    if (!withPaper && Is<TLayerImage>(element) && PastedPictureLost(*static_cast<TLayerImage*>(element)))
        throw EUnreadablePicture(element->GetName());
    return true;
}

void TSheetfoldPage::ReadPage(TXDataStream& stream, bool withPaper)
{
    TSheetfoldProject* project = GetProject();
    // Progress is reported only while the project is loading and its form exists; the stream
    // position is clamped to INT_MAX for the int progress value.
    TSheetfoldProgress* progress = project && project->GetLoading() ? project->GetForm() : nullptr;
    TPaperState saved = SavePaperState();
    bool modified = project && project->GetModified();
    int oldCount = Count();
    // The printable area is applied when read and again against the final size, so the page
    // chunks may come in any order.
    bool haveMargins = false;
    RECT margins{};
    try {
        stream.ReadGroupBody(
            [&](const TChunkHeader& header) {
                if (progress)
                    progress->SetProgress(static_cast<int>(std::min<int64_t>(stream.GetPosition(), INT_MAX)));
                if (withPaper && IsChunk(header, "PAGR")) {
                    stream.ReadRect(margins);
                    if (!ValidRect(margins))
                        throw EReadError("The page's printable area lies outside the coordinate range");
                    haveMargins = true;
                    FPaper->SetMarginsFromRect(margins);
                    return true;
                }
                return ReadPageChunk(header, stream, withPaper);
            },
            true);
        if (haveMargins)
            FPaper->SetMarginsFromRect(margins);
        CheckPaper(*FPaper);
    } catch (...) {
        while (Count() > oldCount)
            GetItem(Count() - 1)->Free();
        RestorePaperState(saved);
        // Undoing the read can report changes; the modified flag is cleared again if it was clear
        // before, so a failed read does not leave the project marked modified.
        if (project && !modified)
            project->ClearModified();
        throw;
    }
    if (withPaper)
        RecalcDecorations();
}

// TSheetfoldProject

void TSheetfoldProject::InvalidateRect(const RECT& r)
{
    if (FView)
        FView->InvalidateLogicalRect(r);
}

void TSheetfoldProject::CompositionChanged(TLayerComposition*, TLayerElement* element)
{
    // Changes of a composition as a whole do not mark the project modified; element changes do.
    if (!element)
        return;
    SetModified();
    if (!FView)
        return;
    TLayerSelection* selection = FView->GetSelection();
    TSheetfoldFormHooks* form = GetForm();
    if (selection && !selection->IsEmpty() && form)
        form->UpdateProperties(selection);
}

TSheetfoldFormHooks* TSheetfoldProject::GetForm() const
{
    // The view's form, when present, takes precedence over the one set on the project.
    if (FView && FView->GetForm())
        return FView->GetForm();
    return FForm;
}

int TSheetfoldProject::GetCurrentPageIndex()
{
    // The stored index is clamped into the page range, e.g. 5 with three pages becomes 2; with no
    // pages it becomes -1, which GetCurrentPage reports as an error.
    if (FCurrentPageIndex >= Count())
        FCurrentPageIndex = Count() - 1;
    if (FCurrentPageIndex < 0 && Count() > 0)
        FCurrentPageIndex = 0;
    return FCurrentPageIndex;
}

TSheetfoldPage* TSheetfoldProject::GetCurrentPage()
{
    int index = GetCurrentPageIndex();
    if (index < 0)
        throw EListError("The project has no pages");
    return GetPage(index);
}

TSheetfoldPage* TSheetfoldProject::GetPage(int index) const
{
    return static_cast<TSheetfoldPage*>(GetItem(index));
}

void TSheetfoldProject::WriteProject(TXDataStream& stream)
{
    {
        // The image elements' embed switch is process-wide: it goes back as it was after the write.
        const bool embedBefore = SetLayerImageEmbedData(!FMINS);
        TScopeExit embed([embedBefore] { SetLayerImageEmbedData(embedBefore); });
        stream.WriteBoolean("MINS", FMINS);
        for (int i = 0; i < Count(); ++i) {
            stream.BeginGroup("PAGE");
            GetPage(i)->WritePage(stream);
            stream.EndGroup("PAGE");
        }
    }
    // The flag is cleared only after the scope above has restored the embed switch, and only when
    // the writing did not raise.
    ClearModified();
}

void TSheetfoldProject::ReadProject(TXDataStream& stream)
{
    // Pages are read into a separate project so that a failure leaves this one's pages in place;
    // the fresh project and any page read into it are freed with fresh.
    TProjectPtr fresh(New<TSheetfoldProject>());
    fresh->SetForm(GetForm());
    fresh->FLoading = true;
    fresh->FMINS = FMINS;
    {
        // Pictures are read as the storage variant read so far says; the switch is process-wide
        // and goes back as it was after the read.
        const bool linkedBefore = SetLayerImageReadLinked(fresh->FMINS);
        TScopeExit linked([linkedBefore] { SetLayerImageReadLinked(linkedBefore); });
        TProgressScope progress(GetForm(), static_cast<int>(std::min<int64_t>(stream.GetSize(), INT_MAX)),
                                SheetfoldLoadingCaption, false);
        stream.ReadGroupBody(
            [&](const TChunkHeader& header) {
                if (IsChunk(header, "MINS")) {
                    fresh->FMINS = stream.ReadBoolean();
                    // The switch is changed as soon as the chunk is read, so pictures on the pages
                    // that follow are read the new way.
                    SetLayerImageReadLinked(fresh->FMINS);
                    return true;
                }
                if (!IsGroupBegin(header, "PAGE"))
                    return false;
                New<TSheetfoldPage>(fresh.get())->ReadPage(stream);
                return true;
            },
            true);
    }
    FMINS = fresh->FMINS;
    // SetOwner takes each page out of fresh's list, so Count falls and the pages arrive here in
    // their stored order.
    while (fresh->Count() > 0)
        fresh->GetPage(0)->SetOwner(this);
    ClearModified();
}

void TSheetfoldProject::LoadFromStream(TStream* stream)
{
    TXDataStream data(stream);
    TChunkHeader header;
    data.ReadChunkHeader(header);
    // A stream that does not begin with an SFPJ group is rejected before anything is read.
    if (!IsGroupBegin(header, "SFPJ"))
        throw EReadError("The stream holds no Sheetfold project");
    TProjectPtr fresh(New<TSheetfoldProject>());
    fresh->SetForm(GetForm());
    fresh->ReadProject(data);
    // The current pages are freed only once the whole project has been read.
    Clear();
    FMINS = fresh->FMINS;
    while (fresh->Count() > 0)
        fresh->GetPage(0)->SetOwner(this);
    FCurrentPageIndex = 0;
    ClearModified();
}

void TSheetfoldProject::SaveToStream(TStream* stream)
{
    TXDataStream data(stream);
    // WriteProject clears the modified flag; if writing raises, the rollback puts back the flag as
    // it was before the save.
    TRollback keepModified([this, modified = FModified] { FModified = modified; });
    data.BeginGroup("SFPJ");
    WriteProject(data);
    data.EndGroup("SFPJ");
    keepModified.Commit();
}

void TSheetfoldProject::LoadFromFile(const std::string& fileName)
{
    // Writes are denied to others while the file is read.
    std::unique_ptr<TFileStream, TObjectFree> file(New<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite));
    std::unique_ptr<TBufferedStream, TObjectFree> buffered(New<TBufferedStream>(file.get()));
    LoadFromStream(buffered.get());
    FFileName = fileName;
}

namespace {

// A new, empty file of a name of its own in the folder, which the project is written into before
// it takes the target's place. A folder that cannot be written is told as such, with the
// system's reason: the file that could not be made there is no concern of the user's.
std::string CreateTemporaryFile(const std::string& folder)
{
    const std::string where = folder.empty() ? "." : folder;
    // The start comes from the tick count; later values run through 1 to 0xFFFF and wrap, e.g.
    // 0xFFFF % 0xFFFF + 1 gives 1.
    UINT unique = static_cast<UINT>(GetTickCount() & 0xFFFF);
    for (int attempt = 0; attempt < 0x10000; ++attempt, unique = unique % 0xFFFF + 1) {
        char name[MAX_PATH] = {};
        if (GetTempFileNameA(where.c_str(), "sfp", unique, name) == 0)
            break;
        // CREATE_NEW fails when the name is already taken, and only that failure moves on to the
        // next number; any other error ends the search and is reported.
        HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return name;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw EFCreateError("The folder \"" + where + "\" cannot be written. " + SysErrorMessage(GetLastError()));
}

}  // namespace

void TSheetfoldProject::SaveToFile(const std::string& fileName)
{
    const std::string temp = CreateTemporaryFile(ExtractFilePath(ExpandFileName(fileName)));
    // The rollback's action puts back the modified flag and deletes the temporary file; it is
    // committed only after the file has taken the target's place.
    TRollback abandon([&, modified = FModified] {
        FModified = modified;
        DeleteFileA(temp.c_str());
    });
    {
        // The temporary file is new and empty, so it is opened as it is: truncating a file
        // makes ext4 push all of its data to the disk when it is closed.
        std::unique_ptr<TFileStream, TObjectFree> file(New<TFileStream>(temp, fmOpenWrite | fmShareExclusive));
        std::unique_ptr<TBufferedStream, TObjectFree> buffered(New<TBufferedStream>(file.get()));
        SaveToStream(buffered.get());
        // The buffer is flushed explicitly, inside the scope, so the data is in the file before it
        // is closed and moved.
        buffered->Flush();
    }
    // The move replaces an existing target, and MOVEFILE_WRITE_THROUGH makes it return only once
    // the move is on the disk.
    if (!MoveFileExA(temp.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw EFCreateError("Cannot replace \"" + fileName + "\". " + SysErrorMessage(GetLastError()));
    abandon.Commit();
    // The file name changes only after a successful save.
    FFileName = fileName;
}

std::string WritePagePayload(const std::vector<TLayerElement*>& elements)
{
    std::unique_ptr<TStringStream, TObjectFree> stream(New<TStringStream>());
    TXDataStream data(stream.get());
    data.BeginGroup("PAGE");
    for (TLayerElement* element : elements)
        WriteLayerElement(data, element);
    data.EndGroup("PAGE");
    // The payload holds only the listed elements, in the given order, with no paper chunks.
    return stream->GetDataString();
}

void ReadPagePayload(TSheetfoldPage* page, const std::string& payload)
{
    std::unique_ptr<TStringStream, TObjectFree> stream(New<TStringStream>(payload));
    TXDataStream data(stream.get());
    TChunkHeader header;
    data.ReadChunkHeader(header);
    if (!IsGroupBegin(header, "PAGE"))
        throw EReadError("The clipboard holds no Sheetfold page");
    // Reading without paper skips any page chunks and refuses lost pictures; when it fails,
    // ReadPage frees the elements it had added.
    page->ReadPage(data, false);
}
