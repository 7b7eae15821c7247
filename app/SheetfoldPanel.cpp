/*
 * The shared base of the side panels: it sets the panel's caption from the language, then has the
 * subclass build its controls, and gives helpers that size and place those controls to fit their
 * translated captions. A subclass records each row once with RowOf while the controls still sit at
 * their design positions. After a language is applied, it passes each row to ArrangeRow, which
 * widens and shifts the controls through CaptionWidth. ContentRight then gives the right edge of
 * the laid-out content.
 */
#include "app/SheetfoldPanel.h"

#include <algorithm>

#include "app/MainForm.h"
#include "platform/ScopeGuards.h"

SF_IMPLEMENT_ABSTRACT(TSheetfoldPanel, TSkinDockablePanel)

TSheetfoldPanel::TSheetfoldPanel(TSheetfoldForm* form, int tag, const char* defaultCaption)
    : TSkinDockablePanel(form), FForm(form), FDefaultCaption(defaultCaption)
{
    SetTag(tag);
}

void TSheetfoldPanel::AfterConstruction()
{
    TSkinDockablePanel::AfterConstruction();
    // The caption is set before Build, so the subclass builds under the translated caption.
    SetCaption(AnsiToWide(InterfaceText(GetTag(), FDefaultCaption)));
    SetCloseButtonWhenDocked(true);
    Build();
}

TSkinLabel* TSheetfoldPanel::AddLabel(int tag, int x, int y, int width, const std::string& caption)
{
    TSkinLabel* label = New<TSkinLabel>(FForm);
    label->SetTag(tag);
    // A given caption wins. An empty one is looked up by tag only when the tag is positive, so tag
    // 0 with no caption leaves the label blank.
    label->SetCaption(AnsiToWide(caption.empty() && tag > 0 ? InterfaceText(tag, "") : caption));
    label->SetBounds(x, y, width, 17);
    label->SetParent(this);
    return label;
}

TSheetfoldPanel::TRow TSheetfoldPanel::RowOf(std::initializer_list<TControl*> controls)
{
    TRow row;
    for (TControl* control : controls)
        row.push_back(TRowPlace{control, control->GetLeft(), control->GetWidth()});
    return row;
}

int TSheetfoldPanel::TextWidth(TControl* control, const std::wstring& text)
{
    TWindowDC screen;
    // The font is selected into the screen DC so the extent is measured in the control's own font.
    TSelectGuard font(screen.Get(), control->GetFont()->GetHandle());
    SIZE size{};
    GetTextExtentPoint32W(screen.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

int TSheetfoldPanel::CaptionWidth(TControl* control)
{
    // Room beside the text: a label's gap to what follows, a radio button's gap before the next
    // one, a button's frame, the box of a check box.
    constexpr int LabelGap = 4;
    constexpr int RadioGap = 8;
    constexpr int ButtonFrame = 12;
    const int box = GetSystemMetrics(SM_CXMENUCHECK) + 8;
    auto shown = [control](std::wstring caption) {
        // Each '&' is only a mnemonic marker and is not drawn, so it is left out of the
        // measurement.
        caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
        return TextWidth(control, caption);
    };
    if (Is<TSkinCustomLabel>(control))
        return ThemedTextWidth(static_cast<TSkinTextObject*>(control)) + LabelGap;
    if (Is<TSkinCustomRadioButton>(control))
        return ThemedTextWidth(static_cast<TSkinTextObject*>(control)) + RadioGap;
    if (Is<TSkinCustomButton>(control))
        return shown(static_cast<TSkinCustomButton*>(control)->GetCaption()) + ButtonFrame;
    if (Is<TCheckBox>(control))
        return shown(AnsiToWide(control->GetCaption())) + box;
    return 0;
}

int TSheetfoldPanel::ThemedTextWidth(TSkinTextObject* control)
{
    // The control draws its text inside its margins and paddings, a radio button's glyph among them.
    std::wstring caption = control->ComposeCaption();
    caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
    RECT pad{};
    control->GetPaddings(pad);
    const TSkinControlMargins* margins = control->GetMargins();
    return TextWidth(control, caption) + pad.left + pad.right + margins->GetLeft() + margins->GetRight();
}

void TSheetfoldPanel::ArrangeRow(const TRow& row, bool lastStretches)
{
    int shift = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        const TRowPlace& place = row[i];
        // The shift adds up every earlier widening, so each control keeps its design gap to the
        // one before it.
        const int left = place.Left + shift;
        const int need = CaptionWidth(place.Control);
        int width = place.Width;
        if (i + 1 < row.size()) {
            // The room up to the next control is this one's.
            const int room = row[i + 1].Left - place.Left;
            if (need > room) {
                // Example: lefts 10 and 70 with width 50 leave a room of 60. A need of 75 shifts
                // later controls by 15 and makes this width max(50+15, 75) = 75.
                shift += need - room;
                // A design narrower than the room up to the next control still grows to the need.
                width = std::max(width + need - room, need);
            }
        } else if (lastStretches) {
            // This keeps the design right edge. With the example's shift of 15, a last control at
            // 70 with width 40 gets max(25, need, 16), so it is never narrower than 16.
            width = std::max({place.Left + place.Width - left, need, 16});
        } else {
            width = std::max(width, need);
        }
        place.Control->SetBounds(left, place.Control->GetTop(), width, place.Control->GetHeight());
    }
}

int TSheetfoldPanel::ContentRight() const
{
    // A panel with no controls gives 0.
    int right = 0;
    for (int i = 0; i < GetControlCount(); ++i) {
        TControl* control = GetControl(i);
        right = std::max(right, control->GetLeft() + control->GetWidth());
    }
    return right;
}
