/*
 * Runs the main window. The constructor and the Build methods create the menu bar, the toolbar,
 * the docks holding the image and print panels, and the page tabs around the view, and they
 * register each command item in FCommandControls. Every command, whether from a click or from a
 * WM_COMMAND in Dispatch, goes through ExecuteCommand. ExecuteCommand first sends clipboard
 * commands to a focused edit, then commits the image panel's pending edit and checks the enabling
 * rules against a fresh snapshot. The same rules are applied to every registered item at idle and
 * after page changes. FormCreate reads settings, the language and the command line, FormDestroy
 * writes settings back, and the base form's hooks refresh the panels, tabs and zoom as pages and
 * the selection change.
 */
#include "app/MainForm.h"

#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/CommandPictures.h"
#include "app/Export.h"
#include "app/HtmlHelpAPI.h"
#include "app/IPLExtDlgs.h"
#include "app/PageExport.h"
#include "app/PagePrinting.h"
#include "app/PasteForm.h"
#include "app/Rasterize.h"
#include "app/ProgressFormUnit.h"
#include "app/SheetfoldAboutForm.h"
#include "app/XRegistry.h"
#include "document/Layer.h"
#include "document/LayerImage.h"
#include "document/SheetfoldProject.h"
#include "document/SheetfoldSelection.h"
#include "document/SheetfoldView.h"
#include "graphics/SfTypes.h"
#include "platform/Clipboard.h"
#include "platform/ImagingLib.h"
#include "platform/Printers.h"
#include "platform/ScopeGuards.h"
#include "platform/ShortCuts.h"
#include "platform/SysUtils.h"
#include "skin/SkinStrUtils.h"

SF_IMPLEMENT_COMPONENT(TSheetfoldForm, TCustomSheetfoldForm)

TSheetfoldForm* SheetfoldForm = nullptr;

namespace {

// Each filter string pairs captions with patterns, separated by |. The filter index used elsewhere
// counts these pairs from 1.
constexpr const char* ProjectOpenFilter =
    "All formats (*.sfp;*.ico;*.bmp;*.jpg;*.tif;*.png;*.pcx;*.psd;*.wmf;*.emf)|*.sfp;*.ico;*.bmp;*.jpg;*.tif;*.png;*.pcx;"
    "*.psd;*.wmf;*.emf|Sheetfold Project (*.sfp)|*.sfp|Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|"
    "TIFF (*.tif)|*.tif|PNG (*.png)|*.png|PCX (*.pcx)|*.pcx|PSD (*.psd)|*.psd|Metafile (*.wmf;*.emf)|*.wmf;*.emf";
// Index 1 saves with minimal dependencies and index 2 with minimal size; ExecuteSaveDialog maps
// index 2 to the project's MINS flag.
constexpr const char* ProjectSaveFilter =
    "Sheetfold Project (minimal dependencies) (*.sfp)|*.sfp|Sheetfold Project (minimal size) (*.sfp)|*.sfp";
constexpr const char* PictureOpenFilter =
    "All formats (*.ico;*.bmp;*.jpg;*.tif;*.png;*.pcx;*.psd;*.wmf;*.emf)|*.ico;*.bmp;*.jpg;*.tif;*.png;*.pcx;*.psd;*.wmf;"
    "*.emf|Icons (*.ico)|*.ico|Bitmaps (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|TIFF (*.tif)|*.tif|PNG (*.png)|*.png|"
    "PCX (*.pcx)|*.pcx|PSD (*.psd)|*.psd|Metafile (*.wmf;*.emf)|*.wmf;*.emf";
constexpr const char* PictureSaveFilter = "Bitmap (*.bmp)|*.bmp|PNG (*.png)|*.png|JPEG (*.jpg)|*.jpg";

// The key data of one press of Del (an extended key) with the repeat count 1.
LPARAM DeleteKeyData()
{
    return static_cast<LPARAM>(1 | (MapVirtualKeyA(VK_DELETE, MAPVK_VK_TO_VSC) << 16) | (1u << 24));
}

std::string ProgramFolder()
{
    return LanguageProgramFolder();
}

// Copies the font into the settings record that XRegistry encodes; SettingsToFont is its inverse.
XRegistry::TFontSettings FontToSettings(const TFont* font)
{
    XRegistry::TFontSettings s;
    s.Name = font->GetName();
    s.Size = font->GetSize();
    s.Style = font->GetStyle().Bits();
    s.Charset = static_cast<uint8_t>(font->GetCharset());
    s.Color = static_cast<int32_t>(font->GetColor());
    return s;
}

void SettingsToFont(const XRegistry::TFontSettings& s, TFont* font)
{
    font->SetName(s.Name);
    font->SetSize(s.Size);
    font->SetStyle(TFontStyles::FromBits(s.Style));
    font->SetCharset(s.Charset);
    font->SetColor(static_cast<TColor>(s.Color));
}

} // namespace

TSheetfoldForm::TSheetfoldForm(TComponent* owner) : TCustomSheetfoldForm(owner)
{
    SetCaption("Sheetfold");
    SetBounds(40, 20, 1000, 820);
    SetKeyPreview(false);
    // The order is needed: BuildPanels docks into FLeftDock and uses the View items made by
    // BuildMenus.
    BuildMenus();
    BuildToolbar();
    FStatusBar = New<TSkinStatusBar>(this);
    FStatusBar->SetAlign(alBottom);
    FStatusBar->SetParent(this);
    // The panels start at the left; either side takes a panel dragged to it.
    for (auto [dock, position] : {std::pair{&FLeftDock, dpLeft}, std::pair{&FRightDock, dpRight}}) {
        *dock = New<TSkinMultiDock>(this);
        (*dock)->SetPosition(position);
        (*dock)->SetParent(this);
    }
    BuildPanels();
    BuildCentre();

    FOpenDialog = New<TOpenDialog>(this);
    FOpenDialog->SetFilter(ProjectOpenFilter);
    FOpenDialog->SetDefaultExt("sfp");
    FSaveDialog = New<TSaveDialog>(this);
    FSaveDialog->SetFilter(ProjectSaveFilter);
    FSaveDialog->SetDefaultExt("sfp");
    FFontDialog = New<TFontDialog>(this);

    // Most of the setup that needs settings waits for FormCreate.
    OnCreate = TNotifyEvent(this, &TSheetfoldForm::FormCreate);
    OnDestroy = TNotifyEvent(this, &TSheetfoldForm::FormDestroy);
    OnCloseQuery = TCloseQueryEvent(this, &TSheetfoldForm::FormCloseQuery);
    // The global points at the first form made, and BeforeDestruction clears it.
    if (!SheetfoldForm)
        SheetfoldForm = this;
}

void TSheetfoldForm::BeforeDestruction()
{
    // The idle and message handlers call back into this form, so they are removed before it is
    // torn down.
    if (Application) {
        Application->OnIdle = nullptr;
        Application->OnMessage = nullptr;
    }
    if (SheetfoldForm == this)
        SheetfoldForm = nullptr;
    TCustomSheetfoldForm::BeforeDestruction();
}

// ---- Construction ----

template <class T>
T* TSheetfoldForm::AddItem(TTBCustomItem* parent, int tag, int command, TShortCut shortCut)
{
    // An item with cmNone gets no click handler and is not registered. Every other item runs its
    // command and is recorded, so the enabling rules and the WM_COMMAND lookup can find it. One
    // command can be registered by several items, e.g. Cut in the Edit menu and in the context
    // menu.
    T* item = New<T>(this);
    item->SetTag(tag);
    item->SetShortCut(shortCut);
    if (command != cmNone) {
        item->OnClick = TNotifyEvent([this, command](TObject*) { ExecuteCommand(command); });
        FCommandControls.push_back({command, item});
    }
    parent->Add(item);
    return item;
}

void TSheetfoldForm::AddSeparator(TTBCustomItem* parent)
{
    parent->Add(New<TSkinSeparatorItem>(this));
}

TSkinSubmenuItem* TSheetfoldForm::AddLinkedSubmenu(TTBCustomItem* parent, int tag, TSkinPopupMenu* menu, int ruleCommand)
{
    // The submenu shows the popup's items. It is registered under ruleCommand with no click
    // handler, so it is enabled or disabled together with that one command.
    auto* item = AddItem<TSkinSubmenuItem>(parent, tag, cmNone);
    item->SetLinkSubitems(menu->GetItems());
    FCommandControls.push_back({ruleCommand, item});
    return item;
}

TSkinPopupMenu* TSheetfoldForm::NewCommandMenu(int firstCommand, int lastCommand)
{
    auto* menu = New<TSkinPopupMenu>(this);
    // Each item's tag and command are the same number, running from first to last inclusive.
    for (int c = firstCommand; c <= lastCommand; ++c)
        AddItem<TSkinItem>(menu->GetItems(), c, c);
    return menu;
}

void TSheetfoldForm::BuildMenus()
{
    FTopDock = New<TSkinDock>(this);
    FTopDock->SetPosition(dpTop);
    FTopDock->SetParent(this);
    FMenuBar = New<TSkinToolbar>(this);
    FMenuBar->SetMenuBar(true);
    // Neither bar has a View item to bring it back once closed.
    FMenuBar->SetCloseButton(false);
    FMenuBar->SetDockRow(0);
    // The bars are built here rather than read from a form: their items keep their order in the
    // chevron's priority as read items do, so that the last ones hide first in a narrow window.
    FMenuBar->SetChevronPriorityForNewItems(tbcpLowest);
    TTBCustomItem* bar = FMenuBar->GetItems();

    auto* file = AddItem<TSkinSubmenuItem>(bar, 400, cmNone);
    AddItem<TSkinItem>(file, 401, cmNew, ShortCut('N', ssCtrl));
    AddItem<TSkinItem>(file, 402, cmOpen, ShortCut('O', ssCtrl));
    AddSeparator(file);
    AddItem<TSkinItem>(file, 404, cmSave, ShortCut('S', ssCtrl));
    AddItem<TSkinItem>(file, 405, cmSaveAs);
    AddItem<TSkinItem>(file, 406, cmExport);
    AddSeparator(file);
    AddItem<TSkinItem>(file, 407, cmPrint, ShortCut('P', ssCtrl));
    AddSeparator(file);
    AddItem<TSkinItem>(file, 408, cmExit);

    auto* edit = AddItem<TSkinSubmenuItem>(bar, 500, cmNone);
    AddItem<TSkinItem>(edit, 501, cmCut, ShortCut('X', ssCtrl));
    AddItem<TSkinItem>(edit, 502, cmCopy, ShortCut('C', ssCtrl));
    AddItem<TSkinItem>(edit, 503, cmPaste, ShortCut('V', ssCtrl));
    AddItem<TSkinItem>(edit, 504, cmDelete, ShortCut(VK_DELETE, 0));

    auto* view = AddItem<TSkinSubmenuItem>(bar, 600, cmNone);
    // The language submenu is refilled each time View opens.
    view->OnPopup = TTBPopupEvent(this, &TSheetfoldForm::ViewMenuPopup);
    // The toggles show and hide their panels themselves; the command keys only reach them by
    // WM_COMMAND, so that they are not bound to the click.
    for (auto [item, tag, command] : {std::tuple{&FViewImageItem, 100, cmViewImagePanel},
                                      std::tuple{&FViewPrintItem, 200, cmViewPrintPanel}}) {
        *item = AddItem<TSkinVisibilityToggleItem>(view, tag, cmNone);
        // Registered under its command so that the enabling rules and Dispatch can reach it.
        FCommandControls.push_back({command, *item});
    }
    AddSeparator(view);
    FLanguageMenu = AddItem<TSkinSubmenuItem>(view, 601, cmNone);
    // Hidden until FormCreate has built everything.
    FLanguageMenu->SetVisible(false);

    auto* insert = AddItem<TSkinSubmenuItem>(bar, 700, cmNone);
    AddItem<TSkinItem>(insert, 701, cmInsertImage, ShortCut('I', ssCtrl));
    AddItem<TSkinItem>(insert, 702, cmInsertText, ShortCut('T', ssCtrl));

    auto* help = AddItem<TSkinSubmenuItem>(bar, 1000, cmNone);
    AddItem<TSkinItem>(help, 1001, cmHelp, ShortCut(VK_F1, 0));
    AddItem<TSkinItem>(help, 1002, cmAbout);
    FMenuBar->SetParent(FTopDock);

    // The alignment, order and rotation popups; the toolbar and the context menu link to them
    // instead of holding items of their own.
    FAlignMenu = NewCommandMenu(cmAlignFirst, cmAlignLast);
    FOrderMenu = NewCommandMenu(cmBringToFront, cmMoveBackward);
    FRotateMenu = NewCommandMenu(cmRotate180, cmRotateLeft);

    FContextMenu = New<TSkinPopupMenu>(this);
    FContextMenu->OnPopup = TNotifyEvent(this, &TSheetfoldForm::ContextMenuPopup);
    TTBCustomItem* context = FContextMenu->GetItems();
    AddItem<TSkinItem>(context, 501, cmCut);
    AddItem<TSkinItem>(context, 502, cmCopy);
    AddItem<TSkinItem>(context, 503, cmPaste);
    AddItem<TSkinItem>(context, 504, cmDelete);
    AddSeparator(context);
    AddLinkedSubmenu(context, 1100, FOrderMenu, cmBringToFront);
    AddLinkedSubmenu(context, 1200, FRotateMenu, cmRotate180);
    AddSeparator(context);
    // Kept so that ContextMenuPopup can hide it.
    FContextSaveAs = AddItem<TSkinItem>(context, 507, cmImageSaveAs);
}

void TSheetfoldForm::BuildToolbar()
{
    FToolbar = New<TSkinToolbar>(this);
    FToolbar->SetCloseButton(false);
    FToolbar->SetDockRow(1);
    FToolbar->SetShowHint(true);
    FToolbar->SetChevronPriorityForNewItems(tbcpLowest);
    FToolbar->SetImages(LoadCommandPictures(this));
    TTBCustomItem* items = FToolbar->GetItems();
    auto picture = [](TTBCustomItem* item) {
        // Toolbar pictures are looked up by the item's tag, so the tag must match the picture set.
        item->SetImageIndex(CommandPictureIndex(static_cast<int>(item->GetTag())));
        return item;
    };
    const std::pair<int, int> buttons[] = {
        {306, cmToolOpen}, {307, cmToolSave},   {308, cmToolPrint},      {309, cmToolCut},
        {310, cmToolCopy}, {311, cmToolPaste},  {312, cmToolDelete},     {301, cmAddPage},
        {302, cmDeletePage}, {304, cmToolInsertImage}, {305, cmToolInsertText},
    };
    for (auto [tag, command] : buttons)
        picture(AddItem<TSkinItem>(items, tag, command));
    // The drop-down buttons link to the same popups as the context menu, and each is enabled by
    // its first command's rule.
    for (auto [tag, menu, rule] : {std::tuple{7001, FAlignMenu, cmAlignFirst}, std::tuple{1100, FOrderMenu, cmBringToFront},
                                   std::tuple{1200, FRotateMenu, cmRotate180}}) {
        TTBCustomItem* item = picture(AddLinkedSubmenu(items, tag, menu, rule));
        item->SetOptions(item->GetOptions() | tboDropdownArrow);
    }

    // The Rotate drop-down's arrow would touch the Scale label.
    AddSeparator(items);
    auto* scale = New<TSkinLabelItem>(this);
    scale->SetTag(303);
    items->Add(scale);
    FZoomBox = New<TSkinComboBoxItem>(this);
    FZoomBox->SetDropDownList(true);
    FZoomBox->SetEditWidth(70);
    for (int i = 0; i < ZoomChoiceCount; ++i)
        FZoomBox->GetLines()->Add(AnsiToWide(ZoomChoiceText(i)));
    // The zoom box starts on its last choice.
    FZoomBox->SetItemIndex(ZoomChoiceCount - 1);
    FZoomBox->OnChange = TNotifyEvent(this, &TSheetfoldForm::ZoomChange);
    items->Add(FZoomBox);
    FToolbar->SetParent(FTopDock);
}

void TSheetfoldForm::BuildPanels()
{
    // The panels go to positions 0 and 1 in the left dock with split heights 440 and 260. Each
    // View toggle item controls its own panel.
    FImagePanel = New<TImagePanel>(this);
    FPrintPanel = New<TPrintPanel>(this);
    int position = 0;
    for (auto [panel, item, height] : {std::tuple{static_cast<TSkinDockablePanel*>(FImagePanel), FViewImageItem, 440},
                                       std::tuple{static_cast<TSkinDockablePanel*>(FPrintPanel), FViewPrintItem, 260}}) {
        panel->SetDockPos(position++);
        panel->SetSplitHeight(height);
        panel->SetParent(FLeftDock);
        item->SetControl(panel);
        // Closed by its own button, floated, docked again: the View menu follows.
        panel->OnVisibleChanged = TNotifyEvent([panel, item](TObject*) { item->SetChecked(panel->GetVisible()); });
    }
}

void TSheetfoldForm::BuildCentre()
{
    FTabControl = New<TTabControl>(this);
    FTabControl->SetAlign(alClient);
    FTabControl->SetParent(this);
    FTabControl->OnChange = TNotifyEvent(this, &TSheetfoldForm::TabChange);
    FPreviewPanel = New<TPanel>(this);
    FPreviewPanel->SetAlign(alClient);
    FPreviewPanel->SetBevelOuter(bvNone);
    FPreviewPanel->SetParent(FTabControl);
}

void TSheetfoldForm::SizeDockedPanels()
{
    // Both panels are as wide as the widest row of either, and never lower than their rows.
    const int width = std::max(FImagePanel->DesignWidth(), FPrintPanel->DesignWidth());
    // Every width setter gets the same value, so the panel keeps its width when docked or
    // floating.
    for (auto [panel, minHeight] : {std::pair{static_cast<TSkinDockablePanel*>(FImagePanel), FImagePanel->DesignMinHeight()},
                                    std::pair{static_cast<TSkinDockablePanel*>(FPrintPanel), FPrintPanel->DesignMinHeight()}}) {
        panel->SetMinClientWidth(width);
        panel->SetMinClientHeight(minHeight);
        panel->SetClientWidth(width);
        panel->SetWidth(width);
        panel->SetDockedWidth(width);
        panel->SetFloatingWidth(width);
    }
}

// ---- Start and end ----

void TSheetfoldForm::FormCreate(TObject*)
{
    // The language comes first, because ApplyLanguage arranges the panels' texts before anything
    // is sized.
    ApplyLanguage(ReadSettingString("Language", "English"));
    // The hint counter starts at 3 when no value is stored.
    SetImageHintCount(ReadSettingInteger("InsertImageMessage", 3));
    SelectStoredPrinter();
    SetCaption("Sheetfold");
    GetView()->SetAlign(alClient);
    GetView()->SetParent(FPreviewPanel);
    // The keys act on the page from the start, not on the first field of the image panel.
    SetActiveControl(GetView());
    NewProject();
    // The stored font dialog settings are decoded with the current default font as fallback. The
    // default font then takes the dialog's font, so new texts and the font dialog start out alike.
    XRegistry::TFontSettings fallback = FontToSettings(GetDefaultFont());
    SettingsToFont(XRegistry::DecodeFontDialog(ReadSettingBinary("FontDialog", ""), fallback), FFontDialog->GetFont());
    GetDefaultFont()->Assign(FFontDialog->GetFont());
    if (GetProject()->Count() > 0)
        PagesChanged();
    if (Application)
        Application->SetHelpFile(ProgramFolder() + "Sheetfold.hlp");

    // The command line may open a project straight away, but a picture is only remembered here and
    // inserted at the end.
    std::string imageToInsert;
    ReadCommandLine(imageToInsert);

    FOpenPictureDialog = New<TIplOpenPictureDialog>(this);
    FOpenPictureDialog->SetFilter(PictureOpenFilter);
    FOpenPictureDialog->SetOptions(ofAllowMultiSelect);
    FSavePictureDialog = New<TIplSavePictureDialog>(this);
    FSavePictureDialog->SetFilter(PictureSaveFilter);
    FLanguageMenu->SetVisible(true);
    SizeDockedPanels();
    // The pages are shown before the command-line picture goes in, so that it stays selected.
    PagesChanged();
    if (!imageToInsert.empty())
        InsertStartupImage(imageToInsert);
    // The idle and message handlers are installed last, so the rules are never applied to a
    // half-built window.
    if (Application) {
        Application->OnIdle = TIdleEvent(this, &TSheetfoldForm::AppIdle);
        Application->OnMessage = TMessageEvent(this, &TSheetfoldForm::AppMessage);
    }
}

// A picture named on the command line that cannot be read is passed over without a word, as a
// missing one is: the window opens with its empty page.
void TSheetfoldForm::InsertStartupImage(const std::string& fileName)
{
    struct TQuietErrors {
        // The handler answers every error message with IDOK without showing it. The destructor
        // restores the previous handler even when the insert throws.
        TErrorMessageHandler Previous = SetErrorMessageHandler([](const std::string&) { return IDOK; });
        ~TQuietErrors() { SetErrorMessageHandler(Previous); }
    } quiet;
    try {
        InsertImageFile(fileName);
    } catch (const Exception&) {
        // Passed over on purpose, as said above.
    }
}

void TSheetfoldForm::SelectStoredPrinter()
{
    // An empty setting keeps the current printer. Only an exact name match selects, so a name that
    // is no longer installed is passed over.
    std::string name = ReadSettingString("Printer", "");
    if (name.empty())
        return;
    const std::vector<std::string>& printers = Printer()->GetPrinters();
    for (size_t i = 0; i < printers.size(); ++i) {
        if (printers[i] == name) {
            Printer()->SetPrinterIndex(static_cast<int>(i));
            return;
        }
    }
}

void TSheetfoldForm::ReadCommandLine(std::string& imageToInsert)
{
    int argc = 0;
    // Only the first argument counts, converted to the ANSI code page. The returned size includes
    // the terminator, e.g. 12 for an 11-character path, so the string is sized one less.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string argument;
    if (argv && argc > 1) {
        int size = WideCharToMultiByte(CP_ACP, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
        argument.resize(size > 0 ? size - 1 : 0);
        if (size > 1)
            WideCharToMultiByte(CP_ACP, 0, argv[1], -1, argument.data(), size, nullptr, nullptr);
    }
    // The argument array is freed whether or not it held an argument.
    if (argv)
        LocalFree(argv);
    try {
        if (!argument.empty()) {
            std::string path = ExpandUNCFileName(argument);
            if (!FileExists(path))
                return;
            // The extension is compared upper-cased, so .sfp and .SFP both open as projects;
            // anything else is inserted later as a picture.
            if (UpperCase(ExtractFileExt(path)) == ".SFP")
                OpenFile(path);
            else
                imageToInsert = path;
            return;
        }
        // With no argument the demonstration project opens while ShowDemo is 0 or 1, and the
        // setting is then written as 1. FormCloseQuery's No writes 2, which stops it.
        std::string demo = ProgramFolder() + "Example.sfp";
        int showDemo = ReadSettingInteger("ShowDemo", 0);
        if (FileExists(demo) && showDemo <= 1) {
            OpenFile(demo);
            WriteSettingInteger("ShowDemo", 1);
        }
    } catch (const Exception&) {
        // An unreadable start-up file is ignored: the new project stays.
    }
}

void TSheetfoldForm::FormCloseQuery(TObject*, bool& canClose)
{
    // A running job or a declined project close keeps the window open.
    canClose = !GetBusy() && CanCloseProject();
    if (!canClose)
        return;
    // The question is about the demonstration project, so it is asked only where there is one.
    if (ReadSettingInteger("ShowDemo", 0) <= 1 && FileExists(ProgramFolder() + "Example.sfp")) {
        if (MessageBox(ConstText(14, "Load the demonstration project next time?"), MB_YESNO | MB_ICONQUESTION) == IDNO)
            WriteSettingInteger("ShowDemo", 2);
    }
}

void TSheetfoldForm::FormDestroy(TObject*)
{
    // Without a printer there is no name to store; the stored choice is kept for next time.
    if (HasPrinter())
        WriteSettingString("Printer", Printer()->GetPrinterName());
    // These are the counterparts of what FormCreate reads.
    WriteSettingInteger("InsertImageMessage", GetImageHintCount());
    WriteSettingBinary("FontDialog", XRegistry::EncodeFontDialog(FontToSettings(FFontDialog->GetFont())));
}

// ---- Language ----

void TSheetfoldForm::ApplyLanguage(const std::string& name)
{
    TSfLanguage* language = TSfLanguage::Instance();
    // An empty name reapplies the loaded language without loading or storing one.
    if (!name.empty()) {
        language->LoadLanguage(name);
        WriteSettingString("Language", name);
    }
    if (Application)
        language->ApplyToTree(Application, "Interface");
    // The form is translated separately only when Application does not own it, so it is not walked
    // twice.
    if (!Application || GetOwner() != Application)
        language->ApplyToTree(this, "Interface");
    SheetfoldLoadingCaption = ConstText(12, "Loading...");
    FImagePanel->LanguageChanged();
    FImagePanel->ArrangeForTexts();
    FPrintPanel->ArrangeForTexts();
    // Both panels share the image panel's width for the texts just applied: a language with longer
    // texts widens them, and one with shorter texts takes them back, so no language keeps the
    // width of the one before.
    SizeDockedPanels();
}

void TSheetfoldForm::ViewMenuPopup(TTBCustomItem*, bool)
{
    RebuildLanguageMenu();
}

void TSheetfoldForm::RebuildLanguageMenu()
{
    // Rebuilt each time from the language files in the program folder; each item carries a command
    // that selects its file's language.
    FLanguageMenu->Clear();
    for (const TLanguageFile& file : ListLanguageFiles(TSfLanguage::Instance()->GetProgramFolder())) {
        auto* item = New<TSkinItem>(this);
        item->SetCaption(AnsiToWide(file.DisplayName));
        TLanguageCommand* command = New<TLanguageCommand>(item, this);
        command->SetLanguageName(file.FileName);
        FLanguageMenu->Add(item);
    }
    // Without language files there is nothing to choose: an empty submenu would open as a bare box.
    FLanguageMenu->SetEnabled(FLanguageMenu->Count() > 0);
}

// ---- Commands ----

bool TSheetfoldForm::KeepsFloatingFocus() const
{
    // The focus is kept only when the active window is another window owned by this form, such as
    // a floating panel, and the mouse was over the top dock or one of its children.
    HWND active = GetActiveWindow();
    if (!active || active == GetWindowHandle() || ::GetWindow(active, GW_OWNER) != GetWindowHandle() ||
        !FTopDock->HandleAllocated())
        return false;
    // GetMessagePos packs screen coordinates into 16-bit halves. Casting to short keeps negative
    // values for monitors left of or above the primary one.
    const DWORD at = GetMessagePos();
    HWND target = WindowFromPoint(POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))});
    HWND bars = FTopDock->GetWindowHandle();
    return target == bars || IsChild(bars, target);
}

void TSheetfoldForm::Dispatch(TMessage& message)
{
    // The menu bar and the toolbar take no focus: clicked while a panel floating in a window of
    // its own holds the focus, they leave the focus there, so that Cut, Copy, Paste and Delete
    // reach its edit as their keys do.
    if (message.Msg == WM_MOUSEACTIVATE && KeepsFloatingFocus()) {
        message.Result = MA_NOACTIVATE;
        return;
    }
    // Back from a floating panel: what was typed or pasted into its edit goes in, as leaving the
    // edit within the panel would have done.
    if (message.Msg == WM_ACTIVATE && LOWORD(message.WParam) != WA_INACTIVE && message.LParam &&
        FImagePanel->HandleAllocated() &&
        GetAncestor(FImagePanel->GetWindowHandle(), GA_ROOT) == reinterpret_cast<HWND>(message.LParam))
        FImagePanel->CommitPendingEdit();
    // A WM_COMMAND from a menu or an accelerator has no control handle and notification code 0.
    // Only ids carried by some registered item run here; all others go to the base form.
    if (message.Msg == WM_COMMAND && message.LParam == 0 && HIWORD(message.WParam) == 0 &&
        FindCommandControl(LOWORD(message.WParam))) {
        // Errors are reported through Application instead of leaving the window procedure.
        try {
            ExecuteCommand(LOWORD(message.WParam));
        } catch (...) {
            if (Application)
                Application->HandleException(this);
        }
        message.Result = 0;
        return;
    }
    TCustomSheetfoldForm::Dispatch(message);
}

TComponent* TSheetfoldForm::FindCommandControl(int command) const
{
    for (const TCommandControl& c : FCommandControls)
        if (c.Command == command)
            return c.Component;
    return nullptr;
}

bool TSheetfoldForm::GetCommandEnabled(int command) const
{
    // Returns true only when at least one item carries the command and every such item is enabled.
    // E.g. Cut enabled in the menu but disabled on the context menu gives false.
    bool found = false;
    for (const TCommandControl& c : FCommandControls) {
        if (c.Command != command)
            continue;
        found = true;
        if (auto* item = dynamic_cast<TTBCustomItem*>(c.Component); item && !item->GetEnabled())
            return false;
        if (auto* control = dynamic_cast<TControl*>(c.Component); control && !control->GetEnabled())
            return false;
    }
    return found;
}

TEnablingSnapshot TSheetfoldForm::TakeSnapshot()
{
    TEnablingSnapshot s;
    TSheetfoldProject* project = GetProject();
    s.PageCount = project->Count();
    TSheetfoldPage* page = GetCurrentPage();
    s.ElementCount = page ? page->Count() : 0;
    TLayerSelection* selection = GetSelectionList();
    s.SelectedCount = selection ? selection->Count() : 0;
    // SingleImageOrText stays false unless exactly one element is selected.
    if (s.SelectedCount == 1) {
        TLayerElement* e = selection->GetItem(0);
        s.SingleImageOrText = Is<TLayerImage>(e) || Is<TLayerText>(e);
    }
    s.Modified = project->GetModified();
    s.HasPrinter = HasPrinter();
    s.CanPaste = CanPaste();
    s.Busy = GetBusy();
    return s;
}

void TSheetfoldForm::ExecuteCommand(int command)
{
    // Cut, Copy, Paste and Delete work in the edit that has the focus, on what is being typed
    // there. Any other command may change the selection or the project: what was typed into the
    // panel goes in first, as leaving the edit would have done.
    if (ForwardToFocusedEdit(command))
        return;
    FImagePanel->CommitPendingEdit();
    TEnablingSnapshot snapshot = TakeSnapshot();
    // The rules come from a snapshot taken after the commit, so a commit that changed the
    // selection or the project is taken into account.
    if (!CommandEnabled(command, ComputeEnablingRules(snapshot), snapshot.Busy))
        return;
    // The alignment ids form a range and go straight to the view's selection, before the switch.
    if (command >= cmAlignFirst && command <= cmAlignLast) {
        GetView()->GetSheetfoldSelection()->AlignElements(AlignModeOfCommand(command));
        return;
    }
    // Save and Save As both ask for a file name; only the toolbar's save writes without asking.
    switch (CanonicalCommand(command)) {
    case cmNew: NewProject(); break;
    case cmOpen: OpenCommand(); break;
    case cmSave:
    case cmSaveAs: SaveAsCommand(); break;
    case cmToolSave: Save(); break;
    case cmExport: ExportPage(); break;
    case cmPrint: PrintPages(); break;
    case cmExit: Close(); break;
    case cmCut: Cut(); break;
    case cmCopy: CopyToClipboard(); break;
    case cmPaste: PasteCommand(); break;
    case cmDelete: DeleteSelection(); break;
    case cmImageSaveAs: SaveImageAs(); break;
    case cmPrinterSetup: PrinterSetupCommand(); break;
    case cmViewImagePanel: TogglePanel(FImagePanel, FViewImageItem); break;
    case cmViewPrintPanel: TogglePanel(FPrintPanel, FViewPrintItem); break;
    case cmInsertImage: InsertImageCommand(); break;
    case cmInsertText: InsertTextCommand(); break;
    case cmHelp: HelpCommand(); break;
    case cmAbout: AboutCommand(); break;
    case cmAddPage: AddPage(); break;
    case cmDeletePage: DeletePage(); break;
    case cmBringToFront:
    case cmMoveToBack:
    case cmMoveForward:
    case cmMoveBackward: OrderCommand(command); break;
    case cmRotate180:
    case cmRotateRight:
    case cmRotateLeft: RotateCommand(command); break;
    default: break;
    }
}

bool TSheetfoldForm::ForwardToFocusedEdit(int command)
{
    HWND focus = GetFocus();
    if (!focus)
        return false;
    char name[32] = {};
    // The class name is read into 32 bytes and cut off if longer. The plain edit class names count
    // as edits, and so do the image panel's edits, including the name box's inner edit.
    GetClassNameA(focus, name, sizeof(name));
    std::string cls = name;
    if (cls != "TEdit" && cls != "TMemo" && cls != "Edit" && !FImagePanel->OwnsEditWindow(focus))
        return false;
    UINT message = 0;
    switch (CanonicalCommand(command)) {
    case cmCut: message = WM_CUT; break;
    case cmCopy: message = WM_COPY; break;
    case cmPaste: message = WM_PASTE; break;
    case cmDelete:
        // Del typed in an edit is the edit's own key (delete forward); only the menu's or the
        // toolbar's Delete clears the edit's selection.
        if (GetKeyState(VK_DELETE) < 0) {
            // The key message goes to the edit as if the key had been typed, so it deletes forward
            // even with nothing selected, while WM_CLEAR only removes a selection.
            SendMessageA(focus, WM_KEYDOWN, VK_DELETE, DeleteKeyData());
            return true;
        }
        message = WM_CLEAR;
        break;
    default: return false;
    }
    SendMessageA(focus, message, 0, 0);
    return true;
}

void TSheetfoldForm::OpenCommand()
{
    if (!FOpenDialog->Execute(GetHandle()))
        return;
    // Pending paints run first, so the page is redrawn where the dialog was before the wait cursor
    // appears and the load begins.
    if (Application)
        Application->ProcessMessages();
    TBusyCursor busy;
    if (TLayerSelection* selection = GetSelectionList())
        selection->Clear();
    OpenFile(FOpenDialog->GetFileName());
}

void TSheetfoldForm::SaveAsCommand()
{
    if (ExecuteSaveDialog())
        Save();
}

bool TSheetfoldForm::ExecuteSaveDialog()
{
    TSheetfoldProject* project = GetProject();
    // Filter 2, the minimal-size project, matches the project's MINS flag in both directions.
    FSaveDialog->SetFilterIndex(project->GetMINS() ? 2 : 1);
    // A project that was never saved keeps the name "Untitled", and that name is not offered as a
    // file name.
    if (project->GetFileName() != "Untitled")
        FSaveDialog->SetFileName(project->GetFileName());
    if (!FSaveDialog->Execute(GetHandle()))
        return false;
    project->SetMINS(FSaveDialog->GetFilterIndex() == 2);
    std::string fileName = FSaveDialog->GetFileName();
    // Any answer other than Yes leaves the project's file name as it was and saves nothing.
    if (FileExists(fileName) &&
        MessageBox(ConstText(16, "File exists. Overwrite?"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    project->SetFileName(fileName);
    return true;
}

void TSheetfoldForm::PasteCommand()
{
    // Formats are tried in order: the program's own, then an enhanced metafile with a choice, then
    // a bitmap the imaging library can read, then plain text.
    if (Clipboard()->HasFormat(CF_Sheetfold())) {
        PasteFromClipboard();
        return;
    }
    if (Clipboard()->HasFormat(CF_ENHMETAFILE)) {
        std::unique_ptr<TPasteAsForm, TObjectFree> form(New<TPasteAsForm>(this));
        TStrings* items = form->GetRadioGroup()->GetItems();
        // Metafile and bitmap are always offered; text is offered only when the clipboard also
        // holds text.
        std::vector<TPasteChoice> choices{pcMetafile, pcBitmap};
        if (Clipboard()->HasFormat(CF_TEXT))
            choices.push_back(pcText);
        // The fallback captions are listed in enum order starting at pcText and are indexed by the
        // offset from it.
        static const char* fallback[] = {"Text", "Metafile", "Bitmap"};
        for (TPasteChoice choice : choices)
            items->Add(InterfaceText(choice, fallback[choice - pcText]));
        // The first choice, the metafile, is preselected. An index outside the list after closing
        // does nothing.
        form->GetRadioGroup()->SetItemIndex(0);
        if (form->ShowModal() != mrOk)
            return;
        int index = form->GetRadioGroup()->GetItemIndex();
        if (index < 0 || index >= static_cast<int>(choices.size()))
            return;
        switch (choices[index]) {
        case pcMetafile: PasteMetafile(); break;
        case pcBitmap: PasteBitmap(); break;
        case pcText: PasteText(); break;
        }
        return;
    }
    if (IL_ClipboardReady()) {
        PasteBitmap();
        return;
    }
    if (Clipboard()->HasFormat(CF_TEXT))
        PasteText();
}

void TSheetfoldForm::InsertImageCommand()
{
    if (!FOpenPictureDialog->Execute(GetHandle()))
        return;
    std::vector<std::string> files;
    TStrings* chosen = FOpenPictureDialog->GetFiles();
    for (int i = 0; i < chosen->Count(); ++i)
        files.push_back(chosen->Get(i));
    // An empty Files list falls back to the dialog's single file name.
    if (files.empty())
        files.push_back(FOpenPictureDialog->GetFileName());
    // The dialog opens next time in the folder the pictures came from, whether they went in or not.
    std::string folder = std::filesystem::path(FOpenPictureDialog->GetFileName()).parent_path().string();
    FOpenPictureDialog->SetInitialDir(folder);
    FOpenPictureDialog->SetFileName("");
    // A large picture takes seconds to read: the page is drawn again where the dialog was, and the
    // wait cursor says the program is busy, as for a project opened, so that nothing is clicked on
    // the page as it was before the pictures are in.
    if (Application)
        Application->ProcessMessages();
    TBusyCursor busy;
    InsertImageFiles(files);
}

void TSheetfoldForm::InsertImageFiles(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        InsertImageFile(file);
}

void TSheetfoldForm::InsertTextCommand()
{
    // The new text goes 1000 units right of and below a reference point. That point is the first
    // selected element's top-left, else the page's printable top-left, else the origin. E.g. a
    // reference at (2000, 3000) puts the text at (3000, 4000).
    POINT reference{};
    if (TLayerElement* first = GetFirstSelected()) {
        reference = POINT{first->GetLeft(), first->GetTop()};
    } else if (TSheetfoldPage* page = GetCurrentPage()) {
        RECT printable = page->GetPrintableRect();
        reference = POINT{printable.left, printable.top};
    }
    TLayerText* text = InsertText("Text");
    if (!text)
        return;
    // A new text takes the font dialog's current font.
    text->SetFont(FFontDialog->GetFont());
    RECT b = text->GetBounds();
    SfTypes::OffsetRect(&b, reference.x + 1000 - b.left, reference.y + 1000 - b.top);
    text->SetBoundsRect(b);
    // The image panel is shown and its View item checked, so the memo can take the focus for
    // typing.
    FImagePanel->SetVisible(true);
    FViewImageItem->SetChecked(true);
    FImagePanel->FocusTextMemo();
}

void TSheetfoldForm::OrderCommand(int command)
{
    TLayerElement* first = GetFirstSelected();
    TSheetfoldPage* page = GetCurrentPage();
    if (!first || !page)
        return;
    switch (command) {
    // The last index is the front. Moving forward or backward stops at the ends, e.g. with 5
    // elements the front one stays at 4.
    case cmBringToFront: SetZIndex(page->Count() - 1); break;
    case cmMoveToBack: SetZIndex(0); break;
    case cmMoveForward: SetZIndex(std::min(GetZIndex() + 1, page->Count() - 1)); break;
    default: SetZIndex(std::max(GetZIndex() - 1, 0)); break;
    }
}

void TSheetfoldForm::RotateCommand(int command)
{
    switch (command) {
    case cmRotate180: Rotate180(); break;
    case cmRotateRight: RotateRight(); break;
    default: RotateLeft(); break;
    }
}

void TSheetfoldForm::HelpCommand()
{
    // The help file is the program file with a .chm extension, shown over the application window
    // when there is one.
    std::string helpFile = std::filesystem::path(Application ? Application->GetExeName() : "").replace_extension(".chm").string();
    ShowHtmlHelp(Application ? Application->GetHandle() : GetHandle(), helpFile);
}

void TSheetfoldForm::AboutCommand()
{
    std::unique_ptr<TAboutForm, TObjectFree> about(New<TAboutForm>(this));
    about->ShowModal();
}

void TSheetfoldForm::TogglePanel(TSkinDockablePanel* panel, TTBCustomItem* item)
{
    panel->SetVisible(!panel->GetVisible());
    item->SetChecked(panel->GetVisible());
}

// ---- Printing and export ----

bool TSheetfoldForm::HasPrinter()
{
    return GetPrintHelper() && GetPrintHelper()->HasPrinter();
}

void TSheetfoldForm::SetBusy(bool busy)
{
    // Busy is a counter, so nested jobs stay busy until the last one ends. It never goes below 0,
    // even for an unmatched end.
    FBusy += busy ? 1 : -1;
    if (FBusy < 0)
        FBusy = 0;
    // While a job runs the window takes no input: its messages are pumped for the Abort button.
    if (HandleAllocated())
        EnableWindow(GetWindowHandle(), FBusy == 0);
}

void TSheetfoldForm::PrintPages()
{
    TPrintJobOptions options;
    options.AllPages = !FPrintPanel->GetCurrentPageOnly();
    options.Copies = FPrintPanel->GetCopies();
    // The view is repainted however printing ends, including by an exception.
    TScopeExit repaint([this] { GetView()->Invalidate(); });
    std::vector<TLeftOutElement> leftOut;
    // Left-out elements are reported only when printing succeeded and something was left out.
    if (::PrintPages(*GetProject(), *GetPrintHelper(), *this, options, &leftOut) && !leftOut.empty())
        MessageBox(LeftOutMessage(leftOut), MB_OK | MB_ICONWARNING);
}

bool TSheetfoldForm::PrintAborted()
{
    // Polled during a job: the printer job is aborted only if one has started, and the progress is
    // ended here as well.
    if (!ProgressAborted())
        return false;
    if (Printer()->GetPrinting())
        Printer()->Abort();
    EndProgress();
    GetView()->Invalidate();
    return true;
}

void TSheetfoldForm::ExportPage()
{
    TSheetfoldPage* page = GetCurrentPage();
    // Each step can cancel: the missing pictures declined, the save dialog cancelled, or an
    // existing file not to be replaced.
    if (!page || !ConfirmMissingPictures(*page) || !FSavePictureDialog->Execute(GetHandle()) ||
        !ConfirmPictureFileName())
        return;
    RECT printable = page->GetPrintableRect();
    // The resolution starts at 100. ExecuteExport may change it, bounded by the largest resolution
    // the page's printable extent allows.
    int resolution = 100;
    if (!ExecuteExport(resolution, MaxResolutionForExtent(SIZE{printable.right - printable.left,
                                                                printable.bottom - printable.top})))
        return;
    if (Application)
        Application->ProcessMessages();
    TBusyCursor busy;
    SetBusy(true);
    // Busy is cleared and the view repainted on every way out of the export.
    TScopeExit done([this] {
        SetBusy(false);
        GetView()->Invalidate();
    });
    // The pictures that are missing were named above, and the user chose to go without them.
    const bool leaveOutMissing = true;
    ::ExportPage(*page, resolution, FSavePictureDialog->GetFileName(), FSavePictureDialog->GetFilterIndex(),
                 leaveOutMissing);
}

// The frame of a picture whose file is missing is not exported: the user hears which pictures
// the file will lack before choosing one, and No leaves everything as it was.
bool TSheetfoldForm::ConfirmMissingPictures(const TSheetfoldPage& page)
{
    // An empty list of missing pictures needs no question.
    const std::string missing = MissingPicturesText(page);
    if (missing.empty())
        return true;
    const std::string text =
        ConstText(29, "The pictures of these files are missing and would be left out of the exported page:") + "\n" +
        missing + "\n" + ConstText(30, "Export the page without them?");
    return MessageBox(text, MB_YESNO | MB_ICONWARNING) == IDYES;
}

// A picture file is not replaced without asking, as a project is not: the dialog does not ask,
// and the format's extension may name another file than the one it showed. No writes nothing.
bool TSheetfoldForm::ConfirmPictureFileName()
{
    // Checks the name the export will actually write, built from the chosen name and the format
    // index.
    std::string written = PictureFileName(FSavePictureDialog->GetFileName(), FSavePictureDialog->GetFilterIndex());
    if (!FileExists(written))
        return true;
    return MessageBox(ConstText(16, "File exists. Overwrite?") + "\n" + written, MB_YESNO | MB_ICONWARNING) == IDYES;
}

void TSheetfoldForm::SaveImageAs()
{
    // CanSaveImage guards the cast below.
    if (!CanSaveImage())
        return;
    auto* image = As<TLayerImage>(GetFirstSelected());
    // The dialog starts on the image's source file name.
    FSavePictureDialog->SetFileName(image->GetSourceFile());
    if (!FSavePictureDialog->Execute(GetHandle()) || !ConfirmPictureFileName())
        return;
    SaveImageBitmap(*image, FSavePictureDialog->GetFileName(), FSavePictureDialog->GetFilterIndex());
}

// ---- Hooks ----

void TSheetfoldForm::BeginProgress(int maximum, const std::string& caption, bool canAbort)
{
    // Busy is raised even without a progress window, so the SetBusy(false) in EndProgress always
    // has its match.
    SetBusy(true);
    if (!FProgressForm)
        return;
    FProgressForm->SetCaption(caption);
    FProgressForm->GetProgressBar()->SetMin(0);
    FProgressForm->GetProgressBar()->SetMax(maximum);
    FProgressForm->GetProgressBar()->SetPosition(0);
    FProgressForm->SetCanAbort(canAbort);
    FProgressForm->Show();
    if (Application)
        Application->ProcessMessages();
}

void TSheetfoldForm::SetProgress(int position)
{
    if (FProgressForm)
        FProgressForm->GetProgressBar()->SetPosition(position);
    if (Application)
        Application->ProcessMessages();
}

void TSheetfoldForm::EndProgress()
{
    if (Application)
        Application->ProcessMessages();
    if (FProgressForm) {
        // Hidden while it is the active window, the progress window would leave the activation to
        // whatever the system picks, outside the program when its owner is the hidden application
        // window: the main window (and its bars' active look) takes it back first.
        if (FProgressForm->HandleAllocated() && GetActiveWindow() == FProgressForm->GetHandle() &&
            HandleAllocated() && IsWindowVisible(GetHandle()))
            SetActiveWindow(GetHandle());
        FProgressForm->Hide();
    }
    SetBusy(false);
}

bool TSheetfoldForm::ProgressAborted()
{
    if (Application)
        Application->ProcessMessages();
    return FProgressForm && FProgressForm->GetAborted();
}

void TSheetfoldForm::SelectionItemChanged(TObject* selection)
{
    // Ignored while the application is closing, for an empty page, and while the base form is
    // updating.
    if (Application && Application->GetTerminated())
        return;
    TSheetfoldPage* page = GetCurrentPage();
    if (!page || page->Count() == 0 || GetUpdating())
        return;
    TCustomSheetfoldForm::SelectionItemChanged(selection);
    UpdateProperties(selection);
}

void TSheetfoldForm::PagesChanged()
{
    if ((Application && Application->GetTerminated()) || GetUpdating())
        return;
    TCustomSheetfoldForm::PagesChanged();
    TSheetfoldProject* project = GetProject();
    TStrings* tabs = FTabControl->GetTabs();
    // The tabs follow the page count and are captioned " 1", " 2" and so on; e.g. 3 tabs for 1
    // page lose the last two.
    while (tabs->Count() > project->Count())
        tabs->Delete(tabs->Count() - 1);
    while (tabs->Count() < project->Count())
        tabs->Add(Format(" %d", tabs->Count() + 1));
    if (project->Count() > 0)
        FTabControl->SetTabIndex(project->GetCurrentPageIndex());
    // Any page change clears the selection.
    if (TLayerSelection* selection = GetSelectionList())
        selection->Clear();
    // The print panel lists the printers and shows the current page before the zoom is fitted.
    FPrintPanel->ShowPrinters();
    if (TSheetfoldPage* page = GetCurrentPage()) {
        FPrintPanel->ShowPage(page);
        GetView()->Invalidate();
        // Another page, or the same one with other paper or turned: the zoom fits it anew.
        ApplyZoom();
    }
    // The commands and the panel show the pages and the selection now, not at the next idle.
    ApplyEnablingRules();
}

void TSheetfoldForm::UpdateProperties(TObject*)
{
    if (Application && Application->GetTerminated())
        return;
    TSheetfoldPage* page = GetCurrentPage();
    TLayerSelection* selection = GetSelectionList();
    if (!page || page->Count() == 0 || GetUpdating() || !selection || selection->Count() == 0)
        return;
    FImagePanel->ShowSelection(selection);
}

void TSheetfoldForm::ViewResized()
{
    // The zoom is recomputed for the new client size, keeping the same centre.
    ApplyZoom();
}

void TSheetfoldForm::ShowContextMenu(int x, int y)
{
    POINT p = GetView()->ClientToScreen(POINT{x, y});
    FContextMenu->Popup(p.x, p.y);
}

void TSheetfoldForm::ViewKeyDown(WORD, TShiftState)
{
}

void TSheetfoldForm::ContextMenuPopup(TObject*)
{
    // Save As on the context menu shows only when CanSaveImage allows it.
    FContextSaveAs->SetVisible(CanSaveImage());
}

// ---- Idle and messages ----

void TSheetfoldForm::AppIdle(TObject*, bool&)
{
    // The rules are applied only while the program is active.
    if (!Application || !Application->GetActive())
        return;
    try {
        ApplyEnablingRules();
    } catch (const Exception&) {
        // A rule that cannot read its state (the clipboard held by another program) tries
        // again at the next idle.
    }
}

void TSheetfoldForm::SetGroupEnabled(const std::vector<TComponent*>& group, bool enabled)
{
    for (TComponent* c : group) {
        // Menu items are checked first; anything else is enabled as a control.
        if (auto* item = dynamic_cast<TTBCustomItem*>(c))
            item->SetEnabled(enabled);
        else if (auto* control = dynamic_cast<TControl*>(c))
            control->SetEnabled(enabled);
    }
}

void TSheetfoldForm::ApplyEnablingRules()
{
    TEnablingSnapshot snapshot = TakeSnapshot();
    TEnablingRules rules = ComputeEnablingRules(snapshot);
    for (const TCommandControl& c : FCommandControls) {
        SetGroupEnabled({c.Component}, CommandEnabled(c.Command, rules, snapshot.Busy));
    }
    // With nothing selected the panel is emptied; otherwise only its enabling follows the count,
    // and UpdateProperties fills its values.
    FImagePanel->SetNameBoxEnabled(rules.ElementNameBox);
    TLayerSelection* selection = GetSelectionList();
    if (!selection || selection->Count() == 0)
        FImagePanel->ShowNothing();
    else
        FImagePanel->EnableFor(selection->Count());
}

void TSheetfoldForm::AppMessage(MSG& msg, bool& handled)
{
    // Only key presses sent to the view move elements, and only outside jobs and with something
    // selected; other messages pass on.
    if (msg.message != WM_KEYDOWN || GetBusy() || msg.hwnd != GetView()->GetWindowHandle())
        return;
    TLayerSelection* selection = GetSelectionList();
    if (!selection || selection->Count() == 0)
        return;
    int dx = 0;
    int dy = 0;
    switch (msg.wParam) {
    // Each arrow moves the selection 100 units, e.g. Left gives dx -100.
    case VK_LEFT: dx = -100; break;
    case VK_RIGHT: dx = 100; break;
    case VK_UP: dy = -100; break;
    case VK_DOWN: dy = 100; break;
    default: return;
    }
    try {
        GetView()->GetSheetfoldSelection()->NudgeElements(dx, dy);
    } catch (...) {
        if (Application)
            Application->HandleException(this);
    }
    // The key is marked handled even after an error, so the view does not act on the arrow as
    // well.
    handled = true;
}

// ---- Panels ----

void TSheetfoldForm::TabChange(TObject*)
{
    // The pending edit goes to the old page's elements before the page changes.
    FImagePanel->CommitPendingEdit();
    SetCurrentPage(FTabControl->GetTabIndex());
}

void TSheetfoldForm::ApplyZoom()
{
    TSheetfoldView* view = GetView();
    TSheetfoldPage* page = GetCurrentPage();
    if (!page)
        return;
    THiMetric* mapMode = view->GetMapMode();
    RECT client{0, 0, view->GetClientWidth(), view->GetClientHeight()};
    if (client.right <= 0 || client.bottom <= 0)
        return;
    // The logical point at the client centre is taken before the zoom changes, so the page stays
    // centred on it.
    POINT centre = mapMode->DPtoLP(POINT{client.right / 2, client.bottom / 2});
    int numerator = 1;
    int denominator = 1;
    // With no choice selected the zoom is treated as "Auto". A choice that ZoomRatio cannot read
    // as a ratio fits the paper to the client, with scrolling off.
    std::string choice = FZoomBox->GetItemIndex() >= 0 ? WideToAnsi(FZoomBox->GetLines()->GetString(FZoomBox->GetItemIndex())) : "Auto";
    if (!ZoomRatio(choice, numerator, denominator)) {
        view->SetScrolling(false);
        RECT used{};
        mapMode->ZoomToFit(client, page->GetPaperRect(), used);
    } else {
        view->SetScrolling(true);
        mapMode->SetScreen();
        mapMode->SetZoom(numerator, denominator);
        POINT device = mapMode->LPtoDP(centre);
        POINT origin = mapMode->GetOrigin();
        // The origin shifts so that the old centre maps to the client centre again. E.g. for a
        // client of 800 by 600 whose centre lands at (500, 350), the origin moves by (-100, -50).
        mapMode->SetOrigin(POINT{origin.x + client.right / 2 - device.x, origin.y + client.bottom / 2 - device.y});
    }
    if (view->HandleAllocated())
        view->UpdateScrollPos();
    view->Invalidate();
}

void TSheetfoldForm::ZoomChange(TObject*)
{
    ApplyZoom();
}

void TSheetfoldForm::ChangeUnits(bool inches)
{
    SetUnits(inches);
    // The print panel's page size label is redrawn in the new units.
    FPrintPanel->RefreshPageSizeLabel();
}

void TSheetfoldForm::PrinterSetupCommand()
{
    std::unique_ptr<TPrinterSetupDialog, TObjectFree> dialog(New<TPrinterSetupDialog>(nullptr));
    if (!dialog->Execute(GetHandle()))
        return;
    if (TSheetfoldPage* page = GetCurrentPage())
        page->SetLandscape(GetPrintHelper()->GetOrientation() == TPrinterOrientation::poLandscape);
    // The pages and the zoom are refreshed for the new paper.
    PagesChanged();
    ApplyZoom();
}
