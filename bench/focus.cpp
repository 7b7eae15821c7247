// The focus moved back and forth between two edits of an active form by SetFocus, with its
// messages handled after each move, while one and three toolbars owned by the form float, against
// the same moves while none floats. Every focus change in the form reaches the floating windows'
// framework; a floating window already just above its form must cost next to nothing.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "toolbar/TBDock.h"
#include "toolbar/TBFramework.h"
#include "toolbar/TBToolbar.h"

namespace {

constexpr int Runs = 9;
constexpr int ChangesPerRun = 200;

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

TTBCustomToolbar* AddToolbar(TForm* form, TTBDock* dock, int number)
{
    auto* toolbar = New<TTBCustomToolbar>(form);
    toolbar->SetHideWhenInactive(false);
    toolbar->BeginUpdate();
    for (int i = 0; i < 4; ++i) {
        auto* item = New<TTBCustomItem>(form);
        item->SetCaption(L"Item " + std::to_wstring(i + 1));
        toolbar->GetItems()->Add(item);
    }
    toolbar->EndUpdate();
    toolbar->SetParent(dock);
    toolbar->SetFloatPoint(POINT{160, 60 + 60 * number});
    return toolbar;
}

// Milliseconds a focus change in one run.
double TimeFocusChanges(TEdit* first, TEdit* second)
{
    const double start = Now();
    for (int i = 0; i < ChangesPerRun; ++i) {
        ::SetFocus((i & 1 ? first : second)->GetHandle());
        PumpMessages();
    }
    return (Now() - start) / ChangesPerRun;
}

} // namespace

int main()
{
    PrintArchitecture();
    PrintMachineLoad();
    InitControls();
    InitForms();
    InitTBFramework();
    TForm* form = New<TForm>(nullptr);
    form->SetBounds(20, 20, 460, 300);
    auto* dock = New<TTBDock>(form);
    dock->SetPosition(dpTop);
    dock->SetParent(form);
    TEdit* edits[2] = {};
    for (int i = 0; i < 2; ++i) {
        edits[i] = New<TEdit>(form);
        edits[i]->SetBounds(20, 120 + 40 * i, 200, 21);
        edits[i]->SetParent(form);
    }
    std::vector<TTBCustomToolbar*> toolbars;
    for (int i = 0; i < 3; ++i)
        toolbars.push_back(AddToolbar(form, dock, i));
    form->Show();
    SetForegroundWindow(form->GetHandle());
    PumpMessages();

    // The three cases in turn in every run, so that the machine's load reaches them alike.
    const int floatingCounts[3] = {0, 1, 3};
    std::vector<double> times[3];
    for (int run = 0; run < Runs; ++run) {
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 3; ++i)
                toolbars[i]->SetFloating(i < floatingCounts[c]);
            PumpMessages();
            times[c].push_back(TimeFocusChanges(edits[0], edits[1]));
        }
    }
    const double none = Median(times[0]);
    std::printf("focus changes between two edits of the active form, %d a run, middle of %d runs\n", ChangesPerRun, Runs);
    std::printf("  no floating toolbar: %.3f ms a change\n", none);
    for (int c : {1, 2}) {
        const double floating = Median(times[c]);
        std::printf("  %d floating toolbar%s: %.3f ms a change, ratio: %.2fx (target at most 1.5x)\n", floatingCounts[c],
                    floatingCounts[c] == 1 ? "" : "s", floating, floating / none);
    }
    form->Free();
    DoneTBFramework();
    DoneForms();
    DoneControls();
    return 0;
}
