// The resolution rules of the rasterize and export boxes: what counts as a resolution, and the
// cap that keeps a raster within memory the program can get, beyond which a typed entry is refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "DialogLanguage.h"
#include "DialogTestSupport.h"
#include "app/Export.h"
#include "app/Rasterize.h"
#include "platform/ScopeGuards.h"

TEST(Resolution, OnlyWholeIntegersAboveZeroAreResolutions)
{
    // 77 is a marker value, used to show that a refused text leaves the value unchanged.
    int resolution = 77;
    // Signs, spaces, fractions, exponents, trailing units and text too large for an int are all
    // refused.
    for (const char* bad : {"", " ", "0", "-5", "12a", "a12", "3.5", "300 dpi", "1e3", "99999999999", "+", "-0"}) {
        EXPECT_FALSE(ParseResolution(bad, resolution)) << '"' << bad << '"';
        EXPECT_EQ(resolution, 77) << "a refused text leaves the value alone";
    }
    ASSERT_TRUE(ParseResolution("300", resolution));
    EXPECT_EQ(resolution, 300);
    ASSERT_TRUE(ParseResolution("1", resolution));
    EXPECT_EQ(resolution, 1);
    // The largest int is accepted; the longer "99999999999" above is refused.
    ASSERT_TRUE(ParseResolution("2147483647", resolution));
    EXPECT_EQ(resolution, 2147483647);
}

// As the first case shows, 2540 extent units make one inch, and each row of three bytes per pixel
// is padded to a multiple of 4.
TEST(Resolution, RasterBytesCountAlignedRowsOfThreeBytes)
{
    // One inch square at 100 dpi: rows of 300 bytes, 100 of them.
    EXPECT_EQ(RasterBytes(SIZE{2540, 2540}, 100), 30000);
    // 190 mm at 300 dpi is 2244 pixels; 2244 * 3 is already aligned.
    EXPECT_EQ(RasterBytes(SIZE{19000, 2540}, 300), int64_t(2244) * 3 * 300);
    // 1 pixel wide rows take 4 bytes; an empty extent still counts one pixel.
    EXPECT_EQ(RasterBytes(SIZE{1, 1}, 1), 4);
    // A zero or negative extent counts as one pixel: 3 bytes, padded to 4, on one row.
    EXPECT_EQ(RasterBytes(SIZE{0, -5}, 600), 4);
    // Far beyond 32 bits without overflow.
    EXPECT_GT(RasterBytes(SIZE{29700, 42000}, 100000), int64_t(1) << 40);
}

TEST(Resolution, CapIsTheHighestResolutionThatFits)
{
    for (SIZE extent : {SIZE{21000, 29700}, SIZE{29700, 42000}, SIZE{2540, 2540}, SIZE{100000, 500}}) {
        // The cap is exact: it fits within MaxRasterBytes, and one dpi more does not.
        int cap = MaxResolutionForExtent(extent);
        EXPECT_LE(RasterBytes(extent, cap), MaxRasterBytes);
        EXPECT_GT(RasterBytes(extent, cap + 1), MaxRasterBytes);
    }
    // Every resolution the boxes offer stays open on the largest page.
    EXPECT_GE(MaxResolutionForExtent(DefaultRasterExtent), 600);
    EXPECT_LT(MaxResolutionForExtent(DefaultRasterExtent), 999999);
    // A tiny picture reaches the search ceiling rather than looping or overflowing.
    EXPECT_GE(MaxResolutionForExtent(SIZE{1, 1}), 10000);
}

// The box itself, driven from inside its modal loop.
namespace {

// Each step returns false while what it waits for is not there yet; TScriptedSteps runs the steps
// in order while the box's modal loop is running. Texts is a member so that the language is in
// place before Form is built.
struct RasterizeBox : testing::Test {
    TEnglishTexts Texts;
    std::unique_ptr<TRasterizeForm, TObjectFree> Form{New<TRasterizeForm>(nullptr)};

    std::function<bool()> Type(const std::string& text)
    {
        return [this, text] {
            Form->GetDPIComboBox()->SetText(text);
            return true;
        };
    }
    std::function<bool()> Press(TButton* button)
    {
        return [button] {
            // BM_CLICK goes through the button's window, as a mouse click would.
            SendMessageA(button->GetHandle(), BM_CLICK, 0, 0);
            return true;
        };
    }
    // Waits for the bad-resolution box, checks its text and dismisses it.
    std::function<bool()> DismissBadResolution(int* seen)
    {
        return [seen] {
            // "Rasterization" is the caption of the message box that refuses an entry.
            HWND box = FindThreadDialog("Rasterization");
            if (!box)
                return false;
            EXPECT_EQ(MessageBoxText(box), "The resolution value is incorrect.  It has to be a positive value above 0.");
            ++*seen;
            // Closing the message box with IDOK lets the form's modal loop go on.
            EndDialog(box, IDOK);
            return true;
        };
    }
    std::function<bool()> ExpectStillOpen()
    {
        // This waits until the message box is gone, then checks that the form was not closed along
        // with it.
        return [this] {
            if (FindThreadDialog("Rasterization"))
                return false;
            EXPECT_TRUE(IsWindowVisible(Form->GetHandle()));
            return true;
        };
    }
};

}  // namespace

TEST_F(RasterizeBox, TextsComeFromTheLanguageByTag)
{
    EXPECT_EQ(Form->GetCaption(), "Rasterize");
    EXPECT_EQ(Form->GetOkButton()->GetCaption(), "Ok");
    EXPECT_EQ(Form->GetCancelButton()->GetCaption(), "Cancel");
    EXPECT_EQ(Form->GetBorderStyle(), bsDialog);
    EXPECT_EQ(Form->GetDPIComboBox()->GetName(), "DPIComboBox");
    ASSERT_EQ(Form->GetDPIComboBox()->GetItems()->Count(), 4);
    EXPECT_EQ(Form->GetDPIComboBox()->GetItems()->Get(3), "600");

    // The prompt shows whole on the screen, right-aligned before the entry.
    TLabel* prompt = Form->GetPromptLabel();
    EXPECT_EQ(prompt->GetCaption(), "Rasterize at this resolution:");
    EXPECT_LE(prompt->GetLeft() + prompt->GetWidth(), Form->GetDPIComboBox()->GetLeft());
    Form->Show();
    UpdateWindow(Form->GetHandle());
    POINT origin{prompt->GetLeft(), prompt->GetTop()};
    ClientToScreen(Form->GetHandle(), &origin);
    TWindowDC screen;
    SIZE text{};
    {
        TSelectGuard font(screen.Get(), prompt->GetFont()->GetHandle());
        GetTextExtentPoint32A(screen.Get(), prompt->GetCaption().c_str(), int(prompt->GetCaption().size()), &text);
    }
    // inkLeft starts at the label width, meaning no ink; the columns are scanned from the left,
    // and the inner loop stops at the first pixel darker than an average of 100 per channel.
    int inkLeft = prompt->GetWidth();
    for (int x = 0; x < prompt->GetWidth(); ++x)
        for (int y = 0; y < prompt->GetHeight() && inkLeft == prompt->GetWidth(); ++y) {
            const COLORREF c = GetPixel(screen.Get(), origin.x + x, origin.y + y);
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 100)
                inkLeft = x;
        }
    // Right-aligned text starts its ink at width minus text width; the inked span must be the full
    // text width, with 4 pixels of slack, so a clipped start fails.
    EXPECT_GE(prompt->GetWidth() - inkLeft, text.cx - 4) << "the prompt shows only its end";
    Form->Hide();
}

TEST_F(RasterizeBox, InvalidEntriesKeepItOpenAndAValidOneCloses)
{
    Form->SetResolution(150);
    int refused = 0;
    std::string shown;
    // The first step records the text the box opens with, before anything is typed.
    std::vector<std::function<bool()>> steps{[&] {
        shown = Form->GetDPIComboBox()->GetText();
        return true;
    }};
    // Under Wine without a window manager a message box takes two seconds to go: two entries
    // here, the rest of the rule is tested on ParseResolution.
    for (const char* bad : {"0", "12a"}) {
        steps.push_back(Type(bad));
        steps.push_back(Press(Form->GetOkButton()));
        steps.push_back(DismissBadResolution(&refused));
        steps.push_back(ExpectStillOpen());
    }
    steps.push_back(Type("300"));
    steps.push_back(Press(Form->GetOkButton()));
    TDialogWatchdog watchdog(20000);
    TScriptedSteps script(steps);
    EXPECT_EQ(Form->ShowModal(), mrOk);
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(shown, "150");
    EXPECT_EQ(refused, 2);
    // Next reaching the step count shows that no step was left waiting.
    EXPECT_EQ(script.Next(), steps.size());
    EXPECT_EQ(Form->GetResolution(), 300);
}

TEST_F(RasterizeBox, CancelAlwaysGetsOutAndKeepsTheResolution)
{
    // A preset below 1 shows 100.
    Form->SetResolution(0);
    std::string shown;
    TDialogWatchdog watchdog;
    {
        TScriptedSteps script({[&] {
                                   shown = Form->GetDPIComboBox()->GetText();
                                   return true;
                               },
                               Type("12a"), Press(Form->GetCancelButton())});
        EXPECT_EQ(Form->ShowModal(), mrCancel);
        EXPECT_TRUE(script.Done());
    }
    EXPECT_EQ(shown, "100");
    // Cancel keeps the resolution the box opened with, even with "12a" in the entry.
    EXPECT_EQ(Form->GetResolution(), 100);
    // The close box and Esc get out of an invalid entry too.
    for (auto close : {std::function<void()>([&] { PostMessageA(Form->GetHandle(), WM_CLOSE, 0, 0); }),
                       std::function<void()>([&] { Form->GetCancelButton()->Click(); })}) {
        // Both a WM_CLOSE message and a click on Cancel end the box with mrCancel while "-5" is in
        // the entry, and the resolution stays 100.
        TScriptedSteps script({Type("-5"), [&] {
                                   close();
                                   return true;
                               }});
        EXPECT_EQ(Form->ShowModal(), mrCancel);
        EXPECT_EQ(Form->GetResolution(), 100);
    }
    EXPECT_FALSE(watchdog.Fired());
}

TEST(ResolutionBoxes, ATypedResolutionAboveWhatThePageAllowsIsRefusedWithTheLargest)
{
    TEnglishTexts texts;
    std::unique_ptr<TRasterizeForm, TObjectFree> rasterize(New<TRasterizeForm>(nullptr));
    struct TCase {
        const char* Class;
        std::function<bool(int&)> Show;
    };
    const TCase boxes[] = {
        {"TRasterizeForm",
         [&](int& resolution) {
             rasterize->SetResolution(300);
             rasterize->SetMaxResolution(700);
             bool ok = rasterize->ShowModal() == mrOk;
             resolution = rasterize->GetResolution();
             return ok;
         }},
        {"TExportForm", [](int& resolution) { return ExecuteExport(resolution, 700); }},
    };
    // Each box gets a cap of 700. Typing 2400 must bring up a refusal naming 700, and the box then
    // ends with 700 and success.
    for (const TCase& c : boxes) {
        std::string refusal;
        TDialogWatchdog watchdog(20000);
        TScriptedSteps script({TypeIntoBox(c.Class, "2400"),
                               [&] {
                                   HWND box = FindThreadDialog("Rasterization");
                                   // The step waits until the refusal box is the active window, so
                                   // the Enter key goes to it and not to the form.
                                   if (!box || GetActiveWindow() != box)
                                       return false;
                                   refusal = MessageBoxText(box);
                                   PressKeys({VK_RETURN});
                                   return true;
                               },
                               TypeIntoBox(c.Class, "700")});
        int resolution = 0;
        EXPECT_TRUE(c.Show(resolution)) << c.Class;
        EXPECT_FALSE(watchdog.Fired()) << c.Class;
        EXPECT_TRUE(script.Done()) << c.Class;
        EXPECT_EQ(refusal, "The resolution is too high for this page.  The largest resolution it allows is 700 dpi.")
            << c.Class << ": 2400 dpi was not refused";
        EXPECT_EQ(resolution, 700) << c.Class;
    }
}

TEST_F(RasterizeBox, EscapeFromTheEntryCancelsAndEnterConfirms)
{
    Form->SetResolution(150);
    TDialogWatchdog watchdog;
    // Focus goes to the combo box's edit control, and the keys are posted there, so they travel
    // the way a typed key does. The key-up lParam sets the previous-state and transition bits with
    // a repeat count of 1.
    auto key = [this](WORD vk) {
        return [this, vk] {
            HWND edit = Form->GetDPIComboBox()->GetEditHandle();
            SetFocus(edit);
            PostMessageA(edit, WM_KEYDOWN, vk, 1);
            PostMessageA(edit, WM_KEYUP, vk, 0xC0000001);
            return true;
        };
    };
    {
        TScriptedSteps script({Type("12a"), key(VK_ESCAPE)});
        EXPECT_EQ(Form->ShowModal(), mrCancel);
    }
    // Escape cancels with "12a" typed, so the preset 150 stays.
    EXPECT_EQ(Form->GetResolution(), 150);
    {
        TScriptedSteps script({Type("600"), key(VK_RETURN)});
        EXPECT_EQ(Form->ShowModal(), mrOk);
    }
    // Enter accepts the typed 600 just as the Ok button would.
    EXPECT_EQ(Form->GetResolution(), 600);
    EXPECT_FALSE(watchdog.Fired());
}
