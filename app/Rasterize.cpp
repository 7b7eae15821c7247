/*
 * Works out the bytes a 24-bit raster of an extent given in hundredths of a millimetre takes at a
 * resolution, and binary-searches for the highest resolution that stays within MaxRasterBytes. It
 * reads typed resolutions and decides whether to refuse them; these rules are shared with other
 * boxes. TRasterizeForm presets its combo box from FResolution when shown. On OK, CloseQuery
 * checks the entry against FMaxResolution and stores it only when it is accepted.
 */
#include "app/Rasterize.h"

#include "app/SfLanguage1.h"
#include "platform/Dialogs.h"
#include "platform/SysUtils.h"

namespace {

constexpr int64_t HundredthsMmPerInch = 2540;
// No search for a cap goes beyond this: a picture small enough to allow more needs no more.
constexpr int ResolutionCeiling = 100000;

// Rounds half up. A length of zero or below counts as 1, and the result is at least 1 pixel. For
// example, 21000 at 300 dpi gives (6300000 + 1270) / 2540 = 2480.
int64_t PixelsAt(LONG hundredthsMm, int resolution)
{
    int64_t length = hundredthsMm > 0 ? hundredthsMm : 1;
    int64_t pixels = (length * resolution + HundredthsMmPerInch / 2) / HundredthsMmPerInch;
    return pixels > 0 ? pixels : 1;
}

}  // namespace

int64_t RasterBytes(SIZE extent, int resolution)
{
    // Each row is 3 bytes per pixel, rounded up to a multiple of 4: 5 pixels take 15 bytes, padded
    // to 16.
    int64_t stride = (PixelsAt(extent.cx, resolution) * 3 + 3) / 4 * 4;
    return stride * PixelsAt(extent.cy, resolution);
}

// Relies on RasterBytes never falling as the resolution rises. The loop ends on the largest
// resolution that fits, or on 1 when even 1 dpi is too large.
int MaxResolutionForExtent(SIZE extent)
{
    int low = 1;
    int high = ResolutionCeiling;
    while (low < high) {
        // The +1 rounds the middle up. With low 5 and high 6 the middle is 6; rounding down would
        // give 5, and low = middle would then loop forever.
        int middle = low + (high - low + 1) / 2;
        if (RasterBytes(extent, middle) <= MaxRasterBytes)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

bool ParseResolution(const std::string& text, int& resolution)
{
    int value = 0;
    // The whole text must convert; 0 and negative values are refused, and resolution is left
    // untouched on false.
    if (!TryStrToInt(text, value) || value < 1)
        return false;
    resolution = value;
    return true;
}

std::string BadResolutionText()
{
    return ConstText(20, "The resolution value is incorrect.  It has to be a positive value above 0.");
}

std::string RasterizationCaption()
{
    return ConstText(17, "Rasterization");
}

std::string ResolutionRefusal(std::optional<int> typed, int maxResolution)
{
    // No readable number gives the general message; a value up to the maximum gives the empty text
    // that accepts it.
    if (!typed)
        return BadResolutionText();
    if (*typed <= maxResolution)
        return {};
    // Key 22 is not among the keys every language file shares, so English is its default; a
    // language file may still carry it.
    return Format(ConstText(22, "The resolution is too high for this page.  The largest resolution it allows is %d dpi."),
                  {TFormatArg(maxResolution)});
}

// TRasterizeForm

SF_IMPLEMENT_COMPONENT(TRasterizeForm, TForm)

namespace {

// Created owned by the parent and placed on it in one step.
template <class T>
T* AddControl(TWinControl* parent, int left, int top, int width, int height)
{
    T* control = New<T>(parent);
    control->SetBounds(left, top, width, height);
    control->SetParent(parent);
    return control;
}

}  // namespace

TRasterizeForm::TRasterizeForm(TComponent* owner) : TForm(owner)
{
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetTag(8101);
    SetCaption("Rasterize");
    SetClientWidth(292);
    SetClientHeight(88);

    // Fixed before it is placed: sizing itself to its still empty caption would shrink it to a
    // sliver that keeps only the caption's last letter.
    FPromptLabel = New<TLabel>(this);
    FPromptLabel->SetAutoSize(false);
    FPromptLabel->SetBounds(8, 18, 170, 17);
    FPromptLabel->SetParent(this);
    FPromptLabel->SetAlignment(taRightJustify);
    FPromptLabel->SetTag(8102);
    FPromptLabel->SetCaption("Rasterize at this resolution:");

    // The presets are offered, but the text stays free to edit. Tab order 0 puts the focus in the
    // box first.
    FDPIComboBox = AddControl<TComboBox>(this, 184, 14, 64, 21);
    FDPIComboBox->SetName("DPIComboBox");
    for (const char* item : {"100", "150", "300", "600"})
        FDPIComboBox->GetItems()->Add(item);
    FDPIComboBox->SetTabOrder(0);

    FUnitLabel = AddControl<TLabel>(this, 254, 18, 30, 17);
    FUnitLabel->SetCaption("DPI");

    FOkButton = AddControl<TButton>(this, 64, 52, 75, 25);
    FOkButton->SetTag(8103);
    FOkButton->SetCaption("Ok");
    // Enter presses OK and Esc presses Cancel, each closing the box with its modal result.
    FOkButton->SetDefault(true);
    FOkButton->SetModalResult(mrOk);

    FCancelButton = AddControl<TButton>(this, 152, 52, 75, 25);
    FCancelButton->SetTag(8104);
    FCancelButton->SetCaption("Cancel");
    FCancelButton->SetCancel(true);
    FCancelButton->SetModalResult(mrCancel);
}

void TRasterizeForm::AfterConstruction()
{
    // The language file's texts replace the English captions only after every control exists.
    TForm::AfterConstruction();
    TSfLanguage::Instance()->ApplyToTree(this, "Interface");
}

void TRasterizeForm::DoShow()
{
    // A preset below 1, such as the 0 the text rasterization passes, shows as 100.
    if (FResolution < 1)
        FResolution = 100;
    // Shown before the base class shows the form.
    FDPIComboBox->SetText(IntToStr(FResolution));
    TForm::DoShow();
}

bool TRasterizeForm::CloseQuery()
{
    // Only OK asks for a valid entry: whoever cancels must always get out.
    if (GetModalResult() != mrOk)
        return TForm::CloseQuery();
    // Filled only when the text parses; otherwise the optional stays empty and gives the general
    // message.
    int value = 0;
    const bool readable = ParseResolution(FDPIComboBox->GetText(), value);
    if (std::string refusal = ResolutionRefusal(readable ? std::optional(value) : std::nullopt, FMaxResolution);
        !refusal.empty()) {
        // The box keeps open and the focus returns to the entry, so the user can correct it.
        MessageDlg(refusal, RasterizationCaption(), MB_ICONERROR, GetHandle());
        FDPIComboBox->SetFocus();
        return false;
    }
    // FResolution is written only after the base class agrees to close, so a refused close leaves
    // it as it was.
    if (!TForm::CloseQuery())
        return false;
    FResolution = value;
    return true;
}
