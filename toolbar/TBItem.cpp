/*
 * Implements the toolbar item tree: each item keeps an ordered list of subitems and a parent, and
 * reports every change to its list or state to subscribed listeners. A notice goes to the raising
 * item's own listeners. RelayToParent also carries it up through inline groups and out through
 * items that show this item's subitems by linking to it. Options merge down the tree. Shortcuts
 * are found by a depth-first search that opens each level the way its submenu would. An action
 * link keeps properties in step with an action, and streaming runs through DefineProperties.
 */
#include "toolbar/TBItem.h"

#include <algorithm>

#include "platform/Menus.h"
#include "platform/SysUtils.h"
#include "toolbar/TBCommon.h"
#include "toolbar/TBFramework.h"
#include "toolbar/TBItemViewer.h"

SF_IMPLEMENT_CLASS(TTBImageChangeLink, TChangeLink)
SF_IMPLEMENT_COMPONENT(TTBCustomItem, TComponent)
SF_IMPLEMENT_ABSTRACT(TTBCustomItemActionLink, TActionLink)
SF_IMPLEMENT_COMPONENT(TTBRootItem, TTBCustomItem)
SF_IMPLEMENT_COMPONENT(TTBSeparatorItem, TTBCustomItem)
SF_IMPLEMENT_COMPONENT(TTBControlItem, TTBCustomItem)

namespace {

// Relays through inline groups stop this deep, so a cycle of groups cannot run away.
constexpr int MaxRelayDepth = 11;
// Link hops and levels the shortcut search follows before it gives up.
constexpr int MaxShortCutLevels = 25;

// The options whose change alters an item's size.
constexpr TTBItemOptions LayoutOptions = tboDefault | tboDropdownArrow | tboImageAboveCaption | tboNoRotation |
                                         tboSameWidth | tboToolbarStyle | tboToolbarSize;

// Entry n names option bit n in both OptionsToSet and SetToOptions, so the order must follow the
// bits of TTBItemOptions.
const char* const OptionNames[] = {"tboDefault",   "tboDropdownArrow", "tboImageAboveCaption", "tboLongHintInMenuOnly",
                                   "tboNoAutoHint", "tboNoRotation",   "tboSameWidth",        "tboShowHint",
                                   "tboToolbarStyle", "tboToolbarSize"};
// Indexed by the integer value of TTBItemDisplayMode when streamed.
const char* const DisplayModeNames[] = {"nbdmDefault", "nbdmTextOnly", "nbdmTextOnlyInMenus", "nbdmImageAndText"};

// For example, bits 0 and 2 give {"tboDefault", "tboImageAboveCaption"}. Bits beyond the table are
// not written.
std::vector<std::string> OptionsToSet(TTBItemOptions options)
{
    std::vector<std::string> names;
    for (size_t bit = 0; bit < std::size(OptionNames); ++bit)
        if (options & (1u << bit))
            names.emplace_back(OptionNames[bit]);
    return names;
}

// Names are OR-ed together, so a repeated name is harmless and an empty list gives 0. An unknown
// name stops the read with EReadError.
TTBItemOptions SetToOptions(const std::vector<std::string>& names)
{
    TTBItemOptions options = 0;
    for (const std::string& name : names) {
        auto it = std::find(std::begin(OptionNames), std::end(OptionNames), name);
        if (it == std::end(OptionNames))
            throw EReadError("Invalid item option '" + name + "'");
        options |= static_cast<TTBItemOptions>(1u << (it - std::begin(OptionNames)));
    }
    return options;
}

// The image size a list shows, none for no list.
SIZE ImageSize(const TCustomImageList* list)
{
    return list ? SIZE{list->GetWidth(), list->GetHeight()} : SIZE{0, 0};
}

// Walks up the parent chain, and the item itself counts as being below itself.
bool IsOrBelow(const TTBCustomItem* item, const TTBCustomItem* ancestor)
{
    for (; item; item = item->GetParent())
        if (item == ancestor)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TTBCustomItem: construction and subitems

struct TTBCustomItem::TNotifyRecord {
    // RefCount counts repeated subscriptions of the same procedure. Removed marks a record that
    // has left while a broadcast may still hold it in a copied list.
    TTBItemChangedProc Proc;
    int RefCount = 1;
    bool Removed = false;
};

// Paired with TBLiveObjectDestroyed in the destructor.
TTBCustomItem::TTBCustomItem(TComponent* owner) : TComponent(owner)
{
    TBLiveObjectCreated();
}

TTBCustomItem::~TTBCustomItem()
{
    FNotifyProcs.clear();
    FLinkingItems.clear();
    TBLiveObjectDestroyed();
}

void TTBCustomItem::BeforeDestruction()
{
    RemoveFromPostQueue(this);
    // Each freed subitem leaves FItems through FParent->Remove in its own BeforeDestruction, which
    // is what lets this loop end.
    while (!FItems.empty())
        FItems.back()->Free();
    if (FParent)
        FParent->Remove(this);
    // Leaves the linked item's FLinkingItems so that item's notices stop reaching this one.
    if (FLinkSubitems) {
        auto& list = FLinkSubitems->FLinkingItems;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        FLinkSubitems = nullptr;
    }
    FActionLink.Reset();
    FImagesWatch.reset();
    FSubMenuImagesWatch.reset();
    TComponent::BeforeDestruction();
}

// Throws ETBItemError for an index outside 0 to Count() - 1.
TTBCustomItem* TTBCustomItem::GetItem(int index) const
{
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)];
}

void TTBCustomItem::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw ETBItemError("Toolbar item index out of range");
}

// A subitems update begins at every listener, even when one of them raises, before the guard
// stands; its end then reaches every listener however the change ends. So no view waits for the
// end forever, and none hears of an end without its beginning. Ending normally raises the first
// failure of a listener; ending while another failure unwinds only traces it, since a second
// exception then would end the program.
class TTBCustomItem::TSubitemsUpdate {
public:
    explicit TSubitemsUpdate(TTBCustomItem* item) : FItem(item)
    {
        FItem->BroadcastUpdate(TTBItemChangeKind::ickBeginUpdate, FFirstError);
    }
    ~TSubitemsUpdate()
    {
        if (FEnded)
            return;
        FItem->BroadcastUpdate(TTBItemChangeKind::ickEndUpdate, FFirstError);
        if (FFirstError)
            TraceException(FFirstError);
    }
    TSubitemsUpdate(const TSubitemsUpdate&) = delete;
    TSubitemsUpdate& operator=(const TSubitemsUpdate&) = delete;

    void End()
    {
        FEnded = true;
        FItem->BroadcastUpdate(TTBItemChangeKind::ickEndUpdate, FFirstError);
        if (FFirstError)
            std::rethrow_exception(FFirstError);
    }

private:
    TTBCustomItem* FItem;
    // Keeps the first listener failure from the beginning and from the end of the update.
    std::exception_ptr FFirstError;
    // Set by End so the destructor does not send a second end.
    bool FEnded = false;
};

void TTBCustomItem::Insert(int newIndex, TTBCustomItem* item)
{
    // All checks come before any change, so a refused insert leaves both trees untouched.
    if (item->FParent)
        throw ETBItemError("Toolbar item already inserted");
    // An item inside its own subitems would make the tree a loop.
    if (IsOrBelow(this, item))
        throw ETBItemError("A toolbar item cannot be inserted below itself");
    // newIndex may equal Count(), which appends the item.
    if (newIndex < 0 || newIndex > Count())
        throw ETBItemError("Toolbar item index out of range");
    // The item is in the list and has its parent before the update begins. Listeners at
    // ickInserted see it in place, and UpdateEffectiveOptions reads the new parent's options.
    FItems.insert(FItems.begin() + newIndex, item);
    item->FParent = this;
    TSubitemsUpdate update(this);
    Notify(TTBItemChangeKind::ickInserted, newIndex, item);
    item->UpdateEffectiveOptions();
    update.End();
}

// There is no update bracket here, and the item is only detached, never freed.
void TTBCustomItem::Delete(int index)
{
    TTBCustomItem* item = GetItem(index);
    // Sent while the item is still in the list and still has its parent.
    Notify(TTBItemChangeKind::ickDeleting, index, item);
    // A listener may have reshaped the list meanwhile: the item is looked up again.
    auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it == FItems.end())
        return;
    item->FParent = nullptr;
    FItems.erase(it);
}

int TTBCustomItem::IndexOf(const TTBCustomItem* item) const
{
    auto it = std::find(FItems.begin(), FItems.end(), item);
    // Returns -1 when the item is not a subitem.
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TTBCustomItem::Remove(TTBCustomItem* item)
{
    // An item that is not a subitem is ignored.
    int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
}

// Both indices are checked against the count before the move. The inner Insert runs its own begin
// and end inside this update, so listeners see the whole move inside one outer pair.
void TTBCustomItem::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    TTBCustomItem* item = FItems[static_cast<size_t>(curIndex)];
    TSubitemsUpdate update(this);
    Delete(curIndex);
    // The min keeps the index valid if a listener shrank the list during Delete. For example,
    // moving 0 to 2 among 3 items deletes first, leaving 2, and then appends at 2.
    Insert(std::min(newIndex, Count()), item);
    update.End();
}

void TTBCustomItem::Clear()
{
    // Clear frees the subitems rather than just detaching them.
    while (!FItems.empty())
        FItems.back()->Free();
}

// ---------------------------------------------------------------------------------------------
// Listeners

void TTBCustomItem::SubscribeChanges(const TTBItemChangedProc& proc)
{
    // A procedure already subscribed only gains a count, and it needs as many UnsubscribeChanges
    // calls to leave.
    for (const auto& record : FNotifyProcs)
        if (record->Proc == proc) {
            ++record->RefCount;
            return;
        }
    auto record = std::make_shared<TNotifyRecord>();
    record->Proc = proc;
    FNotifyProcs.push_back(std::move(record));
}

// Unknown procedures are ignored.
void TTBCustomItem::UnsubscribeChanges(const TTBItemChangedProc& proc)
{
    for (auto it = FNotifyProcs.begin(); it != FNotifyProcs.end(); ++it)
        if ((*it)->Proc == proc) {
            if (--(*it)->RefCount == 0) {
                (*it)->Removed = true;
                FNotifyProcs.erase(it);
            }
            return;
        }
}

void TTBCustomItem::Notify(TTBItemChangeKind kind, int index, TTBCustomItem* item)
{
    // Without a firstError slot, a listener's exception leaves at once and the remaining listeners
    // are not called.
    NotifyFrom(kind, index, item, 0, this);
}

void TTBCustomItem::RelayToParent(TTBItemChangeKind kind, int index, TTBCustomItem* item, int depth,
                                  TTBCustomItem* from, std::exception_ptr* firstError)
{
    // Only inline groups pass notices up. For example, depth 10 still reaches the parent with 11,
    // and a notice at 11 stops.
    if (depth < MaxRelayDepth && HasTrait(isInlineGroup) && FParent)
        FParent->NotifyFrom(kind, index, item, depth + 1, from, firstError);
}

void TTBCustomItem::NotifyFrom(TTBItemChangeKind kind, int index, TTBCustomItem* item, int depth,
                               TTBCustomItem* relayedFrom, std::exception_ptr* firstError)
{
    // The parent side hears the notice before this item's own listeners.
    RelayToParent(kind, index, item, depth, relayedFrom, firstError);
    // Copies: listeners and relays may add or remove links and listeners (or free them) while
    // the broadcast runs. Nobody is skipped, nobody called twice, and nobody called after
    // leaving.
    std::vector<TTBCustomItem*> linking = FLinkingItems;
    for (TTBCustomItem* link : linking)
        if (link != FParent)
            link->RelayToParent(kind, index, item, depth, relayedFrom != this ? relayedFrom : link, firstError);
    std::vector<std::shared_ptr<TNotifyRecord>> procs = FNotifyProcs;
    // relayed is true when the notice came from another item.
    bool relayed = relayedFrom != this;
    for (const auto& record : procs) {
        if (record->Removed)
            continue;
        // In a plain Notify, exceptions propagate; during an update bracket, the first is kept and
        // the rest are dropped so that every listener still runs.
        if (!firstError) {
            record->Proc(relayedFrom, relayed, kind, index, item);
            continue;
        }
        try {
            record->Proc(relayedFrom, relayed, kind, index, item);
        } catch (...) {
            if (!*firstError)
                *firstError = std::current_exception();
        }
    }
}

void TTBCustomItem::BroadcastUpdate(TTBItemChangeKind kind, std::exception_ptr& firstError) noexcept
{
    try {
        NotifyFrom(kind, -1, nullptr, 0, this, &firstError);
    } catch (...) {
        // Copying a list of listeners ran out of memory.
        if (!firstError)
            firstError = std::current_exception();
    }
}

// ---------------------------------------------------------------------------------------------
// State

void TTBCustomItem::Change(bool needResize)
{
    // The notice goes to the parent's listeners, not this item's own, and an item without a parent
    // tells nobody.
    if (FParent)
        FParent->Notify(needResize ? TTBItemChangeKind::ickRelayout : TTBItemChangeKind::ickRepaint, -1, this);
}

void TTBCustomItem::SetCaption(const std::wstring& value)
{
    if (value == FCaption)
        return;
    FCaption = value;
    Change(true);
}

void TTBCustomItem::SetShortCut(TShortCut value)
{
    if (value == FShortCut)
        return;
    FShortCut = value;
    Change(true);
}

void TTBCustomItem::SetHint(const std::wstring& value)
{
    // Unlike the other setters, this sends no change notice.
    FHint = value;
}

void TTBCustomItem::SetChecked(bool value)
{
    if (value == FChecked)
        return;
    FChecked = value;
    Changed();
    // Only checking clears the group; unchecking leaves siblings alone, and each sibling's
    // SetChecked(false) does not recurse further.
    if (value)
        UncheckGroupSiblings();
}

void TTBCustomItem::UncheckGroupSiblings()
{
    // Group 0 means no group.
    if (FGroupIndex == 0 || !FParent)
        return;
    // A copy, because handlers may reshape the list while siblings are unchecked.
    std::vector<TTBCustomItem*> siblings = FParent->FItems;
    for (TTBCustomItem* sibling : siblings)
        if (sibling != this && sibling->FGroupIndex == FGroupIndex)
            sibling->SetChecked(false);
}

void TTBCustomItem::SetDisplayMode(TTBItemDisplayMode value)
{
    if (value == FDisplayMode)
        return;
    FDisplayMode = value;
    Change(true);
}

void TTBCustomItem::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    Changed();
}

void TTBCustomItem::SetGroupIndex(int value)
{
    if (value == FGroupIndex)
        return;
    FGroupIndex = value;
    // A checked item that joins a group clears the others already checked in it.
    if (FChecked)
        UncheckGroupSiblings();
}

void TTBCustomItem::SetImageIndex(int value)
{
    if (value == FImageIndex)
        return;
    // The image appears or goes (any negative index shows none): the size changes.
    bool needResize = (FImageIndex < 0) != (value < 0);
    FImageIndex = value;
    Change(needResize);
}

void TTBCustomItem::SetImages(TCustomImageList* value)
{
    if (value == FImages)
        return;
    SIZE oldSize = ImageSize(FImages);
    SIZE newSize = ImageSize(value);
    // For example, swapping one 16x16 list for another only repaints; adding, dropping or resizing
    // a list relayouts.
    bool needResize = !value || !FImages || oldSize.cx != newSize.cx || oldSize.cy != newSize.cy;
    if (FImages && FImagesWatch)
        FImages->UnRegisterChanges(FImagesWatch.get());
    FImages = value;
    if (value) {
        if (!FImagesWatch) {
            FImagesWatch.reset(New<TTBImageChangeLink>());
            FImagesWatch->OnChange = TNotifyEvent(this, &TTBCustomItem::ImagesChanged);
        }
        // The recorded size lets ImagesChanged tell whether a later change to the list resized its
        // images.
        FImagesWatch->LastWidth = newSize.cx;
        FImagesWatch->LastHeight = newSize.cy;
        value->RegisterChanges(FImagesWatch.get());
        // Lets Notification clear the pointer when the list is freed.
        value->FreeNotification(this);
    }
    Change(needResize);
}

void TTBCustomItem::ImagesChanged(TObject*)
{
    SIZE size = ImageSize(FImages);
    // For example, a list going from 16 to 24 pixels wide relayouts, while a change of picture
    // alone only repaints.
    bool resized = size.cx != FImagesWatch->LastWidth || size.cy != FImagesWatch->LastHeight;
    FImagesWatch->LastWidth = size.cx;
    FImagesWatch->LastHeight = size.cy;
    Change(resized);
}

void TTBCustomItem::SetSubMenuImages(TCustomImageList* value)
{
    if (value == FSubMenuImages)
        return;
    if (FSubMenuImages && FSubMenuImagesWatch)
        FSubMenuImages->UnRegisterChanges(FSubMenuImagesWatch.get());
    FSubMenuImages = value;
    if (value) {
        if (!FSubMenuImagesWatch) {
            FSubMenuImagesWatch.reset(New<TTBImageChangeLink>());
            FSubMenuImagesWatch->OnChange = TNotifyEvent(this, &TTBCustomItem::SubMenuImagesChanged);
        }
        value->RegisterChanges(FSubMenuImagesWatch.get());
        value->FreeNotification(this);
    }
    // Sent to this item's own listeners, since these images are used by its submenu and not by the
    // item itself.
    Notify(TTBItemChangeKind::ickSubmenuImages, -1, nullptr);
}

void TTBCustomItem::SubMenuImagesChanged(TObject*)
{
    Notify(TTBItemChangeKind::ickSubmenuImages, -1, nullptr);
}

void TTBCustomItem::SetLinkSubitems(TTBCustomItem* value)
{
    // An item linked to itself counts as no link. Longer chains or loops of links are not checked
    // here; the shortcut search bounds its own walk.
    if (value == this)
        value = nullptr;
    if (value == FLinkSubitems)
        return;
    if (FLinkSubitems) {
        auto& list = FLinkSubitems->FLinkingItems;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    FLinkSubitems = value;
    if (value) {
        value->FLinkingItems.push_back(this);
        value->FreeNotification(this);
    }
    // Listeners learn that the shown subitems now come from another item.
    Notify(TTBItemChangeKind::ickSubitemsReplaced, -1, nullptr);
}

void TTBCustomItem::SetRadioItem(bool value)
{
    if (value == FRadioItem)
        return;
    FRadioItem = value;
    Changed();
}

void TTBCustomItem::SetVisible(bool value)
{
    if (value == FVisible)
        return;
    FVisible = value;
    Change(true);
}

void TTBCustomItem::SetOptions(TTBItemOptions value)
{
    // tboToolbarSize is kept only together with tboToolbarStyle; tboToolbarSize alone becomes 0.
    if (!(value & tboToolbarStyle))
        value &= static_cast<TTBItemOptions>(~tboToolbarSize);
    if (value == FOptions)
        return;
    FOptions = value;
    UpdateEffectiveOptions();
}

void TTBCustomItem::SetMaskOptions(TTBItemOptions value)
{
    if (value == FMaskOptions)
        return;
    FMaskOptions = value;
    UpdateEffectiveOptions();
}

void TTBCustomItem::SetInheritOptions(bool value)
{
    if (value == FInheritOptions)
        return;
    FInheritOptions = value;
    UpdateEffectiveOptions();
}

void TTBCustomItem::UpdateEffectiveOptions()
{
    TTBItemOptions inherited = 0;
    if (FInheritOptions && FParent)
        inherited = FParent->FEffectiveOptions & static_cast<TTBItemOptions>(~tboDefault);
    // The mask filters only inherited bits, and the item's own options always apply. For example,
    // a parent with tboShowHint|tboDefault, mask 0 and own tboSameWidth gives
    // tboShowHint|tboSameWidth.
    TTBItemOptions options = static_cast<TTBItemOptions>((inherited & ~FMaskOptions) | FOptions);
    if (!(options & tboToolbarStyle))
        options &= static_cast<TTBItemOptions>(~tboToolbarSize);
    // Stopping here also stops the walk down the tree when nothing changed.
    if (options == FEffectiveOptions)
        return;
    TTBItemOptions changed = options ^ FEffectiveOptions;
    FEffectiveOptions = options;
    if (changed & LayoutOptions)
        Change(true);
    // Subitems recompute in turn, each passing its result further down.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FInheritOptions)
            FItems[i]->UpdateEffectiveOptions();
}

// ---------------------------------------------------------------------------------------------
// Shortcuts

std::wstring TTBCustomItem::FormatShortCut() const
{
    size_t tab = FCaption.find(L'\t');
    // Text after a tab in the caption wins. For example, L"Open\tCtrl+O" gives L"Ctrl+O".
    if (tab != std::wstring::npos)
        return FCaption.substr(tab + 1);
    if (FShortCut == 0)
        return L"";
    // The low byte is the virtual key, and the rest holds the modifier flags.
    uint8_t key = static_cast<uint8_t>(FShortCut & 0xFF);
    // The class library names the keys whose system names are unhelpful or long.
    bool named = key == VK_BACK || key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE ||
                 (key >= VK_SPACE && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE;
    if (named)
        return AnsiToWide(ShortCutToText(FShortCut));
    std::wstring text;
    bool printable = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= VK_NUMPAD0 && key <= VK_NUMPAD9);
    if (printable) {
        // Letters, digits and numpad keys show their character, so numpad keys show as digits.
        UINT ch = MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) & 0xFFFF;
        if (ch)
            text = std::wstring(1, static_cast<wchar_t>(ch));
    } else {
        wchar_t buffer[256] = {};
        // GetKeyNameTextW expects the scan code in bits 16 to 23.
        LONG scan = static_cast<LONG>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
        if (GetKeyNameTextW(scan, buffer, 256) > 0)
            text = buffer;
    }
    // A key with no text gives an empty result, and its modifiers are dropped.
    if (text.empty())
        return text;
    // Each prefix is added in front, so a key with every modifier reads Shift+Ctrl+Alt+key.
    if (FShortCut & scAlt)
        text = L"Alt+" + text;
    if (FShortCut & scCtrl)
        text = L"Ctrl+" + text;
    if (FShortCut & scShift)
        text = L"Shift+" + text;
    return text;
}

namespace {

// Depth first below the item (through linked items): the first item with the shortcut, and
// the subitem of the item that leads to it (nullptr when it is a direct subitem).
struct TShortCutHit {
    TTBCustomItem* Found = nullptr;
    TTBCustomItem* Next = nullptr;
};

bool SearchShortCut(TTBCustomItem* item, TShortCut shortCut, int levels, TShortCutHit& hit, bool top)
{
    TTBCustomItem* source = item;
    // Follows links to the item whose subitems are actually shown, counting each hop as a level.
    while (TTBCustomItem* link = source->GetLinkSubitems()) {
        if (++levels > MaxShortCutLevels)
            return false;
        source = link;
    }
    for (int i = 0; i < source->Count(); ++i) {
        TTBCustomItem* sub = source->GetItem(i);
        // A direct match is checked before searching into the same subitem, and subitems are tried
        // in order.
        if (sub->GetShortCut() == shortCut) {
            hit.Found = sub;
            return true;
        }
        if (levels < MaxShortCutLevels && SearchShortCut(sub, shortCut, levels + 1, hit, false)) {
            // Only the outermost call records which of its subitems leads to a deeper hit.
            if (top)
                hit.Next = sub;
            return true;
        }
    }
    return false;
}

TShortCutHit FindShortCut(TTBCustomItem* item, TShortCut shortCut)
{
    TShortCutHit hit;
    SearchShortCut(item, shortCut, 0, hit, true);
    return hit;
}

} // namespace

bool TTBCustomItem::IsShortCut(const TMessage& message)
{
    TShortCut shortCut = ShortCutFromKeyMessage(message);
    if (shortCut == 0)
        return false;
    bool designing = HasState(csDesigning);
    TTBCustomItem* current = this;
    // Each pass opens one level, for at most MaxShortCutLevels + 1 passes.
    for (int step = 0; step <= MaxShortCutLevels; ++step) {
        if (!FindShortCut(current, shortCut).Found || !current->GetEnabled())
            return false;
        // The way opens as the submenu would: actions update, popup events run.
        TTBCustomItem* source = current->GetLinkedItem();
        if (!designing)
            for (int i = 0; i < source->Count(); ++i)
                source->GetItem(i)->InitiateAction();
        // An inline group's subitems show in its parent's menu, so no popup of its own is raised.
        if (!current->HasTrait(isInlineGroup)) {
            if (source != current)
                source->RaisePopupEvent(current, true);
            current->RaisePopupEvent(current, false);
        }
        // The events may have changed the tree: the path is looked up again.
        TShortCutHit hit = FindShortCut(current, shortCut);
        if (!hit.Found)
            return false;
        // A direct hit is clicked only if it is enabled; a deeper hit moves current one level
        // down.
        if (!hit.Next) {
            if (!hit.Found->GetEnabled())
                return false;
            hit.Found->Click();
            return true;
        }
        current = hit.Next;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Virtual operations

void TTBCustomItem::RaisePopupEvent(TTBCustomItem* sender, bool fromLink)
{
    OnPopup(sender, fromLink);
    // Any item that is not a split button also gets a Click when its popup is raised, and Click
    // does nothing while it is disabled.
    if (!HasTrait(isSplitButton))
        Click();
}

TTBItemViewerClass TTBCustomItem::QueryViewerClass(TTBView*)
{
    return ViewerClassOf<TTBItemViewer>();
}

void TTBCustomItem::Click()
{
    if (!FEnabled)
        return;
    TTBCustomItemActionLink* link = FActionLink.Get();
    // When the action link owns AutoCheck, the item's checked state is not toggled here.
    if (FAutoCheck && (!link || !link->IsAutoCheckLinked()))
        SetChecked(!FChecked);
    // When the action link reports that it handled the click, OnClick is not called directly.
    if (FActionLink.Click(OnClick))
        return;
    OnClick(this);
}

void TTBCustomItem::InitiateAction()
{
    FActionLink.Update();
}

void TTBCustomItem::ActionChange(TObject* sender, bool checkDefaults)
{
    if (!Is<TCustomAction>(sender))
        return;
    auto* action = static_cast<TCustomAction*>(sender);
    // With checkDefaults, only properties still at their defaults take the action's values. For
    // example, an empty caption takes the action's caption, while an item that already has one
    // keeps it.
    if (!checkDefaults || !FAutoCheck)
        SetAutoCheck(action->GetAutoCheck());
    if (!checkDefaults || FCaption.empty())
        SetCaption(AnsiToWide(action->GetCaption()));
    if (!checkDefaults || !FChecked)
        SetChecked(action->GetChecked());
    if (!checkDefaults || FEnabled)
        SetEnabled(action->GetEnabled());
    if (!checkDefaults || FHelpContext == 0)
        SetHelpContext(action->GetHelpContext());
    if (!checkDefaults || FHint.empty())
        SetHint(AnsiToWide(action->GetHint()));
    if (!checkDefaults || FImageIndex == -1)
        SetImageIndex(action->GetImageIndex());
    if (!checkDefaults || FShortCut == 0)
        SetShortCut(action->GetShortCut());
    if (!checkDefaults || FVisible)
        SetVisible(action->GetVisible());
    if (!checkDefaults || !OnClick)
        OnClick = action->GetOnExecute();
}

TTBCustomItemActionLink* TTBCustomItem::CreateActionLink()
{
    return New<TTBCustomItemActionLink>(this);
}

// ---------------------------------------------------------------------------------------------
// Components and streaming

void TTBCustomItem::SetName(const std::string& name)
{
    std::string oldName = GetName();
    TComponent::SetName(name);
    // The name is compared after the change, so listeners hear of a rename only when the name
    // actually changed.
    if (GetName() != oldName && FParent)
        FParent->Notify(TTBItemChangeKind::ickRenamed, -1, this);
}

void TTBCustomItem::Notification(TComponent* component, TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove)
        return;
    // A freed item that was linking here stops getting this item's notices.
    FLinkingItems.erase(std::remove(FLinkingItems.begin(), FLinkingItems.end(), component), FLinkingItems.end());
    FActionLink.Notification(component, operation);
    if (component == FImages)
        SetImages(nullptr);
    if (component == FSubMenuImages)
        SetSubMenuImages(nullptr);
    if (component == FLinkSubitems)
        SetLinkSubitems(nullptr);
}

void TTBCustomItem::Loaded()
{
    TComponent::Loaded();
    // After streaming, the action fills in only the properties left at their defaults.
    if (TBasicAction* action = GetAction())
        ActionChange(action, true);
}

void TTBCustomItem::GetChildren(const std::function<void(TComponent*)>& proc, TComponent*)
{
    // A copy, because the procedure may reorder or add subitems.
    std::vector<TTBCustomItem*> items = FItems;
    for (TTBCustomItem* item : items)
        proc(item);
}

void TTBCustomItem::SetChildOrder(TComponent* child, int order)
{
    int index = IndexOf(dynamic_cast<TTBCustomItem*>(child));
    // A child that is not a subitem of this item is ignored.
    if (index >= 0)
        Move(index, order);
}

TComponent* TTBCustomItem::GetParentComponent() const
{
    // When the parent has an FParentComponent set, that component is reported as this item's
    // parent.
    if (FParent && FParent->FParentComponent)
        return FParent->FParentComponent;
    return FParent;
}

void TTBCustomItem::SetParentComponent(TComponent* value)
{
    // Leaves the old parent first. A component that is neither an item nor an ITBItems container
    // leaves this item without a parent.
    if (FParent)
        FParent->Remove(this);
    if (!value)
        return;
    if (auto* item = dynamic_cast<TTBCustomItem*>(value)) {
        item->Add(this);
        return;
    }
    if (auto* container = dynamic_cast<ITBItems*>(value))
        container->GetItems()->Add(this);
}

bool TTBCustomItem::IsLinked(bool (TTBCustomItemActionLink::*test)()) const
{
    TTBCustomItemActionLink* link = FActionLink.Get();
    // Without an action link, nothing counts as linked.
    return link && (link->*test)();
}

void TTBCustomItem::DefineProperties(TFiler* filer)
{
    TComponent::DefineProperties(filer);
    using TLink = TTBCustomItemActionLink;
    // The last argument gates writing: a property the action owns is left out of the stream.
    DefineWideStringProp(
        filer, "Caption", FCaption, [this](const std::wstring& v) { SetCaption(v); },
        !FCaption.empty() && !IsLinked(&TLink::IsCaptionLinked));
    DefineWideStringProp(
        filer, "Hint", FHint, [this](const std::wstring& v) { FHint = v; },
        !FHint.empty() && !IsLinked(&TLink::IsHintLinked));
    // Option sets are written only when nonzero.
    auto setProperty = [filer](const char* name, TTBItemOptions value, auto set) {
        filer->DefineProperty(name, [set](TReader* r) { set(SetToOptions(r->ReadSet())); },
                              [value](TWriter* w) { w->WriteSet(OptionsToSet(value)); }, value != 0);
    };
    // Properties the action owns are not written while it does.
    DefineBoolProp(filer, "AutoCheck", FAutoCheck, false, [this](bool v) { FAutoCheck = v; },
                   !IsLinked(&TLink::IsAutoCheckLinked));
    DefineBoolProp(filer, "Checked", FChecked, false, [this](bool v) { SetChecked(v); },
                   !IsLinked(&TLink::IsCheckedLinked));
    filer->DefineProperty(
        "DisplayMode",
        [this](TReader* r) {
            // An unknown mode name stops the read with EReadError.
            std::string name = r->ReadIdent();
            auto it = std::find(std::begin(DisplayModeNames), std::end(DisplayModeNames), name);
            if (it == std::end(DisplayModeNames))
                throw EReadError("Invalid display mode '" + name + "'");
            SetDisplayMode(static_cast<TTBItemDisplayMode>(it - std::begin(DisplayModeNames)));
        },
        [this](TWriter* w) { w->WriteIdent(DisplayModeNames[static_cast<int>(FDisplayMode)]); },
        FDisplayMode != TTBItemDisplayMode::nbdmDefault);
    DefineBoolProp(filer, "Enabled", FEnabled, true, [this](bool v) { SetEnabled(v); },
                   !IsLinked(&TLink::IsEnabledLinked));
    DefineIntProp(filer, "GroupIndex", FGroupIndex, 0, [this](int v) { SetGroupIndex(v); });
    DefineIntProp(filer, "HelpContext", FHelpContext, 0, [this](int v) { FHelpContext = v; },
                  !IsLinked(&TLink::IsHelpContextLinked));
    DefineIntProp(filer, "ImageIndex", FImageIndex, -1, [this](int v) { SetImageIndex(v); },
                  !IsLinked(&TLink::IsImageIndexLinked));
    DefineBoolProp(filer, "InheritOptions", FInheritOptions, true, [this](bool v) { SetInheritOptions(v); });
    setProperty("MaskOptions", FMaskOptions, [this](TTBItemOptions v) { SetMaskOptions(v); });
    setProperty("Options", FOptions, [this](TTBItemOptions v) { SetOptions(v); });
    DefineBoolProp(filer, "RadioItem", FRadioItem, false, [this](bool v) { SetRadioItem(v); });
    // The reader sets the shortcut field directly, so no change notice is sent while loading.
    DefineIntProp(filer, "ShortCut", FShortCut, 0, [this](int v) { FShortCut = static_cast<TShortCut>(v); },
                  !IsLinked(&TLink::IsShortCutLinked));
    DefineBoolProp(filer, "Visible", FVisible, true, [this](bool v) { SetVisible(v); },
                   !IsLinked(&TLink::IsVisibleLinked));
}

// ---------------------------------------------------------------------------------------------
// TTBCustomItemActionLink

void TTBCustomItemActionLink::AssignClient(TObject* client)
{
    FClient = As<TTBCustomItem>(client);
}

bool TTBCustomItemActionLink::IsOnExecuteLinked()
{
    // Linked only while OnClick is still the action's OnExecute, so a handler assigned by hand is
    // never replaced.
    return TActionLink::IsOnExecuteLinked() && FAction && FClient->OnClick == FAction->GetOnExecute();
}

void TTBCustomItemActionLink::SetOnExecute(const TNotifyEvent& value)
{
    if (IsOnExecuteLinked())
        FClient->OnClick = value;
}

bool TTBCustomItemActionLink::IsCaptionLinked()
{
    // Each property below counts as linked only while the item still holds the action's value. For
    // example, renaming an item away from the action's caption "Open" stops later action captions
    // from reaching it.
    return TActionLink::IsCaptionLinked() && FClient->GetCaption() == AnsiToWide(CustomAction()->GetCaption());
}

bool TTBCustomItemActionLink::IsCheckedLinked()
{
    return TActionLink::IsCheckedLinked() && FClient->GetChecked() == CustomAction()->GetChecked();
}

bool TTBCustomItemActionLink::IsEnabledLinked()
{
    return TActionLink::IsEnabledLinked() && FClient->GetEnabled() == CustomAction()->GetEnabled();
}

bool TTBCustomItemActionLink::IsHelpContextLinked()
{
    return TActionLink::IsHelpContextLinked() && FClient->GetHelpContext() == CustomAction()->GetHelpContext();
}

bool TTBCustomItemActionLink::IsHintLinked()
{
    return TActionLink::IsHintLinked() && FClient->GetHint() == AnsiToWide(CustomAction()->GetHint());
}

bool TTBCustomItemActionLink::IsImageIndexLinked()
{
    return TActionLink::IsImageIndexLinked() && FClient->GetImageIndex() == CustomAction()->GetImageIndex();
}

bool TTBCustomItemActionLink::IsShortCutLinked()
{
    return TActionLink::IsShortCutLinked() && FClient->GetShortCut() == CustomAction()->GetShortCut();
}

bool TTBCustomItemActionLink::IsVisibleLinked()
{
    return TActionLink::IsVisibleLinked() && FClient->GetVisible() == CustomAction()->GetVisible();
}

bool TTBCustomItemActionLink::IsAutoCheckLinked()
{
    // Unlike the other checks, this one does not ask the base link; any custom action whose
    // AutoCheck matches counts.
    return IsCustomAction() && FClient->GetAutoCheck() == CustomAction()->GetAutoCheck();
}

void TTBCustomItemActionLink::SetAutoCheck(bool value)
{
    if (IsAutoCheckLinked())
        FClient->SetAutoCheck(value);
}

void TTBCustomItemActionLink::SetCaption(const std::string& value)
{
    if (IsCaptionLinked())
        FClient->SetCaption(AnsiToWide(value));
}

void TTBCustomItemActionLink::SetChecked(bool value)
{
    if (IsCheckedLinked())
        FClient->SetChecked(value);
}

void TTBCustomItemActionLink::SetEnabled(bool value)
{
    if (IsEnabledLinked())
        FClient->SetEnabled(value);
}

void TTBCustomItemActionLink::SetHelpContext(int value)
{
    if (IsHelpContextLinked())
        FClient->SetHelpContext(value);
}

void TTBCustomItemActionLink::SetHint(const std::string& value)
{
    if (IsHintLinked())
        FClient->SetHint(AnsiToWide(value));
}

void TTBCustomItemActionLink::SetImageIndex(int value)
{
    if (IsImageIndexLinked())
        FClient->SetImageIndex(value);
}

void TTBCustomItemActionLink::SetShortCut(TShortCut value)
{
    if (IsShortCutLinked())
        FClient->SetShortCut(value);
}

void TTBCustomItemActionLink::SetVisible(bool value)
{
    if (IsVisibleLinked())
        FClient->SetVisible(value);
}

// ---------------------------------------------------------------------------------------------
// Separator and control items

TTBSeparatorItem::TTBSeparatorItem(TComponent* owner) : TTBCustomItem(owner)
{
    // A separator cannot be selected or highlighted, and it lets clicks pass.
    SetItemStyle(static_cast<TTBItemTraits>((GetItemStyle() & ~(isSelectable | isRepaintOnSelect | isRepaintOnHover)) |
                                            isSeparator | isPassClicks));
}

void TTBSeparatorItem::SetBlank(bool value)
{
    if (value == FBlank)
        return;
    FBlank = value;
    Changed();
}

TTBItemViewerClass TTBSeparatorItem::QueryViewerClass(TTBView*)
{
    return ViewerClassOf<TTBSeparatorItemViewer>();
}

void TTBSeparatorItem::DefineProperties(TFiler* filer)
{
    TTBCustomItem::DefineProperties(filer);
    DefineBoolProp(filer, "Blank", FBlank, false, [this](bool v) { SetBlank(v); });
}

TTBControlItem::TTBControlItem(TComponent* owner) : TTBCustomItem(owner)
{
    // A control item cannot be selected and lets clicks pass.
    SetItemStyle(static_cast<TTBItemTraits>((GetItemStyle() & ~isSelectable) | isPassClicks));
}

TTBControlItem::TTBControlItem(TComponent* owner, TControl* control) : TTBControlItem(owner)
{
    FControl = control;
    // Lets Notification clear FControl if the control is freed elsewhere.
    if (control)
        control->FreeNotification(this);
}

TTBControlItem::~TTBControlItem()
{
    TControl* control = FControl;
    // Cleared first, so the removal notice coming back from the control's Free finds no match and
    // causes no change on this dying item.
    FControl = nullptr;
    // The control is freed unless FKeepControl is set or the control has csAncestor.
    if (control && !FKeepControl && !control->HasState(csAncestor))
        control->Free();
}

void TTBControlItem::SetControl(TControl* value)
{
    if (value == FControl)
        return;
    FControl = value;
    if (value)
        value->FreeNotification(this);
    Change(true);
}

void TTBControlItem::Notification(TComponent* component, TOperation operation)
{
    TTBCustomItem::Notification(component, operation);
    // A control freed elsewhere is dropped, and the item relayouts.
    if (operation == TOperation::opRemove && component == FControl)
        SetControl(nullptr);
}
