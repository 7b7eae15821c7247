/*
 * Implements the main window's document logic apart from its widgets: the project, its view and
 * the selection; opening and saving with error reports; the clipboard; inserting and rasterizing
 * elements; the selection's properties as text for the panels; and settings through XRegistry.
 * Layer lengths are in hundredths of a millimetre, and FInches only chooses how they are shown and
 * read. Each error box goes through one handler that can be replaced, and the message box is the
 * default. The save dialog and progress hooks raise AbstractError here and must be supplied by a
 * derived form. When the view is removed, the view, project and selection pointers are cleared
 * together, and most methods check for that.
 */
#include "app/SheetfoldModel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "app/Rasterize.h"
#include "app/SfLanguage1.h"
#include "app/XRegistry.h"
#include "document/LayerImage.h"
#include "document/SheetfoldProject.h"
#include "document/SheetfoldView.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/Exceptions.h"
#include "platform/ScopeGuards.h"
#include "platform/Streams.h"

SF_IMPLEMENT_COMPONENT(TCustomSheetfoldForm, TForm)

namespace {

const char* const ProductName = "Sheetfold";
const char* const UntitledName = "Untitled";

constexpr int HundredthsMmPerInch = 2540;
constexpr int HundredthsMmPerMm = 100;
// 1000 hundredths of a millimetre is 10 mm, both the default insert point and the step from the
// selected element. New shapes are 40 by 20 mm.
constexpr int InsertOffset = 1000;
constexpr int NewShapeWidth = 4000;
constexpr int NewShapeHeight = 2000;
// Below the element, centred on it and as wide as it.
constexpr TLayerAlignFlags CaptionAlign = laFitWidth | laCenterHorz | laBelow;
constexpr TLayerAlignFlags FitToPageFlags = laFitWidth | laFitHeight;

// Text formats of a text element's alignment: word break plus nothing, right or centre.
constexpr uint16_t TextFormatLeft = DT_WORDBREAK;
constexpr uint16_t TextFormatRight = DT_WORDBREAK | DT_RIGHT;
constexpr uint16_t TextFormatCenter = DT_WORDBREAK | DT_CENTER;

// A local static, so the handler exists on first use; an empty handler means the message box is
// used.
TErrorMessageHandler& ErrorMessageHandler()
{
    static TErrorMessageHandler handler;
    return handler;
}

// True when the file begins with the group of a project. A file too short to hold a chunk header
// is no project; a file that cannot be opened raises.
bool IsProjectFile(const std::string& fileName)
{
    // Others may read the file but not write it while the header is checked.
    std::unique_ptr<TFileStream, TObjectFree> file(New<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite));
    TXDataStream data(file.get());
    TChunkHeader header;
    try {
        // Only a read error, a file too short for a header, means no project; any other exception
        // leaves the function.
        data.ReadChunkHeader(header);
    } catch (const EReadError&) {
        return false;
    }
    return IsGroupBegin(header, "SFPJ");
}

// An image's caption when it is a text element, else nullptr.
TLayerText* CaptionText(TLayerImage* image)
{
    TLayerElement* caption = image ? image->GetCaption() : nullptr;
    return Is<TLayerText>(caption) ? static_cast<TLayerText*>(caption) : nullptr;
}

// The format string followed by the values, one a line: what is shown when a language file's
// text does not fit the values it is given.
std::string FallbackText(const std::string& fmt, std::initializer_list<TFormatArg> args)
{
    // Nothing is formatted: "%d of %s" with 3 and "x" becomes "%d of %s", then "3" and then "x",
    // each on its own line.
    std::string text = fmt;
    for (const TFormatArg& arg : args) {
        text += "\n";
        switch (arg.GetKind()) {
        case TFormatArg::TKind::Integer: text += std::to_string(arg.GetInteger()); break;
        case TFormatArg::TKind::Float: text += FloatToStr(arg.GetFloat()); break;
        case TFormatArg::TKind::String: text += arg.GetString(); break;
        // Pointers are shown as 8 hex digits.
        case TFormatArg::TKind::Pointer: text += UIntToHex(static_cast<uint64_t>(arg.GetInteger()), 8); break;
        }
    }
    return text;
}

int ReadLeft(const TLayerElement* e) { return e->GetLeft(); }
int ReadTop(const TLayerElement* e) { return e->GetTop(); }
int ReadWidth(const TLayerElement* e) { return e->GetWidth(); }
int ReadHeight(const TLayerElement* e) { return e->GetHeight(); }
void ApplyLeft(TLayerElement* e, int v) { e->SetLeft(v); }
void ApplyTop(TLayerElement* e, int v) { e->SetTop(v); }
void ApplyWidth(TLayerElement* e, int v) { e->SetWidth(v); }
void ApplyHeight(TLayerElement* e, int v) { e->SetHeight(v); }

} // namespace

UINT CF_Sheetfold()
{
    // Registered once, on the first call. The system gives the same number for the same name in
    // every program, which lets the elements pass between instances.
    static const UINT format = RegisterClipboardFormatA("CF_Sheetfold");
    return format;
}

TErrorMessageHandler SetErrorMessageHandler(TErrorMessageHandler handler)
{
    // Returns the handler it replaces, so the caller can put it back.
    return std::exchange(ErrorMessageHandler(), std::move(handler));
}

namespace {

// A language file's format string with the arguments put in.
std::string FormatLanguageText(const std::string& fmt, std::initializer_list<TFormatArg> args)
{
    try {
        // A language text whose format does not match the arguments raises a conversion error and
        // falls back to the plain listing.
        return Format(fmt, std::vector<TFormatArg>(args));
    } catch (const EConvertError&) {
        return FallbackText(fmt, args);
    }
}

// The language file's text of the numbered error with the arguments put in.
std::string ErrorMessageText(int number, std::initializer_list<TFormatArg> args)
{
    // The text is looked up in the ErrorMessages section, with "Unexpected Error" when the number
    // has none.
    return FormatLanguageText(TSfLanguage::Instance()->GetString(number, "Unexpected Error", "ErrorMessages"), args);
}

// Why a picture file that is there could not be read: a lack of memory in words of its own (the
// picture itself is sound), any other code as the numbered loading error.
std::string PictureErrorText(const std::string& fileName, int32_t code)
{
    if (code == IL_ERROR_NO_MEMORY)
        return FormatLanguageText(ConstText(28, "There is not enough memory to load the file \"%s\"."), {fileName});
    return ErrorMessageText(3, {fileName, static_cast<int>(code)});
}

// The most lines a report of unread pictures lists: its box fits a small screen whatever the
// number of pictures.
constexpr size_t MaxReportLines = 15;

// Adds the line lineOf gives each image of the page (none for an empty one), unless an earlier
// image gave the same line.
template <class TLineOf>
void AddImageLines(const TSheetfoldPage& page, std::vector<std::string>& lines, TLineOf lineOf)
{
    // Lines keep the order in which they first appear; each new one is checked against all lines
    // so far, across calls too.
    for (int i = 0; i < page.Count(); ++i) {
        auto* image = Is<TLayerImage>(page.GetItem(i)) ? static_cast<TLayerImage*>(page.GetItem(i)) : nullptr;
        if (!image)
            continue;
        std::string line = lineOf(*image);
        if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(std::move(line));
    }
}

// Adds the line of each image of the page whose linked picture could not be read: "not found" for
// a missing file, the loading error for one that is there. Hidden images count only when asked for.
void AddUnreadPictureLines(const TSheetfoldPage& page, bool visibleOnly, std::vector<std::string>& lines)
{
    AddImageLines(page, lines, [visibleOnly](const TLayerImage& image) {
        // Only images whose source could not be read give a line, and hidden ones count only when
        // visibleOnly is false.
        if (!image.IsSourceMissing() || (visibleOnly && !image.GetVisible()))
            return std::string();
        const std::string& file = image.GetSourceFile();
        // A file that exists gets its loading error; one that does not gets error 1, naming the
        // file.
        return FileExists(file) ? PictureErrorText(file, image.GetLoadResult()) : ErrorMessageText(1, {file});
    });
}

// The lines of the images whose files a save by name alone found holding other pictures, each
// file named once: their pixels went into the project, their paths did not.
std::string UnlinkedPicturesText(const TSheetfoldProject& project)
{
    // The lines name the file, so two images linked to the same file give one line across all
    // pages.
    std::vector<std::string> lines;
    for (int p = 0; p < project.Count(); ++p) {
        AddImageLines(*project.GetPage(p), lines, [](const TLayerImage& image) {
            if (!image.IsSourceOther())
                return std::string();
            return FormatLanguageText(
                ConstText(34, "The file \"%s\" now holds another picture, so the picture linked to it was saved "
                              "with its pixels and without the link."),
                {image.GetSourceFile()});
        });
    }
    return BoundedLines(std::move(lines));
}

int ShowErrorText(const std::string& text)
{
    // With a handler set, its result is returned and no box is shown.
    if (const TErrorMessageHandler& handler = ErrorMessageHandler())
        return handler(text);
    // Owned by the program's active window, which is the foreground one while the program is in
    // front; a window of another program would be disabled by the box.
    return MessageDlg(text, ProductName, MB_ICONERROR);
}

// Posted to the main window when pictures of a project opened before it was shown could not be
// read: the report waits until the window is there to own it.
constexpr UINT WM_SF_REPORTPICTURES = WM_APP + 0x51;

} // namespace

int ShowErrorMessage(int number, std::initializer_list<TFormatArg> args)
{
    return ShowErrorText(ErrorMessageText(number, args));
}

std::string FileTitle(const std::string& path)
{
    // "dir\plan.sfp" gives "plan".
    return ChangeFileExt(ExtractFileName(path), "");
}

// {10, 5, 2, 8} gives {2, 5, 10, 8}: each pair is swapped only when reversed.
RECT NormalizeRect(const RECT& r)
{
    RECT result = r;
    if (result.left > result.right)
        std::swap(result.left, result.right);
    if (result.top > result.bottom)
        std::swap(result.top, result.bottom);
    return result;
}

// ---- Construction ----

TCustomSheetfoldForm::TCustomSheetfoldForm(TComponent* owner) : TForm(owner), FPrintHelper(New<TPrintHelper>())
{
    FProject = New<TSheetfoldProject>();
    FView = New<TSheetfoldView>(this);
    // The view draws this project and reports back to this form.
    FView->SetProject(FProject);
    FView->SetForm(this);
    FInches = false;
    FDefaultFont.reset(New<TFont>());
    FDefaultFont->SetName("Arial");
    FDefaultFont->SetSize(12);
    FDefaultFont->SetColor(0);
}

TCustomSheetfoldForm::~TCustomSheetfoldForm() = default;

void TCustomSheetfoldForm::Notification(TComponent* component, TOperation operation)
{
    TForm::Notification(component, operation);
    // The view's removal clears the project and selection pointers as well, so nothing reaches
    // them through a view that is gone.
    if (operation == TOperation::opRemove && component == FView) {
        FView = nullptr;
        FProject = nullptr;
        FSelection = nullptr;
    }
}

// ---- Hooks ----

bool TCustomSheetfoldForm::ExecuteSaveDialog()
{
    // This hook and the progress hooks below have no base behaviour; a form that is made must
    // supply them.
    AbstractError();
}

void TCustomSheetfoldForm::BeginProgress(int, const std::string&, bool)
{
    AbstractError();
}

void TCustomSheetfoldForm::SetProgress(int)
{
    AbstractError();
}

void TCustomSheetfoldForm::EndProgress()
{
    AbstractError();
}

bool TCustomSheetfoldForm::ProgressAborted()
{
    AbstractError();
}

bool TCustomSheetfoldForm::CanCloseProject()
{
    if (!FProject || !FProject->GetModified())
        return true;
    // An untitled project holding only one empty page is let go without asking, even though it is
    // marked modified.
    if (FProject->GetFileName() == UntitledName && FProject->Count() == 1 && FProject->GetPage(0)->Count() == 0)
        return true;
    // Yes closes only if the save succeeded; Cancel and the close box keep the project.
    switch (MessageBox(ConstText(1, "The project was modified. Save project?"), MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: return Save();
    case IDNO: return true;
    default: return false;
    }
}

void TCustomSheetfoldForm::PagesChanged()
{
    // Scroll positions are updated only once the view has a window.
    if (FView && FView->HandleAllocated())
        FView->UpdateScrollPos();
}

void TCustomSheetfoldForm::SelectionItemChanged(TObject* selection)
{
    FSelection = selection;
}

void TCustomSheetfoldForm::UpdateProperties(TObject*)
{
}

void TCustomSheetfoldForm::ViewResized()
{
}

void TCustomSheetfoldForm::ShowContextMenu(int, int)
{
}

void TCustomSheetfoldForm::ViewKeyDown(WORD, TShiftState)
{
}

void TCustomSheetfoldForm::SetInsertPoint(const POINT& p)
{
    // Valid for the next GetInsertPoint only, which clears the flag.
    FInsertPoint = p;
    FInsertPointValid = true;
}

void TCustomSheetfoldForm::InsertImageFile(const std::string& fileName)
{
    if (!HasPages())
        return;
    // Noted before the image is created on the page, so a failed load can bring back the
    // unmodified state.
    const bool modified = FProject->GetModified();
    // The image is freed by TOwned if anything raises before it is released.
    TOwned<TLayerImage> image(New<TLayerImage>(GetCurrentPage()));
    // A metafile that cannot be read raises where a picture reports a code: both are told the
    // same way.
    bool unreadable = false;
    try {
        image->LoadFromFile(fileName);
    } catch (const Exception&) {
        unreadable = true;
    }
    if (unreadable || image->IsEmpty()) {
        // A metafile that raised is reported as a format error.
        const int32_t code = unreadable ? IL_ERROR_FILE_FORMAT : image->GetLoadResult();
        // The failed element is freed before any box is shown.
        image.reset();
        // The element that was tried has gone again: the project is as it was.
        if (!modified)
            FProject->ClearModified();
        // A missing file is told first, whatever the code says.
        if (!FileExists(fileName)) {
            ShowErrorMessage(1, {fileName});
        } else if (code == IL_ERROR_LZW_LOCKED) {
            ShowErrorMessage(2, {fileName});
        } else if (code == IL_ERROR_NO_MEMORY) {
            // The format is fine: the box that said so is all there is to tell.
            ShowErrorText(PictureErrorText(fileName, code));
            // Raises the silent abort after the memory box, so the format exception below is not
            // reached and nothing more is shown.
            Abort();
        } else {
            ShowErrorMessage(3, {fileName, static_cast<int>(code)});
        }
        // Raised after the box so the caller knows nothing was inserted.
        throw EInvalidGraphic(ConstText(15, "This is an unsupported image file format."));
    }
    // The page owns the image from here on; it goes to the insert point.
    FinishNewImage(image.release(), ExtractFileName(fileName), true);
}

// ---- Dialog seams ----

int TCustomSheetfoldForm::MessageBox(const std::string& text, UINT flags, const std::string& caption)
{
    // The box is owned by the form's window once that exists, and has no owner before then.
    HWND owner = HandleAllocated() ? GetHandle() : nullptr;
    return MessageDlg(text, caption, flags, owner);
}

bool TCustomSheetfoldForm::ExecuteRasterizeDialog(int& resolution, int maxResolution)
{
    // The dialog is freed on every way out.
    std::unique_ptr<TRasterizeForm, TObjectFree> dialog(New<TRasterizeForm>(this));
    dialog->SetResolution(resolution);
    dialog->SetMaxResolution(maxResolution);
    // Only OK writes the resolution back; otherwise the caller's value stays as it was.
    if (dialog->ShowModal() != mrOk)
        return false;
    resolution = dialog->GetResolution();
    return true;
}

// ---- Child controls ----

TLayerSelection* TCustomSheetfoldForm::GetSelectionList() const
{
    return FView ? FView->GetSelection() : nullptr;
}

TLayerElement* TCustomSheetfoldForm::GetFirstSelected() const
{
    TLayerSelection* selection = GetSelectionList();
    return selection ? selection->First() : nullptr;
}

TSheetfoldPage* TCustomSheetfoldForm::GetCurrentPage() const
{
    // Null when there is no project or it has no pages.
    return HasPages() ? FProject->GetCurrentPage() : nullptr;
}

bool TCustomSheetfoldForm::HasPages() const
{
    return FProject && FProject->Count() > 0;
}

void TCustomSheetfoldForm::EnsurePage()
{
    if (HasPages())
        return;
    // The new page becomes page 0 and is shown.
    New<TSheetfoldPage>(FProject);
    FProject->SetCurrentPageIndex(0);
}

void TCustomSheetfoldForm::UpdateCaption()
{
    SetCaption(FileTitle(FProject->GetFileName()) + " - " + ProductName);
}

void TCustomSheetfoldForm::ShowPage(int index)
{
    // Cleared first, so no element of the page being left stays selected.
    if (TLayerSelection* selection = GetSelectionList())
        selection->Clear();
    FProject->SetCurrentPageIndex(index);
    // Repainted only once the view has a window.
    if (FView && FView->HandleAllocated())
        FView->Invalidate();
    PagesChanged();
}

template <class T>
T* TCustomSheetfoldForm::SingleSelected() const
{
    // Returns non-null only when exactly one element is selected and it is a T.
    TLayerSelection* selection = GetSelectionList();
    if (!selection || selection->Count() != 1)
        return nullptr;
    TLayerElement* element = selection->First();
    return Is<T>(element) ? static_cast<T*>(element) : nullptr;
}

void TCustomSheetfoldForm::FinishNewImage(TLayerImage* image, const std::string& name, bool atInsertPoint)
{
    image->SetName(name);
    image->SetClipEnabled(true);
    if (atInsertPoint) {
        POINT p = GetInsertPoint();
        image->SetBounds(p.x, p.y, image->GetWidth(), image->GetHeight());
    }
    // The image's caption: a hidden, disabled, self-sizing text with the image's name. It is
    // attached below the image, as wide as it and centred, with format 0.
    TLayerText* caption = New<TLayerText>(image->GetOwner());
    caption->SetFont(FDefaultFont.get());
    caption->SetEnabled(false);
    caption->SetVisible(false);
    caption->SetAutoSize(true);
    caption->SetText(image->GetName());
    caption->SetAttachedTo(image);
    caption->SetFormat(0);
    caption->SetAlign(CaptionAlign);
    TLayerSelection* selection = GetSelectionList();
    // The new image becomes the only selected element.
    selection->Clear();
    selection->Add(image);
}

// ---- Document operations ----

void TCustomSheetfoldForm::NewProject()
{
    if (!CanCloseProject())
        return;
    // The selection is emptied before the project frees its elements.
    GetSelectionList()->Clear();
    FProject->Clear();
    New<TSheetfoldPage>(FProject);
    FProject->SetFileName(UntitledName);
    // Cleared after the first page exists, so a new project starts unmodified.
    FProject->ClearModified();
    FProject->SetCurrentPageIndex(0);
    UpdateCaption();
    if (FView && FView->HandleAllocated())
        FView->Invalidate();
    PagesChanged();
}

void TCustomSheetfoldForm::OpenFile(const std::string& fileName)
{
    // Whatever becomes of the file, the window keeps a page to work on, and a project that was
    // to be replaced is shown anew (its selection is gone either way) before a failure is
    // reported. Showing it may raise as well, which is why the failure is held and raised after.
    bool replacing = false;
    std::exception_ptr failure;
    try {
        // ReadFile sets replacing before it loads, so the flag is right even when loading raises.
        ReadFile(fileName, replacing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs even after a failure, so the window always has a page.
    EnsurePage();
    if (replacing) {
        if (FView && FView->HandleAllocated())
            FView->Invalidate();
        PagesChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
    UpdateCaption();
    // Pictures are reported only when a project was opened, not when a single picture was
    // inserted.
    if (replacing)
        ReportUnreadPictures();
}

std::string BoundedLines(std::vector<std::string> lines)
{
    // With 20 lines, the first 14 are kept and rest is 20 - 14 = 6, giving "and 6 more"; the
    // result is 15 lines.
    if (lines.size() > MaxReportLines) {
        const size_t rest = lines.size() - (MaxReportLines - 1);
        lines.resize(MaxReportLines - 1);
        // Key 23 is not among the keys every language file shares, so English is its default.
        lines.push_back(FormatLanguageText(ConstText(23, "and %d more"), {TFormatArg(static_cast<int>(rest))}));
    }
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string MissingPicturesText(const TSheetfoldPage& page)
{
    std::vector<std::string> lines;
    // Only visible images count for a single page.
    AddUnreadPictureLines(page, true, lines);
    return BoundedLines(std::move(lines));
}

std::string TCustomSheetfoldForm::UnreadPicturesText() const
{
    std::vector<std::string> lines;
    // Hidden images count here, and each file is named once across all pages.
    for (int p = 0; p < FProject->Count(); ++p)
        AddUnreadPictureLines(*FProject->GetPage(p), false, lines);
    return BoundedLines(std::move(lines));
}

void TCustomSheetfoldForm::ReportUnreadPictures()
{
    // One box for the whole project, each file named once: a missing folder of pictures must not
    // take a box per picture.
    FUnreadPictures = UnreadPicturesText();
    if (FUnreadPictures.empty())
        return;
    // A visible window shows the box now. The exchange empties the text, so it is shown once.
    if (HandleAllocated() && IsWindowVisible(GetHandle())) {
        ShowErrorText(std::exchange(FUnreadPictures, std::string()));
        return;
    }
    // Opened from the command line while the window is being made: told once it is on the screen.
    PostMessageA(GetHandle(), WM_SF_REPORTPICTURES, 0, 0);
}

void TCustomSheetfoldForm::Dispatch(TMessage& message)
{
    // Handled here and not passed on; any other message goes to the base class.
    if (message.Msg == WM_SF_REPORTPICTURES) {
        // The text may already have been shown by a later report, so an empty text shows nothing.
        if (!FUnreadPictures.empty())
            ShowErrorText(std::exchange(FUnreadPictures, std::string()));
        message.Result = 0;
        return;
    }
    TForm::Dispatch(message);
}

void TCustomSheetfoldForm::ReadFile(const std::string& fileName, bool& replacing)
{
    {
        // Held only while a project is read; the picture branch below runs after it ends.
        TFlagScope updating(FUpdating);
        if (IsProjectFile(fileName)) {
            // When the user keeps the current project, nothing is read and replacing stays false.
            if (!CanCloseProject())
                return;
            replacing = true;
            GetSelectionList()->Clear();
            // The project reads into a copy of its own and takes the pages only when the whole
            // file was read: a damaged file leaves the open project as it was.
            LoadProjectFile(fileName);
            // A newly opened project always opens on its first page.
            FProject->SetCurrentPageIndex(0);
            return;
        }
    }
    // The caller may have cleared the project for the file: the picture needs a page.
    EnsurePage();
    InsertImageFile(fileName);
    // Reached only when the picture was inserted, since a failed insert raises. The hint is shown
    // at most FImageHintCount times.
    if (FImageHintCount > 0) {
        MessageBox(ConstText(21, "To add an image to the page use the Insert/Image item from the menu or "
                                 "the \"Insert image from file\" button from the toolbar."),
                   MB_ICONINFORMATION);
        --FImageHintCount;
    }
}

void TCustomSheetfoldForm::LoadProjectFile(const std::string& fileName)
{
    // What the reader found wrong ("Corrupt chunk ...") does not know the file it was read from.
    try {
        // The silent abort passes through unchanged; any other failure is raised again with the
        // file's name.
        FProject->LoadFromFile(fileName);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        throw EReadError(FormatLanguageText(ConstText(32, "The project \"%s\" could not be opened: %s"),
                                            {fileName, e.GetMessage()}));
    }
}

bool TCustomSheetfoldForm::Save()
{
    // After an OK from the save dialog, the name is read back from the project, so the dialog must
    // have set it.
    if (FProject->GetFileName() == UntitledName && !ExecuteSaveDialog())
        return false;
    SaveProject(FProject->GetFileName());
    return true;
}

void TCustomSheetfoldForm::SaveProject(const std::string& fileName)
{
    if (Application)
        Application->ProcessMessages();
    {
        // The busy cursor ends with this block, before any warning box.
        TBusyCursor busy;
        try {
            FProject->SaveToFile(fileName);
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& e) {
            // The silent abort passes through; any other failure is raised again with the target
            // name.
            throw EWriteError(FormatLanguageText(ConstText(33, "The project could not be saved as \"%s\": %s"),
                                                 {fileName, e.GetMessage()}));
        }
    }
    UpdateCaption();
    // No link is dropped unsaid.
    const std::string unlinked = FProject->GetMINS() ? UnlinkedPicturesText(*FProject) : std::string();
    if (!unlinked.empty())
        MessageBox(unlinked, MB_OK | MB_ICONWARNING);
}

TLayerText* TCustomSheetfoldForm::InsertText(const std::string& text)
{
    if (!HasPages())
        return nullptr;
    TLayerText* element = New<TLayerText>(GetCurrentPage());
    element->SetName("Text");
    element->SetFont(FDefaultFont.get());
    POINT p = GetInsertPoint();
    // The text keeps its own size and only moves to the insert point.
    element->SetBounds(p.x, p.y, element->GetWidth(), element->GetHeight());
    element->SetText(text);
    TLayerSelection* selection = GetSelectionList();
    selection->Clear();
    selection->Add(element);
    return element;
}

TLayerEllipse* TCustomSheetfoldForm::InsertEllipse()
{
    if (!HasPages())
        return nullptr;
    TLayerEllipse* element = New<TLayerEllipse>(GetCurrentPage());
    element->SetName("Ellipse");
    // A clear pen means the ellipse has no outline.
    element->GetPen()->SetStyle(TPenStyle::psClear);
    element->SetColor(FShapeColor);
    POINT p = GetInsertPoint();
    element->SetBounds(p.x, p.y, NewShapeWidth, NewShapeHeight);
    TLayerSelection* selection = GetSelectionList();
    selection->Clear();
    selection->Add(element);
    return element;
}

TLayerRect* TCustomSheetfoldForm::InsertRect()
{
    if (!HasPages())
        return nullptr;
    TLayerRect* element = New<TLayerRect>(GetCurrentPage());
    element->SetName("Rect");
    element->SetColor(FShapeColor);
    POINT p = GetInsertPoint();
    element->SetBounds(p.x, p.y, NewShapeWidth, NewShapeHeight);
    TLayerSelection* selection = GetSelectionList();
    selection->Clear();
    selection->Add(element);
    return element;
}

void TCustomSheetfoldForm::DeleteSelection()
{
    TLayerSelection* selection = GetSelectionList();
    // Freeing one element may take its captions out of the selection as well.
    while (!selection->IsEmpty()) {
        TLayerElement* element = selection->GetItem(selection->Count() - 1);
        selection->Remove(element);
        element->Free();
    }
    TSheetfoldPage* page = GetCurrentPage();
    // Afterwards the page's first element is selected if it is enabled, so a disabled caption is
    // not.
    if (page && page->Count() > 0 && page->GetItem(0)->GetEnabled())
        selection->Add(page->GetItem(0));
}

void TCustomSheetfoldForm::CopyToClipboard()
{
    TLayerSelection* selection = GetSelectionList();
    if (selection->IsEmpty())
        return;
    std::vector<TLayerElement*> elements;
    const TLayerText* lastText = nullptr;
    for (TLayerElement* element : selection->Snapshot()) {
        // Elements without a tag are left out of the copy.
        if (LayerElementTag(element).empty())
            continue;
        elements.push_back(element);
        // The last text in selection order also goes on the clipboard as plain text.
        if (Is<TLayerText>(element))
            lastText = static_cast<const TLayerText*>(element);
    }
    std::string payload;
    {
        // A picture whose file was not yet found to hold it has the file read in full.
        TBusyCursor busy;
        // The payload is built before the clipboard is opened, so the clipboard is not held while
        // picture files are read.
        payload = WritePagePayload(elements);
    }
    // The clipboard is closed when the scope ends, even if writing raises.
    TOpenScope open(Clipboard());
    Clipboard()->Clear();
    Clipboard()->SetBuffer(CF_Sheetfold(), payload.data(), payload.size());
    if (lastText)
        Clipboard()->SetAsText(lastText->GetText());
}

void TCustomSheetfoldForm::Cut()
{
    // Copies before deleting, so a failed copy deletes nothing.
    CopyToClipboard();
    DeleteSelection();
}

void TCustomSheetfoldForm::PasteFromClipboard()
{
    if (!HasPages())
        return;
    std::string payload;
    {
        TOpenScope open(Clipboard());
        HANDLE data = Clipboard()->GetAsHandle(CF_Sheetfold());
        // No elements of this program's format on the clipboard means nothing is pasted and
        // nothing is told.
        if (!data)
            return;
        const void* bytes = GlobalLock(data);
        if (!bytes)
            throw EReadError("The Sheetfold elements on the clipboard cannot be read");
        payload.assign(static_cast<const char*>(bytes), GlobalSize(data));
        // Unlocked after the bytes are copied, while the clipboard is still open.
        GlobalUnlock(data);
    }
    try {
        ReadPagePayload(GetCurrentPage(), payload);
    } catch (const EUnreadablePicture& e) {
        // A picture that cannot be read gets its own message; any other failure is reported as
        // foreign or damaged data.
        throw EReadError(Format(ConstText(24, "The picture \"%s\" cannot be read, so nothing was pasted. Its file may "
                                              "be missing or damaged, or there may not be enough memory for it."),
                                {e.GetElementName()}));
    } catch (const Exception& e) {
        throw EReadError("The Sheetfold elements on the clipboard are damaged or come from another program: " +
                         e.GetMessage());
    }
}

void TCustomSheetfoldForm::PasteText()
{
    InsertText(Clipboard()->GetAsText());
}

void TCustomSheetfoldForm::PasteBitmap()
{
    if (!HasPages())
        return;
    TOwned<TLayerImage> image(New<TLayerImage>(GetCurrentPage()));
    image->PasteFromClipboard();
    // The empty image is freed by TOwned as the exception leaves.
    if (image->IsEmpty())
        throw EInvalidGraphic("The clipboard holds no picture that can be pasted");
    FinishNewImage(image.release(), "Image", true);
}

void TCustomSheetfoldForm::PasteMetafile()
{
    if (!HasPages())
        return;
    TOwned<TLayerImage> image(New<TLayerImage>(GetCurrentPage()));
    image->SetMetafileFromClipboard();
    if (image->IsEmpty())
        throw EInvalidGraphic("The clipboard holds no metafile that can be pasted");
    FinishNewImage(image.release(), "Image", true);
}

bool TCustomSheetfoldForm::CanPaste()
{
    // True for this program's elements, plain text or a picture the image library can take.
    return Clipboard()->HasFormat(CF_Sheetfold()) || Clipboard()->HasFormat(CF_TEXT) || IL_ClipboardReady();
}

void TCustomSheetfoldForm::AddPage()
{
    New<TSheetfoldPage>(FProject);
    FProject->SetModified();
    // The new page is added at the end and shown.
    ShowPage(FProject->Count() - 1);
}

void TCustomSheetfoldForm::DeletePage()
{
    FProject->SetModified();
    // The last remaining page is never deleted.
    if (FProject->Count() <= 1)
        return;
    const int index = FProject->GetCurrentPageIndex();
    TSheetfoldPage* page = FProject->GetPage(index);
    GetSelectionList()->Clear();
    page->Free();
    // The page before takes its place; after the first page the new first one does.
    ShowPage(index > 0 ? index - 1 : 0);
}

void TCustomSheetfoldForm::SetCurrentPage(int index)
{
    if (!HasPages())
        return;
    TSheetfoldPage* leaving = GetCurrentPage();
    // The page remembers its selected element for later: the first selected one's z-index, or else
    // the topmost element.
    if (TLayerElement* first = GetFirstSelected())
        leaving->SetSelectedIndex(first->GetZIndex());
    else if (leaving->Count() > 0)
        leaving->SetSelectedIndex(leaving->Count() - 1);
    // Out-of-range indices are clamped: 7 with 3 pages shows page 2.
    ShowPage(std::clamp(index, 0, FProject->Count() - 1));
}

void TCustomSheetfoldForm::SetUnits(bool inches)
{
    FInches = inches;
    // The panels are refreshed so lengths appear in the new unit.
    if (TLayerElement* first = GetFirstSelected())
        UpdateProperties(first);
}

POINT TCustomSheetfoldForm::GetInsertPoint()
{
    // An explicit point comes first, then 10 mm right of and below the first selected element,
    // then 10 mm from the corner. A coordinate at or beyond the paper's right or bottom edge wraps
    // to 0: x 21500 on paper 21000 wide becomes 0.
    POINT p{InsertOffset, InsertOffset};
    if (FInsertPointValid) {
        p = FInsertPoint;
    } else if (TLayerElement* first = GetFirstSelected()) {
        RECT r = first->GetBounds();
        p = POINT{r.left + InsertOffset, r.top + InsertOffset};
    }
    // The explicit point is used once.
    FInsertPointValid = false;
    if (TSheetfoldPage* page = GetCurrentPage()) {
        RECT paper = page->GetPaperRect();
        if (p.x >= paper.right)
            p.x = 0;
        if (p.y >= paper.bottom)
            p.y = 0;
    }
    return p;
}

TLayerImage* TCustomSheetfoldForm::Rasterize()
{
    if (TLayerImage* image = SingleSelected<TLayerImage>()) {
        // A bitmap needs no work. Kinds other than metafiles cannot be rasterized and give
        // nullptr.
        if (image->IsBitmap())
            return image;
        if (image->GetKind() != likMetafile)
            return nullptr;
        if (MessageBox(ConstText(18, "In order to carry out this operation, the vector image needs to be rasterized.  "
                                     "Rasterize now?"),
                       MB_YESNO | MB_ICONQUESTION, RasterizationCaption()) != IDYES)
            return nullptr;
        // The dialog starts from the image's current horizontal resolution.
        int resolution = image->GetResolution().x;
        // The cap is worked out for the extent the raster would cover, as given by the shown size,
        // the clip and the image size.
        const SIZE extent = ImageGeometry::RasterExtent(SIZE{image->GetWidth(), image->GetHeight()},
                                                        image->GetClipRect(),
                                                        SIZE{image->GetImageWidth(), image->GetImageHeight()});
        if (!ExecuteRasterizeDialog(resolution, MaxResolutionForExtent(extent)))
            return nullptr;
        TBusyCursor busy;
        image->RasterizeMetafile(resolution);
        return image;
    }
    TLayerText* text = SingleSelected<TLayerText>();
    if (!text)
        return nullptr;
    if (MessageBox(ConstText(19, "In order to carry out this operation, the text needs to be rasterized.  Please note "
                                 "that you won't be able to edit it afterwards.  Rasterize now?"),
                   MB_YESNO | MB_ICONQUESTION, RasterizationCaption()) != IDYES)
        return nullptr;
    // 0 makes the dialog show 100.
    int resolution = 0;
    if (!ExecuteRasterizeDialog(resolution, MaxResolutionForExtent(SIZE{text->GetWidth(), text->GetHeight()})))
        return nullptr;
    TBusyCursor busy;
    // The raster goes on the text's page. The text leaves the selection before it is freed, and
    // its name is read before that.
    TOwned<TLayerImage> owned(New<TLayerImage>(text->GetOwner()));
    owned->RasterizeText(text, resolution);
    GetSelectionList()->Remove(text);
    TLayerImage* image = owned.release();
    // false keeps the bounds RasterizeText gave the image.
    FinishNewImage(image, text->GetName(), false);
    text->Free();
    return image;
}

// ---- The selection's properties ----

bool TCustomSheetfoldForm::CommonAlign(uint16_t flags)
{
    TLayerSelection* selection = GetSelectionList();
    if (selection->IsEmpty())
        return false;
    // False on an empty selection; otherwise every element must carry every flag, so fit to page
    // needs both width and height.
    const std::vector<TLayerElement*> elements = selection->Snapshot();
    return std::all_of(elements.begin(), elements.end(),
                       [flags](TLayerElement* e) { return (e->GetAlign() & flags) == flags; });
}

void TCustomSheetfoldForm::SetAlignFlags(uint16_t flags, bool on)
{
    for (TLayerElement* element : GetSelectionList()->Snapshot()) {
        TLayerAlignFlags align = element->GetAlign();
        // The flags are added or removed one element at a time, leaving the element's other flags
        // alone.
        element->SetAlign(on ? (align | flags) : (align & ~flags));
    }
}

bool TCustomSheetfoldForm::GetHorzCenter()
{
    return CommonAlign(laCenterHorz);
}

void TCustomSheetfoldForm::SetHorzCenter(bool value)
{
    SetAlignFlags(laCenterHorz, value);
}

bool TCustomSheetfoldForm::GetVertCenter()
{
    return CommonAlign(laCenterVert);
}

void TCustomSheetfoldForm::SetVertCenter(bool value)
{
    SetAlignFlags(laCenterVert, value);
}

bool TCustomSheetfoldForm::GetFitToPage()
{
    return CommonAlign(FitToPageFlags);
}

void TCustomSheetfoldForm::SetFitToPage(bool value)
{
    SetAlignFlags(FitToPageFlags, value);
}

std::string TCustomSheetfoldForm::CommonLengthText(int (*read)(const TLayerElement*))
{
    TLayerSelection* selection = GetSelectionList();
    if (selection->IsEmpty())
        return {};
    // The value is shown only when every selected element shares it; otherwise the text is empty.
    const int value = read(selection->GetItem(0));
    for (TLayerElement* element : selection->Snapshot())
        if (read(element) != value)
            return {};
    return FormatLength(value);
}

bool TCustomSheetfoldForm::ApplyLength(const std::string& text, bool positive, void (*apply)(TLayerElement*, int))
{
    int value = 0;
    // Width and height must come out above 0, while left and top may be any value. A refused text
    // leaves every element as it was.
    if (!ParseLength(text, value) || (positive && value <= 0))
        return false;
    for (TLayerElement* element : GetSelectionList()->Snapshot())
        apply(element, value);
    return true;
}

std::string TCustomSheetfoldForm::GetLeftText()
{
    return CommonLengthText(ReadLeft);
}

void TCustomSheetfoldForm::SetLeftText(const std::string& value)
{
    ApplyLength(value, false, ApplyLeft);
}

std::string TCustomSheetfoldForm::GetTopText()
{
    return CommonLengthText(ReadTop);
}

void TCustomSheetfoldForm::SetTopText(const std::string& value)
{
    ApplyLength(value, false, ApplyTop);
}

std::string TCustomSheetfoldForm::GetWidthText()
{
    return CommonLengthText(ReadWidth);
}

void TCustomSheetfoldForm::SetWidthText(const std::string& value)
{
    ApplyLength(value, true, ApplyWidth);
}

std::string TCustomSheetfoldForm::GetHeightText()
{
    return CommonLengthText(ReadHeight);
}

void TCustomSheetfoldForm::SetHeightText(const std::string& value)
{
    ApplyLength(value, true, ApplyHeight);
}

std::string TCustomSheetfoldForm::GetSelectionName()
{
    TLayerSelection* selection = GetSelectionList();
    if (selection->IsEmpty())
        return {};
    const std::string& name = selection->GetItem(0)->GetName();
    for (TLayerElement* element : selection->Snapshot())
        if (element->GetName() != name)
            return {};
    return name;
}

void TCustomSheetfoldForm::SetSelectionName(const std::string& value)
{
    // An empty name is ignored.
    if (value.empty())
        return;
    for (TLayerElement* element : GetSelectionList()->Snapshot())
        element->SetName(value);
}

std::string TCustomSheetfoldForm::GetUnitSuffix() const
{
    return FInches ? "''" : ConstText(8, "mm.");
}

int TCustomSheetfoldForm::GetUpDownStep() const
{
    // Arrow steps are 254, a tenth of an inch, or 100, one millimetre.
    return FInches ? HundredthsMmPerInch / 10 : HundredthsMmPerMm;
}

std::string TCustomSheetfoldForm::FormatLength(int value) const
{
    // 2540 shows as "1.00" in inches and as "25.40" in millimetres.
    return FloatToStrFixed(static_cast<double>(value) / (FInches ? HundredthsMmPerInch : HundredthsMmPerMm), 2);
}

bool TCustomSheetfoldForm::ParseLength(const std::string& text, int& value) const
{
    double number = 0;
    // Unreadable, infinite and NaN texts are refused.
    if (!TryStrToFloat(text, number) || !std::isfinite(number))
        return false;
    // "1.5" in inches gives 3810.
    const double units = std::round(number * (FInches ? HundredthsMmPerInch : HundredthsMmPerMm));
    // Values beyond LayerCoordinateLimit are refused before the cast to int.
    if (std::fabs(units) > LayerCoordinateLimit)
        return false;
    value = static_cast<int>(units);
    return true;
}

void TCustomSheetfoldForm::SetTransparency(int alpha)
{
    TLayerElement* first = GetFirstSelected();
    if (!first)
        return;
    // Only the first selected element takes the alpha; an image's caption follows when that image
    // is the only element selected.
    first->SetAlpha(alpha);
    if (TLayerText* caption = CaptionText(SingleSelected<TLayerImage>()))
        caption->SetAlpha(alpha);
}

bool TCustomSheetfoldForm::GetCaptionVisible()
{
    TLayerText* caption = CaptionText(SingleSelected<TLayerImage>());
    return caption && caption->GetVisible();
}

void TCustomSheetfoldForm::SetCaptionVisible(bool value)
{
    if (TLayerText* caption = CaptionText(SingleSelected<TLayerImage>()))
        caption->SetVisible(value);
}

std::string TCustomSheetfoldForm::GetCaptionText()
{
    TLayerText* caption = CaptionText(SingleSelected<TLayerImage>());
    return caption ? caption->GetText() : std::string();
}

void TCustomSheetfoldForm::SetCaptionText(const std::string& value)
{
    if (TLayerText* caption = CaptionText(SingleSelected<TLayerImage>()))
        caption->SetText(value);
}

std::string TCustomSheetfoldForm::GetElementText()
{
    TLayerText* text = SingleSelected<TLayerText>();
    return text ? text->GetText() : std::string();
}

void TCustomSheetfoldForm::SetElementText(const std::string& value)
{
    if (TLayerText* text = SingleSelected<TLayerText>())
        text->SetText(value);
}

TFont* TCustomSheetfoldForm::GetElementFont()
{
    TLayerText* text = SelectedTextOrTitle();
    return text ? text->GetFont() : nullptr;
}

void TCustomSheetfoldForm::SetElementFont(TFont* font)
{
    if (TLayerText* text = SelectedTextOrTitle())
        text->SetFont(font);
}

TLayerText* TCustomSheetfoldForm::SelectedTextOrTitle() const
{
    if (TLayerText* text = SingleSelected<TLayerText>())
        return text;
    return CaptionText(SingleSelected<TLayerImage>());
}

TTextAlignment TCustomSheetfoldForm::GetTextAlignment()
{
    TLayerText* text = SelectedTextOrTitle();
    if (!text)
        return txLeft;
    // Centre is checked before right, so a format with both reads as centred.
    if (text->GetFormat() & DT_CENTER)
        return txCenter;
    return (text->GetFormat() & DT_RIGHT) ? txRight : txLeft;
}

void TCustomSheetfoldForm::SetTextAlignment(TTextAlignment value)
{
    // Other values are ignored. The arrays below are indexed by the value in the order left,
    // right, centre.
    if (value < txLeft || value > txCenter)
        return;
    if (TLayerText* text = SingleSelected<TLayerText>()) {
        static constexpr uint16_t formats[] = {TextFormatLeft, TextFormatRight, TextFormatCenter};
        // A text element's whole format is replaced, word break included.
        text->SetFormat(formats[value]);
        return;
    }
    // A title keeps the rest of its format: only where its lines sit changes.
    TLayerText* title = CaptionText(SingleSelected<TLayerImage>());
    if (!title)
        return;
    static constexpr uint16_t alignments[] = {0, DT_RIGHT, DT_CENTER};
    // A right-aligned word-break title turned to centre keeps its word break and gets DT_CENTER.
    title->SetFormat(static_cast<uint16_t>((title->GetFormat() & ~(DT_RIGHT | DT_CENTER)) | alignments[value]));
}

TColor TCustomSheetfoldForm::GetElementColor()
{
    TLayerElement* first = GetFirstSelected();
    if (!first)
        return 0;
    // A text's colour is its font's; an image's colour is its caption's font colour, or 0 without
    // a caption. Any other element has its own colour.
    if (Is<TLayerText>(first))
        return static_cast<TLayerText*>(first)->GetFont()->GetColor();
    if (Is<TLayerImage>(first)) {
        TLayerText* caption = CaptionText(static_cast<TLayerImage*>(first));
        return caption ? caption->GetFont()->GetColor() : 0;
    }
    return first->GetColor();
}

void TCustomSheetfoldForm::SetElementColor(TColor value)
{
    // Applied to every selected element by the same rule as the getter.
    for (TLayerElement* element : GetSelectionList()->Snapshot()) {
        if (Is<TLayerText>(element))
            static_cast<TLayerText*>(element)->GetFont()->SetColor(value);
        else if (Is<TLayerImage>(element)) {
            if (TLayerText* caption = CaptionText(static_cast<TLayerImage*>(element)))
                caption->GetFont()->SetColor(value);
        } else
            element->SetColor(value);
    }
}

bool TCustomSheetfoldForm::GetKeepRatio()
{
    TLayerImage* image = SingleSelected<TLayerImage>();
    return image && image->GetKeepRatio();
}

void TCustomSheetfoldForm::SetKeepRatio(bool value)
{
    if (TLayerImage* image = SingleSelected<TLayerImage>())
        image->SetKeepRatio(value);
}

int TCustomSheetfoldForm::GetZIndex()
{
    TLayerElement* first = GetFirstSelected();
    return first ? first->GetZIndex() : -1;
}

void TCustomSheetfoldForm::SetZIndex(int value)
{
    if (TLayerElement* first = GetFirstSelected())
        first->SetZIndex(value);
}

bool TCustomSheetfoldForm::GetLandscape()
{
    TSheetfoldPage* page = GetCurrentPage();
    return page && page->GetLandscape();
}

void TCustomSheetfoldForm::SetLandscape(bool value)
{
    TSheetfoldPage* page = GetCurrentPage();
    if (!page)
        return;
    page->SetLandscape(value);
    PagesChanged();
}

bool TCustomSheetfoldForm::GetTestPrint()
{
    TSheetfoldPage* page = GetCurrentPage();
    return page && page->GetTestPrint();
}

void TCustomSheetfoldForm::SetTestPrint(bool value)
{
    if (TSheetfoldPage* page = GetCurrentPage())
        page->SetTestPrint(value);
}

POINT TCustomSheetfoldForm::GetImageResolution()
{
    TLayerImage* image = SingleSelected<TLayerImage>();
    // A zero size gives 0, 0 and avoids dividing by it.
    if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0)
        return POINT{0, 0};
    const RECT& clip = image->GetClipRect();
    // The clip's extent per inch of shown size: a clip 3000 across shown 25400 wide gives 3000 ×
    // 2540 / 25400 = 300.
    return POINT{MulDiv(clip.right - clip.left, HundredthsMmPerInch, image->GetWidth()),
                 MulDiv(clip.bottom - clip.top, HundredthsMmPerInch, image->GetHeight())};
}

POINT TCustomSheetfoldForm::GetSourceResolution()
{
    TLayerImage* image = SingleSelected<TLayerImage>();
    return image ? image->GetResolution() : POINT{0, 0};
}

bool TCustomSheetfoldForm::CanSaveImage()
{
    TLayerImage* image = SingleSelected<TLayerImage>();
    return image && image->IsBitmap();
}

void TCustomSheetfoldForm::Rotate180()
{
    // Rotates only after Rasterize hands back a bitmap; a declined rasterization does nothing.
    if (TLayerImage* image = Rasterize()) {
        TBusyCursor busy;
        image->Rotate180();
    }
}

void TCustomSheetfoldForm::RotateLeft()
{
    if (TLayerImage* image = Rasterize()) {
        TBusyCursor busy;
        image->RotateLeft();
    }
}

void TCustomSheetfoldForm::RotateRight()
{
    if (TLayerImage* image = Rasterize()) {
        TBusyCursor busy;
        image->RotateRight();
    }
}

std::string TCustomSheetfoldForm::ReadSettingString(const std::string& name, const std::string& defaultValue) const
{
    // Every setting is read and written through XRegistry.
    return XRegistry::ReadString(name, defaultValue);
}

bool TCustomSheetfoldForm::WriteSettingString(const std::string& name, const std::string& value) const
{
    return XRegistry::WriteString(name, value);
}

int32_t TCustomSheetfoldForm::ReadSettingInteger(const std::string& name, int32_t defaultValue) const
{
    return XRegistry::ReadInteger(name, defaultValue);
}

bool TCustomSheetfoldForm::WriteSettingInteger(const std::string& name, int32_t value) const
{
    return XRegistry::WriteInteger(name, value);
}

std::string TCustomSheetfoldForm::ReadSettingBinary(const std::string& name, const std::string& defaultValue) const
{
    return XRegistry::ReadBinary(name, defaultValue);
}

bool TCustomSheetfoldForm::WriteSettingBinary(const std::string& name, const std::string& value) const
{
    return XRegistry::WriteBinary(name, value);
}
