#include "toolbar/TBHook.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/ScopeGuards.h"

namespace {

// The three Windows hooks behind the six kinds.
enum THookType { htCallWndProc, htCBT, htGetMessage, HookTypeCount };
using THookTypes = uint8_t;

// Indexed by THookType, like HookProcs below, so both arrays must follow the enum's order.
constexpr int WindowsHookIds[HookTypeCount] = {WH_CALLWNDPROC, WH_CBT, WH_GETMESSAGE};

// hkActivate, hkActivateApp, hkWindowPosChanged and hkSetFocus all arrive as sent messages, so
// they share the WH_CALLWNDPROC hook.
THookType TypeOfKind(THookKind kind)
{
    switch (kind) {
    case THookKind::hkDestroyWindow:
        return htCBT;
    case THookKind::hkGetMessage:
        return htGetMessage;
    default:
        return htCallWndProc;
    }
}

// Bit t of the result stands for THookType t. For example, hkActivate plus hkDestroyWindow (kinds
// 0b1001) need the CallWndProc and CBT hooks (types 0b011). The loop stops at hkSetFocus, so kind
// bits above it are ignored.
THookTypes TypesOfKinds(THookKinds kinds)
{
    THookTypes types = 0;
    for (unsigned k = 0; k <= static_cast<unsigned>(THookKind::hkSetFocus); ++k)
        if (kinds & (1u << k))
            types |= static_cast<THookTypes>(1u << TypeOfKind(static_cast<THookKind>(k)));
    return types;
}

// One user's registration of a procedure. InstalledTypes holds the hook types this registration
// has added to Counts, so removing it takes back exactly those.
struct TUserRecord {
    const void* User = nullptr;
    THookTypes InstalledTypes = 0;
};

struct TProcRecord {
    TWindowHookProc Proc = nullptr;
    THookKinds Kinds = 0;
    std::vector<TUserRecord> Users;  // the newest user first
};

// Handles are the installed Windows hooks. Counts[t] is how many user registrations rely on hook
// type t, and that hook is unhooked when the count drops to zero.
struct TThreadHooks {
    std::array<THookHandle, HookTypeCount> Handles;
    std::array<int, HookTypeCount> Counts{};
    std::vector<TProcRecord> Procs;  // in registration order
};

// Created on the thread's first registration, gone with its last one.
thread_local TThreadHooks* tHooks = nullptr;

LRESULT CALLBACK CallWndProcHook(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK CBTHook(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam);

constexpr HOOKPROC HookProcs[HookTypeCount] = {&CallWndProcHook, &CBTHook, &GetMessageHook};

// Procedures are compared by address; the result is nullptr when the thread has no registrations
// at all.
TProcRecord* FindProc(TWindowHookProc proc)
{
    if (!tHooks)
        return nullptr;
    for (TProcRecord& r : tHooks->Procs)
        if (r.Proc == proc)
            return &r;
    return nullptr;
}

// Only types that have no handle yet are installed, so calling it again for types already hooked
// does nothing. It expects tHooks to exist.
void InstallNeededHooks(THookTypes types)
{
    for (int t = 0; t < HookTypeCount; ++t) {
        if (!(types & (1u << t)) || tHooks->Handles[t])
            continue;
        tHooks->Handles[t].Reset(SetWindowsHookExW(WindowsHookIds[t], HookProcs[t], nullptr, GetCurrentThreadId()));
    }
}

// Runs after each removal. The record survives while any procedure is still registered, even after
// RemoveAllWindowHooks has unhooked everything.
void FreeWhenUnused()
{
    if (tHooks && tHooks->Procs.empty()) {
        delete tHooks;
        tHooks = nullptr;
    }
}

// Calls every procedure registered for the kind. Handlers may register or withdraw procedures
// (a window freed by a handler withdraws its own), so the walk runs over a copy and skips
// procedures that are gone by the time their turn comes.
void DispatchKind(THookKind kind, HWND wnd, WPARAM wParam, LPARAM lParam)
{
    if (!tHooks)
        return;
    std::vector<TWindowHookProc> procs;
    for (const TProcRecord& r : tHooks->Procs)
        if (r.Kinds & HookKindSet(kind))
            procs.push_back(r.Proc);
    for (TWindowHookProc proc : procs) {
        if (!FindProc(proc))
            continue;
        // No error box from here: its activation and position messages would come back through
        // this same hook, and a procedure that always fails would stack boxes without end.
        try {
            proc(kind, wnd, wParam, lParam);
        } catch (...) {
            TraceException(std::current_exception());
        }
    }
}

// Passes the call along the hook chain with the thread's handle for that type, or with nullptr
// once the thread's record is gone.
LRESULT NextHook(THookType type, int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK hook = tHooks ? tHooks->Handles[type].Get() : nullptr;
    return CallNextHookEx(hook, code, wParam, lParam);
}

LRESULT CALLBACK CallWndProcHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && tHooks) {
        // For WH_CALLWNDPROC, lParam points at the sent message, and procedures receive that
        // message's own wParam and lParam rather than the hook's.
        const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
        switch (cwp->message) {
        case WM_ACTIVATE:
            DispatchKind(THookKind::hkActivate, cwp->hwnd, cwp->wParam, cwp->lParam);
            break;
        case WM_ACTIVATEAPP:
            DispatchKind(THookKind::hkActivateApp, cwp->hwnd, cwp->wParam, cwp->lParam);
            break;
        case WM_WINDOWPOSCHANGED:
            DispatchKind(THookKind::hkWindowPosChanged, cwp->hwnd, cwp->wParam, cwp->lParam);
            break;
        case WM_SETFOCUS:
            DispatchKind(THookKind::hkSetFocus, cwp->hwnd, cwp->wParam, cwp->lParam);
            break;
        default:
            break;
        }
    }
    return NextHook(htCallWndProc, code, wParam, lParam);
}

LRESULT CALLBACK CBTHook(int code, WPARAM wParam, LPARAM lParam)
{
    // For HCBT_DESTROYWND, wParam is the window being destroyed; it is passed on as wnd, with both
    // parameters zero.
    if (code == HCBT_DESTROYWND)
        DispatchKind(THookKind::hkDestroyWindow, reinterpret_cast<HWND>(wParam), 0, 0);
    return NextHook(htCBT, code, wParam, lParam);
}

LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam)
{
    // wnd is always nullptr here. Procedures receive the hook's wParam and, in lParam, the
    // retrieved MSG itself.
    if (code == HC_ACTION)
        DispatchKind(THookKind::hkGetMessage, nullptr, wParam, lParam);
    return NextHook(htGetMessage, code, wParam, lParam);
}

} // namespace

// A procedure keeps the kinds of its first registration, because needed below comes from
// record->Kinds and not from kinds.
void AddWindowHook(const void* user, TWindowHookProc proc, THookKinds kinds)
{
    if (!tHooks)
        tHooks = new TThreadHooks;
    TProcRecord* record = FindProc(proc);
    if (!record) {
        tHooks->Procs.push_back(TProcRecord{proc, kinds, {}});
        record = &tHooks->Procs.back();
    }
    auto it = std::find_if(record->Users.begin(), record->Users.end(),
                           [user](const TUserRecord& u) { return u.User == user; });
    // A new user goes to the front, which keeps Users newest first.
    if (it == record->Users.end())
        it = record->Users.insert(record->Users.begin(), TUserRecord{user, 0});
    // A repeated registration finds its types counted already and adds nothing.
    THookTypes needed = TypesOfKinds(record->Kinds);
    for (int t = 0; t < HookTypeCount; ++t) {
        if ((needed & (1u << t)) && !(it->InstalledTypes & (1u << t))) {
            ++tHooks->Counts[t];
            it->InstalledTypes |= static_cast<THookTypes>(1u << t);
        }
    }
    // Installs whatever this user's types still lack. This also restores hooks removed by
    // RemoveAllWindowHooks once the user is counted again.
    InstallNeededHooks(it->InstalledTypes);
}

void RemoveWindowHook(const void* user, TWindowHookProc proc)
{
    TProcRecord* record = FindProc(proc);
    if (!record)
        return;
    auto it = std::find_if(record->Users.begin(), record->Users.end(),
                           [user](const TUserRecord& u) { return u.User == user; });
    if (it == record->Users.end())
        return;
    // Only the types this registration counted are taken back. After RemoveAllWindowHooks that is
    // none, so the zeroed counts cannot go negative.
    THookTypes types = it->InstalledTypes;
    record->Users.erase(it);
    // Once the last user leaves, the record is erased by its index, which is worked out from its
    // address in the vector.
    if (record->Users.empty())
        tHooks->Procs.erase(tHooks->Procs.begin() + (record - tHooks->Procs.data()));
    for (int t = 0; t < HookTypeCount; ++t) {
        if (!(types & (1u << t)))
            continue;
        if (--tHooks->Counts[t] == 0)
            tHooks->Handles[t].Reset();
    }
    FreeWhenUnused();
}

void RemoveAllWindowHooks()
{
    if (!tHooks)
        return;
    // Unhooks everything and clears every count and every user's counted types, but keeps the
    // registrations themselves.
    for (THookHandle& h : tHooks->Handles)
        h.Reset();
    tHooks->Counts = {};
    for (TProcRecord& r : tHooks->Procs)
        for (TUserRecord& u : r.Users)
            u.InstalledTypes = 0;
}

int InstalledWindowHookCount()
{
    if (!tHooks)
        return 0;
    // Counts the handles that are set, at most one per hook type.
    return static_cast<int>(std::count_if(tHooks->Handles.begin(), tHooks->Handles.end(),
                                          [](const THookHandle& h) { return static_cast<bool>(h); }));
}
