/*
 * Builds and runs the Image side panel. Build creates every control once and records their design
 * places for later re-layout. Each editable control is wired through a TBoundEdit, which pairs a
 * reader of its text with a form setter. ShowSelection and ShowNothing fill the controls while the
 * FRefreshing counter is raised, so the change and click handlers that fire meanwhile write
 * nothing back. Typing marks a bound edit as pending, and Enter, leaving the edit, an up-down
 * nudge or CommitPendingEdit sends its text to the form; through CommitPendingEdit this happens
 * only while the selection still matches the elements kept in FShownSelection. ArrangeForTexts and
 * PlaceTextRows move controls after a language change and for a selected text.
 */
#include "app/ImagePanel.h"

#include <algorithm>
#include <utility>

#include "app/MainForm.h"
#include "document/Layer.h"
#include "document/LayerImage.h"
#include "document/SheetfoldProject.h"
#include "platform/ScopeGuards.h"

SF_IMPLEMENT_ABSTRACT(TImagePanel, TSheetfoldPanel)

namespace {

// Formats a horizontal and a vertical resolution, e.g. {300, 150} gives "300 x 150 dpi".
std::wstring PixelsPerInchText(POINT resolution)
{
    return std::to_wstring(resolution.x) + L" x " + std::to_wstring(resolution.y) + L" dpi";
}

} // namespace

// No controls are made here; Build creates them all.
TImagePanel::TImagePanel(TSheetfoldForm* form) : TSheetfoldPanel(form, 100, "Image")
{
}

// Makes a check box 200 by 17 at (x, y), captioned by the interface text of its tag, whose clicks
// call apply with the new checked state.
TCheckBox* TImagePanel::AddFlagBox(int tag, int x, int y, std::function<void(bool)> apply)
{
    TCheckBox* box = New<TCheckBox>(FForm);
    box->SetTag(tag);
    box->SetCaption(InterfaceText(tag, ""));
    box->SetBounds(x, y, 200, 17);
    box->SetParent(this);
    // Checking the box while the panel is filled must not write the shown value back.
    box->OnClick = TNotifyEvent([this, box, apply = std::move(apply)](TObject*) {
        if (!FRefreshing)
            apply(box->GetChecked());
    });
    return box;
}

// Each pairing is heap-allocated and owned by FEdits, so its address stays fixed when FEdits
// grows. That address is what the handlers capture and what FPendingEdit holds, so it must stay
// valid as long as the controls do.
TImagePanel::TBoundEdit* TImagePanel::Bind(TWinControl* control, std::function<std::string()> text,
                                           std::function<void(const std::string&)> commit)
{
    FEdits.push_back(std::make_unique<TBoundEdit>(TBoundEdit{control, std::move(text), std::move(commit)}));
    return FEdits.back().get();
}

// The event fields are passed by reference because each control type exposes its own key, change
// and exit fields; all three lead to the panel's handlers for the one bound edit.
void TImagePanel::HandleEdits(TBoundEdit* bound, TKeyPressEvent& keyPress, TNotifyEvent& change, TNotifyEvent& exit)
{
    keyPress = TKeyPressEvent([this, bound](TObject*, char& key) { KeyPress(bound, key); });
    change = TNotifyEvent([this, bound](TObject*) { Changed(bound); });
    exit = TNotifyEvent([this, bound](TObject*) { Exited(bound); });
}

// Lays out one row from x: a label 42 wide, an edit 40 wide at x + 42 and an up-down 16 wide at x
// + 82, so the row spans 98. The label sits 2 lower so that it lines up with the edit's text.
TEdit* TImagePanel::AddLengthEdit(int labelTag, int x, int y, std::function<int(const TLayerElement*)> value,
                                  void (TSheetfoldForm::*commit)(const std::string&))
{
    TSkinLabel* label = AddLabel(labelTag, x, y + 2, 42);
    TEdit* edit = New<TEdit>(FForm);
    edit->SetBounds(x + 42, y, 40, 21);
    edit->SetParent(this);
    // The edit's text goes to the form through the given member setter, e.g.
    // &TSheetfoldForm::SetLeftText for the Left edit.
    TBoundEdit* bound = Bind(edit, [edit] { return edit->GetText(); },
                             [this, commit](const std::string& text) { (FForm->*commit)(text); });
    HandleEdits(bound, edit->OnKeyPress, edit->OnChange, edit->OnExit);
    TUpDown* upDown = New<TUpDown>(FForm);
    upDown->SetBounds(x + 82, y, 16, 21);
    upDown->SetMin(-32000);
    upDown->SetMax(32000);
    upDown->SetParent(this);
    // The up-down only nudges: its own position stays where it is.
    upDown->OnChanging = TUDChangingEvent([](TObject*, bool& allow) { allow = false; });
    // btNext adds the form's up-down step to the element's current value and the other button
    // subtracts it. The value is read from the element, not parsed from the edit's text.
    upDown->OnClick = TUDClickEvent([this, edit, bound, value = std::move(value)](TObject*, TUDBtnType button) {
        int step = FForm->GetUpDownStep();
        Nudge(edit, bound, value, button == btNext ? step : -step);
    });
    // The three controls join the position group, which any selection enables. They also join
    // FLengthEdits in call order, which ArrangeLengthEdits reads as two columns.
    FPositionGroup.insert(FPositionGroup.end(), {label, edit, upDown});
    FLengthEdits.push_back({label, edit, upDown});
    return edit;
}

// The alignment buttons share group index 1 and sit 22 by 22 on the row at y 304. ShowSelection
// and PlaceTextRows find them again through FAlignButtons by alignment.
TSkinButton* TImagePanel::AddAlignmentButton(int tag, TTextAlignment alignment, int x, const wchar_t* caption)
{
    TSkinButton* button = New<TSkinButton>(FForm);
    button->SetTag(tag);
    button->SetGroupIndex(1);
    button->SetShowHint(true);
    button->SetCaption(caption);
    button->SetBounds(x, 304, 22, 22);
    button->SetParent(this);
    button->OnClick = TNotifyEvent([this, alignment](TObject*) {
        if (!FRefreshing)
            FForm->SetTextAlignment(alignment);
    });
    FAlignButtons[alignment] = button;
    return button;
}

void TImagePanel::Build()
{
    // Order matters here: FTextRowPlaces, FRows and the value column bounds are taken at the end
    // from the controls' design places, before any arrangement moves them.
    FActiveLabel = AddLabel(101, 8, 7, 50);
    FNameBox = New<TComboBox>(FForm);
    FNameBox->SetBounds(60, 4, 148, 200);
    FNameBox->SetParent(this);
    FNameBox->OnDropDown = TNotifyEvent([this](TObject*) { FillNameList(); });
    FNameBox->OnSelect = TNotifyEvent([this](TObject*) { SelectNamed(); });
    // Typing a name and pressing Enter or leaving the box renames the selection. Choosing from the
    // drop-down selects another element instead.
    TBoundEdit* name = Bind(FNameBox, [this] { return FNameBox->GetText(); },
                            [this](const std::string& text) { FForm->SetSelectionName(text); });
    HandleEdits(name, FNameBox->OnKeyPress, FNameBox->OnChange, FNameBox->OnExit);

    AddLabel(102, 8, 32, 200);
    using TForm_ = TSheetfoldForm;
    // The edits must be added in the order Left, Top, Width, Height, because ArrangeLengthEdits
    // puts even entries in the first column and odd ones in the second.
    FLeftEdit = AddLengthEdit(104, 8, 48, [](const TLayerElement* e) { return e->GetLeft(); }, &TForm_::SetLeftText);
    FTopEdit = AddLengthEdit(103, 112, 48, [](const TLayerElement* e) { return e->GetTop(); }, &TForm_::SetTopText);
    FWidthEdit = AddLengthEdit(106, 8, 74, [](const TLayerElement* e) { return e->GetWidth(); }, &TForm_::SetWidthText);
    FHeightEdit =
        AddLengthEdit(105, 112, 74, [](const TLayerElement* e) { return e->GetHeight(); }, &TForm_::SetHeightText);

    FCenterHorz = AddFlagBox(108, 8, 102, [this](bool on) { FForm->SetHorzCenter(on); });
    FCenterVert = AddFlagBox(107, 8, 120, [this](bool on) { FForm->SetVertCenter(on); });
    FFitToPage = AddFlagBox(109, 8, 138, [this](bool on) { FForm->SetFitToPage(on); });
    FPositionGroup.insert(FPositionGroup.end(), {FCenterHorz, FCenterVert, FFitToPage});

    TSkinLabel* unitsLabel = AddLabel(111, 8, 160, 50);
    auto unitButton = [this](int tag, int x, int width) {
        TSkinRadioButton* button = New<TSkinRadioButton>(FForm);
        button->SetTag(tag);
        button->SetGroupIndex(1);
        button->SetCaption(AnsiToWide(InterfaceText(tag, "")));
        button->SetBounds(x, 158, width, 19);
        button->SetParent(this);
        return button;
    };
    FMillimeters = unitButton(112, 60, 78);
    FInches = unitButton(113, 140, 70);
    // Checked before it is bound: the form starts in millimetres and has nothing to change.
    FMillimeters->SetChecked(true);
    // Only a click that leaves its own button checked changes units: to millimetres for the first
    // button and to inches for the second.
    for (auto [button, inches] : {std::pair{FMillimeters, false}, std::pair{FInches, true}}) {
        button->OnClick = TNotifyEvent([this, button, inches](TObject*) {
            if (!FRefreshing && button->GetChecked())
                FForm->ChangeUnits(inches);
        });
    }

    FKeepRatio = AddFlagBox(110, 8, 182, [this](bool on) { FForm->SetKeepRatio(on); });
    FSizeLabel = AddLabel(120, 8, 204, 100);
    FSizeValue = AddLabel(0, 110, 204, 100, " ");
    FResolutionLabel = AddLabel(121, 8, 220, 100);
    FResolutionValue = AddLabel(0, 110, 220, 100, " ");
    FCurrentResolutionLabel = AddLabel(122, 8, 236, 100);
    FCurrentResolutionValue = AddLabel(0, 110, 236, 100, " ");
    FToSource = New<TSkinButton>(FForm);
    FToSource->SetTag(123);
    FToSource->SetCaption(AnsiToWide(InterfaceText(123, "")));
    FToSource->SetBounds(8, 254, 90, 22);
    FToSource->SetParent(this);
    FToSource->OnClick = TNotifyEvent([this](TObject*) { ToSource(); });
    FTitleVisible = AddFlagBox(119, 8, 282, [this](bool on) { FForm->SetCaptionVisible(on); });

    FTitleLabel = AddLabel(114, 8, 308, 120);
    AddAlignmentButton(115, txLeft, 140, L"L");
    AddAlignmentButton(116, txCenter, 162, L"C");
    AddAlignmentButton(117, txRight, 184, L"R");
    FFontButton = New<TSkinButton>(FForm);
    FFontButton->SetTag(118);
    FFontButton->SetCaption(AnsiToWide(InterfaceText(118, "")));
    FFontButton->SetBounds(8, 332, 70, 22);
    FFontButton->SetParent(this);
    FFontButton->OnClick = TNotifyEvent([this](TObject*) { ChooseElementFont(); });
    FFontNameLabel = AddLabel(0, 84, 336, 124, " ");
    FTextMemo = New<TMemo>(FForm);
    FTextMemo->SetBounds(8, 358, 200, 56);
    FTextMemo->SetScrollBars(ssVertical);
    FTextMemo->SetParent(this);
    TBoundEdit* memo = Bind(FTextMemo, [this] { return FTextMemo->GetText(); }, [this](const std::string& text) {
        // The memo holds a text's own text, or an image's title.
        if (Is<TLayerText>(FForm->GetFirstSelected()))
            FForm->SetElementText(text);
        else
            FForm->SetCaptionText(text);
    });
    HandleEdits(memo, FTextMemo->OnKeyPress, FTextMemo->OnChange, FTextMemo->OnExit);
    // These places are read from the design bounds set above. PlaceTextRows always offsets from
    // them, so raising the rows twice does not move them further.
    FTextRowPlaces = TTextRowPlaces{FTitleLabel->GetTop(), FAlignButtons[txLeft]->GetTop(), FFontButton->GetTop(),
                                    FFontNameLabel->GetTop(), FTextMemo->GetTop(), FTextMemo->GetHeight()};

    // The bool marks the rows whose last control stretches, here the name box row and the font
    // name row.
    FRows = {{RowOf({FActiveLabel, FNameBox}), true},
             {RowOf({unitsLabel, FMillimeters, FInches}), false},
             {RowOf({FToSource}), false},
             {RowOf({FTitleLabel, FAlignButtons[txLeft], FAlignButtons[txCenter], FAlignButtons[txRight]}), false},
             {RowOf({FFontButton, FFontNameLabel}), true}};
    // Records the design span of the size value label; ArrangeValueColumn keeps its right edge for
    // every value label.
    FValueColumnLeft = FSizeValue->GetLeft();
    FValueColumnRight = FSizeValue->GetLeft() + FSizeValue->GetWidth();

    // These controls need exactly one selected element. The length edits and the flags belong to
    // FPositionGroup instead.
    FElementGroup = {FTitleVisible,        FTextMemo,  FFontNameLabel,   FFontButton,
                     FAlignButtons[0],     FAlignButtons[1], FAlignButtons[2], FSizeLabel,
                     FSizeValue,           FResolutionLabel, FResolutionValue, FCurrentResolutionLabel,
                     FCurrentResolutionValue, FToSource, FKeepRatio};
}

int TImagePanel::DesignWidth() const
{
    // The active label's left offset is added again as a right margin that matches the left one.
    return ContentRight() + FActiveLabel->GetLeft();
}

void TImagePanel::ArrangeForTexts()
{
    for (const auto& [row, lastStretches] : FRows)
        ArrangeRow(row, lastStretches);
    ArrangeLengthEdits();
    ArrangeValueColumn();
}

void TImagePanel::ArrangeLengthEdits()
{
    // The edit's borders and its margins beside the text.
    constexpr int EditFrame = 14;
    constexpr int ColumnGap = 4;
    // Each edit fits the text "0000.00" plus 14; e.g. a text width of 46 gives 60.
    const int editWidth = TextWidth(FLeftEdit, L"0000.00") + EditFrame;
    int left = FActiveLabel->GetLeft();
    // Left and Width share the first column, Top and Height the second.
    for (size_t column = 0; column < 2; ++column) {
        // labelWidth is the widest caption in this column, so both labels in it end where their
        // edits begin; e.g. captions of 30 and 38 give both labels 38.
        int labelWidth = 0;
        for (size_t row = column; row < FLengthEdits.size(); row += 2)
            labelWidth = std::max(labelWidth, CaptionWidth(FLengthEdits[row][0]));
        int right = left;
        for (size_t row = column; row < FLengthEdits.size(); row += 2) {
            auto [label, edit, upDown] = FLengthEdits[row];
            label->SetBounds(left, label->GetTop(), labelWidth, label->GetHeight());
            edit->SetBounds(left + labelWidth, edit->GetTop(), editWidth, edit->GetHeight());
            upDown->SetBounds(left + labelWidth + editWidth, upDown->GetTop(), upDown->GetWidth(), upDown->GetHeight());
            // right ends at the column's last up-down, and the next column starts 4 past it.
            right = upDown->GetLeft() + upDown->GetWidth();
        }
        left = right + ColumnGap;
    }
}

void TImagePanel::ArrangeValueColumn()
{
    const std::pair<TSkinLabel*, TSkinLabel*> rows[] = {
        {FSizeLabel, FSizeValue}, {FResolutionLabel, FResolutionValue}, {FCurrentResolutionLabel, FCurrentResolutionValue}};
    // valueLeft starts at the design left and moves right only as far as the widest label needs;
    // e.g. a label at 8 with a caption 120 wide gives 128.
    int valueLeft = FValueColumnLeft;
    for (auto [label, value] : rows)
        valueLeft = std::max(valueLeft, label->GetLeft() + CaptionWidth(label));
    for (auto [label, value] : rows) {
        label->SetWidth(valueLeft - label->GetLeft());
        // The value keeps the design right edge but is never narrower than 16, even when a long
        // label pushes valueLeft past that edge.
        value->SetBounds(valueLeft, value->GetTop(), std::max(FValueColumnRight - valueLeft, 16), value->GetHeight());
    }
}

int TImagePanel::DesignMinHeight() const
{
    // Down to the text memo at its design height: a panel held at its minimum must not hide the
    // rows of the title, its font and its text.
    return FTextRowPlaces.MemoTop + FTextRowPlaces.MemoHeight + FActiveLabel->GetTop();
}

TSkinButton* TImagePanel::GetAlignmentButton(TTextAlignment alignment) const
{
    return FAlignButtons[alignment >= txLeft && alignment <= txCenter ? alignment : txLeft];
}

bool TImagePanel::OwnsEditWindow(HWND window) const
{
    // A null window belongs to no edit.
    if (!window)
        return false;
    for (const auto& bound : FEdits) {
        // A control with no window yet cannot hold the focus and is skipped.
        if (!bound->Control->HandleAllocated())
            continue;
        HWND handle = bound->Control->GetWindowHandle();
        // The name box types into an edit window of its own.
        if (window == handle || ::GetParent(window) == handle)
            return true;
    }
    return false;
}

void TImagePanel::LanguageChanged()
{
    // Kept for ShowSelection, which captions the resolution label with it only for an image.
    FResolutionText = InterfaceText(121, "Resolution:");
    FTitleLabel->SetCaption(TitleCaption());
}

std::wstring TImagePanel::TitleCaption() const
{
    // Reads FPlacedForText as PlaceTextRows last set it, so it must run after PlaceTextRows, as
    // ShowSelection does.
    return AnsiToWide(FPlacedForText ? ConstText(10, "Text") + ":" : ConstText(9, "Title") + ":");
}

// ---- Showing the selection ----

void TImagePanel::ShowSelection(TLayerSelection* selection)
{
    // What the user typed is applied before the panel shows the selection again.
    CommitPendingEdit();
    {
        // Every control change inside this block runs with FRefreshing raised, so the handlers
        // above write nothing back and mark nothing pending. The counter drops again when the
        // scope ends.
        TCountScope refreshing(FRefreshing);
        FNameBox->SetText(FForm->GetSelectionName());
        FLeftEdit->SetText(FForm->GetLeftText());
        FTopEdit->SetText(FForm->GetTopText());
        FWidthEdit->SetText(FForm->GetWidthText());
        FHeightEdit->SetText(FForm->GetHeightText());
        FCenterHorz->SetChecked(FForm->GetHorzCenter());
        FCenterVert->SetChecked(FForm->GetVertCenter());
        FFitToPage->SetChecked(FForm->GetFitToPage());

        // The first item is read unguarded; UpdateProperties calls this only when at least one
        // element is selected.
        TLayerElement* first = selection->GetItem(0);
        // image and text are true only for a single element, so a multiple selection counts as
        // neither.
        const bool single = selection->Count() == 1;
        const bool image = single && Is<TLayerImage>(first);
        const bool text = single && Is<TLayerText>(first);
        // The size, resolution and keep-ratio rows are hidden only for a single text. For anything
        // else they stay visible and are filled or emptied below.
        for (TControl* c : std::initializer_list<TControl*>{FSizeLabel, FSizeValue, FResolutionLabel, FResolutionValue,
                                                            FCurrentResolutionLabel, FCurrentResolutionValue, FKeepRatio})
            c->SetVisible(!text);
        FToSource->SetVisible(image);
        FTitleVisible->SetVisible(!text);
        if (text || image) {
            const TTextAlignment alignment = FForm->GetTextAlignment();
            FAlignButtons[alignment]->SetChecked(true);
            // The font line, as name, comma and size, is set only when the form has a font for the
            // element.
            if (TFont* font = FForm->GetElementFont())
                FFontNameLabel->SetCaption(AnsiToWide(font->GetName() + ", " + std::to_string(font->GetSize())));
        }
        // Both read False for anything but a single image: a rectangle shows them unchecked.
        FKeepRatio->SetChecked(FForm->GetKeepRatio());
        FTitleVisible->SetChecked(FForm->GetCaptionVisible());
        if (image) {
            auto* picture = As<TLayerImage>(first);
            FResolutionLabel->SetCaption(AnsiToWide(FResolutionText));
            FTextMemo->SetText(FForm->GetCaptionText());
            FSizeValue->SetCaption(std::to_wstring(picture->GetImageWidth()) + L" x " +
                                   std::to_wstring(picture->GetImageHeight()));
            FResolutionValue->SetCaption(PixelsPerInchText(FForm->GetSourceResolution()));
            FCurrentResolutionValue->SetCaption(PixelsPerInchText(FForm->GetImageResolution()));
        } else if (text) {
            FTextMemo->SetText(FForm->GetElementText());
        }
        // The rows are placed before the caption is read, because TitleCaption depends on the
        // placement just made.
        PlaceTextRows(text);
        FTitleLabel->SetCaption(TitleCaption());
        // What the selection has no value for is emptied, or the previous element's would stay:
        // pixel sizes belong to an image alone, a font and a text to an image or a text alone.
        if (!image) {
            for (TSkinLabel* label : {FSizeValue, FResolutionValue, FCurrentResolutionValue})
                label->SetCaption(L"");
        }
        if (!image && !text) {
            FFontNameLabel->SetCaption(L"");
            FTextMemo->SetText("");
        }
        // Records the elements shown, in order, for ShowsSelection to compare against later.
        FShownSelection.clear();
        for (int i = 0; i < selection->Count(); ++i)
            FShownSelection.push_back(selection->GetItem(i));
    }
    // Enabling runs after the refresh scope has ended; it changes enabled states only, not values.
    EnableFor(selection->Count());
}

void TImagePanel::ShowNothing()
{
    // Nothing is selected: nothing is left for a half-typed edit to go to.
    FPendingEdit = nullptr;
    // An empty record matches no non-empty selection until the panel is filled again.
    FShownSelection.clear();
    {
        TCountScope refreshing(FRefreshing);
        for (TSkinLabel* label : {FSizeValue, FResolutionValue, FCurrentResolutionValue, FFontNameLabel})
            label->SetCaption(L"");
        FTextMemo->SetText("");
        FNameBox->SetText("");
        for (TEdit* edit : {FLeftEdit, FTopEdit, FWidthEdit, FHeightEdit})
            edit->SetText("");
        for (TCheckBox* box : {FCenterHorz, FCenterVert, FFitToPage, FKeepRatio, FTitleVisible})
            box->SetChecked(false);
    }
    EnableFor(0);
}

void TImagePanel::EnableFor(int selectedCount)
{
    // E.g. three selected elements enable the position group and disable the element group; zero
    // disables both.
    SetGroupEnabled(FPositionGroup, selectedCount > 0);
    SetGroupEnabled(FElementGroup, selectedCount == 1);
}

void TImagePanel::SetGroupEnabled(const std::vector<TControl*>& group, bool enabled)
{
    for (TControl* control : group)
        control->SetEnabled(enabled);
}

// For a selected text the image rows are hidden: the title with the alignment buttons, the font
// and the memo move up together into their place, and the memo grows to the panel's bottom.
void TImagePanel::PlaceTextRows(bool raised)
{
    // Recorded for TitleCaption.
    FPlacedForText = raised;
    const TTextRowPlaces& design = FTextRowPlaces;
    // The shift lifts the alignment row into the keep-ratio row's place. E.g. AlignTop 304 and a
    // keep-ratio top of 182 give 122, which moves the memo from 358 to 236.
    const int shift = raised ? design.AlignTop - FKeepRatio->GetTop() : 0;
    FTitleLabel->SetTop(design.TitleTop - shift);
    for (TSkinButton* button : FAlignButtons)
        button->SetTop(design.AlignTop - shift);
    FFontButton->SetTop(design.FontButtonTop - shift);
    FFontNameLabel->SetTop(design.FontNameTop - shift);
    const int memoTop = design.MemoTop - shift;
    // A raised memo reaches down to 6 above the client bottom but never shrinks below its design
    // height; e.g. a client height of 440 with memo top 236 gives 198.
    const int height = raised ? std::max(design.MemoHeight, GetClientHeight() - 6 - memoTop) : design.MemoHeight;
    FTextMemo->SetBounds(FTextMemo->GetLeft(), memoTop, FTextMemo->GetWidth(), height);
}

void TImagePanel::FocusTextMemo()
{
    // Nothing happens when the memo cannot take the focus.
    if (!FTextMemo->CanFocus())
        return;
    FTextMemo->SetFocus();
    FTextMemo->SelectAll();
}

// ---- Edits ----

void TImagePanel::KeyPress(TBoundEdit* bound, char& key)
{
    // Ctrl+Enter breaks a line of the text; Enter alone commits it.
    if (key == '\n' && bound->Control == FTextMemo) {
        // Zeroing the key stops the memo from handling it itself. EM_REPLACESEL with TRUE inserts
        // the line break at the caret as an undoable change.
        key = 0;
        SendMessageA(FTextMemo->GetHandle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("\r\n"));
        return;
    }
    if (key != '\r')
        return;
    // Enter is swallowed so that it adds no line break to the memo.
    key = 0;
    Commit(bound);
}

// The user changed an edit: it is committed on Enter, on leaving it, and before anything else
// changes the selection or shows it again.
void TImagePanel::Changed(TBoundEdit* bound)
{
    // Events fired while the panel fills itself are not the user's typing.
    if (!FRefreshing)
        FPendingEdit = bound;
}

void TImagePanel::Exited(TBoundEdit* bound)
{
    // Leaving an edit that was only filled, or that Enter already committed, commits nothing.
    if (FRefreshing || bound != FPendingEdit)
        return;
    Commit(bound);
    // After the commit the panel is filled again from the elements, so the edit shows the value as
    // the form applied it.
    TLayerSelection* selection = FForm->GetSelectionList();
    if (selection && selection->Count() > 0)
        FForm->UpdateProperties(selection);
}

void TImagePanel::CommitPendingEdit()
{
    // The pending edit is taken and cleared first, so it is dropped even when the selection has
    // changed and nothing is committed.
    TBoundEdit* pending = std::exchange(FPendingEdit, nullptr);
    // What was typed belongs to the elements the panel showed while it was typed.
    if (pending && ShowsSelection())
        Commit(pending);
}

bool TImagePanel::ShowsSelection()
{
    TLayerSelection* selection = FForm->GetSelectionList();
    // The selection must have the same count and the same elements in the same order; a reordered
    // selection counts as a different one.
    if (!selection || selection->Count() != static_cast<int>(FShownSelection.size()))
        return false;
    for (int i = 0; i < selection->Count(); ++i)
        if (selection->GetItem(i) != FShownSelection[static_cast<size_t>(i)])
            return false;
    return true;
}

void TImagePanel::Commit(TBoundEdit* bound)
{
    // Committing the pending edit clears it, so a later exit or CommitPendingEdit does not write
    // it twice.
    if (FPendingEdit == bound)
        FPendingEdit = nullptr;
    TLayerSelection* selection = FForm->GetSelectionList();
    // With nothing selected there is no element for the text, and during a refresh the text is the
    // form's own.
    if (FRefreshing || !selection || selection->Count() == 0)
        return;
    bound->Commit(bound->Text());
}

void TImagePanel::Nudge(TEdit* edit, TBoundEdit* bound, const std::function<int(const TLayerElement*)>& value, int delta)
{
    // The arrows take no focus, so nothing has left the edit typed into: what it holds goes in
    // first, as leaving it would have done, before the refresh below shows the elements again.
    CommitPendingEdit();
    // The step is applied to the first selected element's value; e.g. Left 1000 with a step of 100
    // and btNext gives 1100, formatted in the form's units.
    TLayerElement* first = FForm->GetFirstSelected();
    if (!first)
        return;
    edit->SetText(FForm->FormatLength(value(first) + delta));
    // Commit needs no pending mark because it writes the edit's text directly. The panel is then
    // filled again for all fields.
    Commit(bound);
    FForm->UpdateProperties(FForm->GetSelectionList());
}

// ---- Buttons and lists ----

void TImagePanel::FillNameList()
{
    // Rebuilt each time the list drops down from the enabled elements of the current page, with
    // each element's pointer as its item's object. With no page the list stays empty.
    TStrings* items = FNameBox->GetItems();
    items->Clear();
    TSheetfoldPage* page = FForm->GetCurrentPage();
    if (!page)
        return;
    for (int i = 0; i < page->Count(); ++i) {
        TLayerElement* e = page->GetItem(i);
        if (e->GetEnabled())
            items->AddObject(e->GetName(), e);
    }
}

void TImagePanel::SelectNamed()
{
    int index = FNameBox->GetItemIndex();
    TSheetfoldPage* page = FForm->GetCurrentPage();
    TLayerSelection* selection = FForm->GetSelectionList();
    if (index < 0 || !page || !selection)
        return;
    auto* element = static_cast<TLayerElement*>(FNameBox->GetItems()->GetObject(index));
    // The list was filled when it opened; the element may have gone since.
    if (!element || page->IndexOf(element) < 0)
        return;
    // The selection becomes just this one element.
    selection->Clear();
    selection->Add(element);
}

void TImagePanel::ChooseElementFont()
{
    // The dialog opens on the element's font when there is one, otherwise on whatever it held
    // last.
    TFontDialog* dialog = FForm->GetElementFontDialog();
    if (TFont* font = FForm->GetElementFont())
        dialog->GetFont()->Assign(font);
    if (!dialog->Execute(FForm->GetHandle()))
        return;
    FForm->SetElementFont(dialog->GetFont());
    // The choice also becomes the form's default font.
    FForm->GetDefaultFont()->Assign(dialog->GetFont());
    FForm->UpdateProperties(FForm->GetSelectionList());
}

void TImagePanel::ToSource()
{
    TLayerSelection* selection = FForm->GetSelectionList();
    // Only a single selected image can go back to its source size. Both resolution axes must be
    // positive, which also keeps MulDiv from dividing by zero.
    if (!selection || selection->Count() != 1 || !Is<TLayerImage>(selection->GetItem(0)))
        return;
    auto* image = As<TLayerImage>(selection->GetItem(0));
    POINT source = image->GetResolution();
    if (source.x <= 0 || source.y <= 0)
        return;
    // Pixels times 2540 over the resolution, rounded by MulDiv; e.g. 600 pixels at 300 dpi give
    // 5080. The position stays and only the size changes.
    int width = MulDiv(image->GetImageWidth(), 2540, source.x);
    int height = MulDiv(image->GetImageHeight(), 2540, source.y);
    image->SetBounds(image->GetLeft(), image->GetTop(), width, height);
}
