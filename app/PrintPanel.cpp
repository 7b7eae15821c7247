/*
 * Builds the print side panel's controls at fixed design positions, fills them from the printers
 * and the current page, and hands the user's changes back to the main window. The printer and
 * setup controls act on the printer; the orientation and test-print controls act on the current
 * page. ShowPrinters and ShowPage raise the FRefreshing count for as long as they fill controls,
 * and every change and click handler returns at once while it is above zero, so filling never
 * writes back. The print and setup buttons run the form's commands, and the copies and page-range
 * controls are bound to the print command so they follow its enabled state. Build records the rows
 * that ArrangeForTexts later lays out.
 */
#include "app/PrintPanel.h"

#include <algorithm>

#include "app/MainForm.h"
#include "document/SheetfoldProject.h"
#include "platform/Printers.h"
#include "platform/ScopeGuards.h"

SF_IMPLEMENT_ABSTRACT(TPrintPanel, TSheetfoldPanel)

namespace {

// Equal only when both the paper rectangles and the printable rectangles match exactly. Both
// pointers must be non-null; ShowPage checks the paper before calling.
bool SamePaper(const TPaper* paper, const TSheetfoldPage* page)
{
    RECT a = paper->GetPaperRect();
    RECT b = page->GetPaperRect();
    RECT c = paper->GetPrintableRect();
    RECT d = page->GetPrintableRect();
    return EqualRect(&a, &b) && EqualRect(&c, &d);
}

} // namespace

TPrintPanel::TPrintPanel(TSheetfoldForm* form) : TSheetfoldPanel(form, 200, "Print")
{
}

// The caption is the interface text of the tag, and the button is 24 high. Binding it to the
// command lets the form enable and disable it by that command's rule.
TSkinButton* TPrintPanel::AddButton(int tag, int x, int y, int width, int command)
{
    TSkinButton* button = New<TSkinButton>(FForm);
    button->SetTag(tag);
    button->SetCaption(AnsiToWide(InterfaceText(tag, "")));
    button->SetBounds(x, y, width, 24);
    button->SetParent(this);
    button->OnClick = TNotifyEvent([this, command](TObject*) { FForm->ExecuteCommand(command); });
    FForm->BindCommandControl(command, button);
    return button;
}

// Each pair gets its own group index, so checking a button unchecks only its partner and never a
// button of the other pair. The first button sits at x 8 and is 95 wide; the second sits at x 105
// and is 103 wide. Both are 19 high.
void TPrintPanel::AddRadioPair(int y, int group, int firstTag, int secondTag, TSkinRadioButton*& first,
                               TSkinRadioButton*& second)
{
    auto add = [this, y, group](int tag, int x, int width) {
        TSkinRadioButton* button = New<TSkinRadioButton>(FForm);
        button->SetTag(tag);
        button->SetGroupIndex(group);
        button->SetCaption(AnsiToWide(InterfaceText(tag, "")));
        button->SetBounds(x, y, width, 19);
        button->SetParent(this);
        return button;
    };
    first = add(firstTag, 8, 95);
    second = add(secondTag, 105, 103);
}

void TPrintPanel::Build()
{
    FPrinterLabel = AddLabel(201, 8, 7, 50);
    FPrinterBox = New<TComboBox>(FForm);
    FPrinterBox->SetStyle(csDropDownList);
    FPrinterBox->SetBounds(60, 4, 148, 200);
    FPrinterBox->SetParent(this);
    // ChoosePrinter ignores the change while ShowPrinters is filling the box.
    FPrinterBox->OnChange = TNotifyEvent([this](TObject*) { ChoosePrinter(); });
    FSetupButton = AddButton(202, 8, 30, 80, cmPrinterSetup);

    TSkinLabel* pageLabel = AddLabel(203, 8, 60, 50);
    TSkinLabel* sizeLabel = AddLabel(204, 60, 60, 36);
    FPageSizeLabel = AddLabel(0, 96, 60, 112, " ");
    FTrial = New<TCheckBox>(FForm);
    FTrial->SetTag(205);
    FTrial->SetCaption(InterfaceText(205, ""));
    FTrial->SetBounds(8, 78, 200, 17);
    FTrial->SetParent(this);
    // The guard keeps ShowPage's own SetChecked from writing the page's value back to the page.
    FTrial->OnClick = TNotifyEvent([this](TObject*) {
        if (!FRefreshing)
            FForm->SetTestPrint(FTrial->GetChecked());
    });

    AddLabel(206, 8, 100, 200);
    AddRadioPair(116, 1, 207, 208, FPortrait, FLandscape);
    FPortrait->OnClick = TNotifyEvent([this](TObject*) { ChooseOrientation(false); });
    FLandscape->OnClick = TNotifyEvent([this](TObject*) { ChooseOrientation(true); });
    AddLabel(209, 8, 142, 200);
    AddRadioPair(158, 2, 210, 211, FAllPages, FCurrentPage);
    // The default range; GetCurrentPageOnly reads only the other button.
    FAllPages->SetChecked(true);

    TSkinLabel* copiesLabel = AddLabel(212, 8, 187, 50);
    FCopiesEdit = New<TEdit>(FForm);
    FCopiesEdit->SetBounds(60, 184, 40, 21);
    FCopiesEdit->SetText("1");
    FCopiesEdit->SetParent(this);
    TUpDown* copiesUpDown = New<TUpDown>(FForm);
    copiesUpDown->SetBounds(100, 184, 16, 21);
    // The arrows keep to 1..99, but text typed into the edit can go beyond that, so GetCopies
    // clamps again.
    copiesUpDown->SetMin(1);
    copiesUpDown->SetMax(99);
    copiesUpDown->SetParent(this);
    copiesUpDown->SetAssociate(FCopiesEdit);
    copiesUpDown->SetPosition(1);
    FPrintButton = AddButton(213, 8, 212, 80, cmPrint);
    // These controls follow the print command's enabled state, just as the print button does.
    for (TComponent* c : std::initializer_list<TComponent*>{FAllPages, FCurrentPage, copiesLabel, FCopiesEdit,
                                                            copiesUpDown})
        FForm->BindCommandControl(cmPrint, c);
    // The flag marks rows whose last control stretches: the printer box and the page size label.
    FRows = {{RowOf({FPrinterLabel, FPrinterBox}), true},       {RowOf({FSetupButton}), false},
             {RowOf({pageLabel, sizeLabel, FPageSizeLabel}), true}, {RowOf({FTrial}), false},
             {RowOf({FPortrait, FLandscape}), false},              {RowOf({FAllPages, FCurrentPage}), false},
             {RowOf({copiesLabel, FCopiesEdit, copiesUpDown}), false}, {RowOf({FPrintButton}), false}};
}

void TPrintPanel::ArrangeForTexts()
{
    for (const auto& [row, lastStretches] : FRows)
        ArrangeRow(row, lastStretches);
}

int TPrintPanel::DesignMinHeight() const
{
    // The bottom of the print button plus the first label's top margin, so the space below equals
    // the space above. At design positions this is 212 + 24 + 7 = 243.
    return FPrintButton->GetTop() + FPrintButton->GetHeight() + FPrinterLabel->GetTop();
}

int TPrintPanel::DesignWidth() const
{
    // The right edge of the content plus the left margin of 8.
    return ContentRight() + FPrinterLabel->GetLeft();
}

int TPrintPanel::GetCopies() const
{
    // The trimmed text is clamped, so an entry of 150 gives 99 and an entry of 0 gives 1.
    return std::clamp(StrToInt(Trim(FCopiesEdit->GetText())), 1, 99);
}

void TPrintPanel::ShowPrinters()
{
    // Without a printer the box keeps whatever it held.
    if (!FForm->HasPrinter())
        return;
    // Held until the method returns, so the OnChange that SetItemIndex may raise is dropped by
    // ChoosePrinter.
    TCountScope refreshing(FRefreshing);
    TStrings* items = FPrinterBox->GetItems();
    items->Clear();
    for (const std::string& name : Printer()->GetPrinters())
        items->Add(name);
    FPrinterBox->SetItemIndex(Printer()->GetPrinterIndex());
}

void TPrintPanel::ShowPage(TSheetfoldPage* page)
{
    TCountScope refreshing(FRefreshing);
    FLandscape->SetChecked(page->GetLandscape());
    FPortrait->SetChecked(!page->GetLandscape());
    if (FForm->HasPrinter()) {
        TPrintHelper* helper = FForm->GetPrintHelper();
        // The printer is turned to the page's orientation first, and its paper is read after that.
        helper->SetOrientation(page->GetLandscape() ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait);
        TPaper* paper = helper->GetPrinterPaper();
        // Taking the same paper again would mark an unchanged project modified.
        if (paper && !SamePaper(paper, page))
            page->SetPaper(paper);
    }
    // Refreshed after the page may have taken new paper.
    RefreshPageSizeLabel();
    FTrial->SetChecked(page->GetTestPrint());
}

void TPrintPanel::RefreshPageSizeLabel()
{
    // With no page the label keeps its last text.
    TSheetfoldPage* page = FForm->GetCurrentPage();
    if (!page)
        return;
    RECT paper = page->GetPaperRect();
    // FormatLength divides by 100 per millimetre with two decimals, so paper 21000 by 29700 wide
    // in millimetres reads "210.00 x 297.00" followed by the unit suffix.
    FPageSizeLabel->SetCaption(AnsiToWide(FForm->FormatLength(paper.right - paper.left) + " x " +
                                          FForm->FormatLength(paper.bottom - paper.top) + " " +
                                          FForm->GetUnitSuffix()));
}

void TPrintPanel::ChoosePrinter()
{
    // An index of -1 means nothing is chosen.
    if (FRefreshing || FPrinterBox->GetItemIndex() < 0)
        return;
    Printer()->SetPrinterIndex(FPrinterBox->GetItemIndex());
    // The form refreshes its view's scroll position for the new printer.
    FForm->PagesChanged();
}

// Only the click that checks a button turns the page; the one that unchecks its partner does not.
void TPrintPanel::ChooseOrientation(bool landscape)
{
    TSkinRadioButton* button = landscape ? FLandscape : FPortrait;
    if (FRefreshing || !button->GetChecked())
        return;
    if (FForm->HasPrinter()) {
        TPrintHelper* helper = FForm->GetPrintHelper();
        helper->SetOrientation(landscape ? TPrinterOrientation::poLandscape : TPrinterOrientation::poPortrait);
        // The page follows the orientation the printer actually took, not the one that was asked
        // for.
        landscape = helper->GetOrientation() == TPrinterOrientation::poLandscape;
    }
    FForm->SetLandscape(landscape);
    // Zoom is applied again after the page's shape changed.
    FForm->ApplyZoom();
}
