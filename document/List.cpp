/*
 * Holds the document's reference lists: the elements of a page, the pages of a project and the
 * selected elements. Elements enter and leave a composition through the private calls its friends
 * make. A composition joins a composer through SetOwner, and reports repaints and changes upward
 * through the composer's virtual InvalidateRect and CompositionChanged. A selection and each
 * composition it has taken elements from keep links to each other, so whichever is freed first
 * unlinks itself from the other.
 */
#include "document/List.h"

#include <exception>
#include <new>

#include "document/Layer.h"
#include "graphics/SfTypes.h"

SF_IMPLEMENT_ABSTRACT(TCustomList, TObject)
SF_IMPLEMENT_ABSTRACT(TLayerComposition, TCustomList)
SF_IMPLEMENT_CLASS(TLayerComposer, TCustomList)
SF_IMPLEMENT_CLASS(TLayerSelection, TCustomList)

namespace {
// The first item's bounds united with each further one's; (0, 0, 0, 0) for no items.
template <class List>
RECT UnionOfBounds(const List& list)
{
    // Stays all zero when there are no items; the first item is copied rather than united so that
    // the origin does not get into the result, e.g. one item (10, 10, 20, 20) gives itself, not
    // (0, 0, 20, 20).
    RECT result{};
    for (int i = 0; i < list.Count(); ++i) {
        RECT b = list.GetItem(i)->GetBounds();
        if (i == 0)
            result = b;
        else
            SfTypes::UnionRect(result, result, b);
    }
    return result;
}
}

int TCustomList::Count() const
{
    return FList.Count();
}

// TLayerComposition

TLayerComposition::TLayerComposition(TLayerComposer* owner) : FPendingOwner(owner)
{
}

void TLayerComposition::AfterConstruction()
{
    // Joining happens here, not in the constructor, because SetOwner calls the virtual GetBounds
    // and InvalidateRect, and during construction those would not reach a subclass's overrides.
    TCustomList::AfterConstruction();
    SetOwner(FPendingOwner);
}

void TLayerComposition::BeforeDestruction()
{
    // The loop ends only because each freed element leaves this list, so Count falls by one each
    // pass.
    while (Count() > 0)
        GetItem(0)->Free();
    while (FSelections.Count() > 0) {
        // Each selection is taken off the list before it is told, so that FSelections no longer
        // holds it while it forgets this composition.
        auto* selection = static_cast<TLayerSelection*>(FSelections.Last());
        FSelections.Delete(FSelections.Count() - 1);
        selection->CompositionFreed(this);
    }
    // Leaving the composer here takes this composition out of the composer's list, which
    // TLayerComposer::Clear relies on to end its loop.
    SetOwner(nullptr);
    TCustomList::BeforeDestruction();
}

RECT TLayerComposition::GetReferenceRect()
{
    return GetBounds();
}

RECT TLayerComposition::GetBounds()
{
    return UnionOfBounds(*this);
}

void TLayerComposition::InvalidateRect(const RECT& r)
{
    // An unowned or hidden composition requests no repaint at all.
    if (FOwner && FVisible)
        FOwner->InvalidateRect(r);
}

void TLayerComposition::ElementChanged(TLayerElement* element)
{
    if (FOwner)
        FOwner->CompositionChanged(this, element);
}

void TLayerComposition::Changed()
{
    if (FOwner)
        FOwner->CompositionChanged(this, nullptr);
}

void TLayerComposition::Update()
{
    InvalidateRect(GetBounds());
    Changed();
}

void TLayerComposition::AdjustRect(TLayerElement*, RECT&, int)
{
}

void TLayerComposition::Paint(TLayerCanvas* canvas, const RECT& updateRect)
{
    // Index 0 is painted first, so higher elements cover lower ones.
    for (int i = 0; i < Count(); ++i) {
        TLayerElement* element = GetItem(i);
        if (element->GetVisible())
            element->Paint(canvas, updateRect);
    }
}

void TLayerComposition::Print(HDC dc, const TMapMode& mapMode, const TPrintFailedEvent& failed)
{
    for (int i = 0; i < Count(); ++i) {
        TLayerElement* element = GetItem(i);
        if (!element->GetVisible())
            continue;
        // One element that cannot print, for whatever reason (a large picture that finds no
        // memory as well), must not cost the user the rest of the page; whoever prints is told.
        std::string reason;
        try {
            element->Print(dc, mapMode);
            // On success the failure report below is skipped.
            continue;
        } catch (const std::bad_alloc&) {
            reason = "not enough memory";
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
            reason = "unknown error";
        }
        // With no handler the failure is dropped and the remaining elements still print.
        if (failed)
            failed(element, reason);
    }
}

TLayerElement* TLayerComposition::GetItem(int index) const
{
    return static_cast<TLayerElement*>(GetList().GetItem(index));
}

int TLayerComposition::IndexOf(const TLayerElement* element) const
{
    return GetList().IndexOf(const_cast<TLayerElement*>(element));
}

void TLayerComposition::SetOwner(TLayerComposer* owner)
{
    // Setting the same owner again changes nothing and requests no repaint.
    if (owner == FOwner)
        return;
    if (FOwner)
        FOwner->GetList().Remove(this);
    // The IndexOf check keeps a composition from being listed twice by one composer.
    if (owner && owner->GetList().IndexOf(this) < 0)
        owner->GetList().Add(this);
    FOwner = owner;
    // FOwner is already the new composer, so the repaint goes to it; the old composer gets none.
    InvalidateRect(GetBounds());
    Changed();
}

TLayerElement* TLayerComposition::ElementAt(const POINT& p) const
{
    // Searching from the top down makes the topmost qualifying element win.
    for (int i = Count() - 1; i >= 0; --i) {
        TLayerElement* element = GetItem(i);
        if (element->GetVisible() && element->GetEnabled() && element->HitTest(p))
            return element;
    }
    return nullptr;
}

void TLayerComposition::ReplaceCaptions(TLayerElement* element)
{
    for (int i = 0; i < Count(); ++i) {
        TLayerElement* caption = GetItem(i);
        if (caption->GetAttachedTo() == element)
            caption->SetBounds(caption->GetLeft(), caption->GetTop(), caption->GetWidth(), caption->GetHeight());
    }
}

void TLayerComposition::DeleteCaptions(TLayerElement* element)
{
    // Freeing one caption frees its own captions too, so look again from the top each time.
    while (TLayerElement* caption = FindCaption(element))
        caption->Free();
}

TLayerElement* TLayerComposition::FindCaption(const TLayerElement* element) const
{
    for (int i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->GetAttachedTo() == element)
            return GetItem(i);
    return nullptr;
}

void TLayerComposition::InsertElement(TLayerElement* element)
{
    if (IndexOf(element) < 0)
        GetList().Add(element);
}

void TLayerComposition::RemoveElement(TLayerElement* element)
{
    GetList().Remove(element);
    // Remove is virtual, so a selection may change FSelections while this loop runs; the index is
    // therefore checked against the current count on each pass.
    for (int i = FSelections.Count() - 1; i >= 0; --i) {
        if (i >= FSelections.Count())
            continue;
        static_cast<TLayerSelection*>(FSelections.GetItem(i))->Remove(element);
    }
}

void TLayerComposition::MoveElement(int curIndex, int newIndex)
{
    GetList().Move(curIndex, newIndex);
}

void TLayerComposition::InsertElementAt(int index, TLayerElement* element)
{
    GetList().Insert(index, element);
}

void TLayerComposition::AttachSelection(TLayerSelection* selection)
{
    // A selection is listed at most once however many of its elements come from here.
    if (FSelections.IndexOf(selection) < 0)
        FSelections.Add(selection);
}

void TLayerComposition::DetachSelection(TLayerSelection* selection)
{
    FSelections.Remove(selection);
}

// TLayerComposer

void TLayerComposer::BeforeDestruction()
{
    // The compositions are freed before the inherited step, while the composer can still receive
    // their notifications.
    Clear();
    TCustomList::BeforeDestruction();
}

void TLayerComposer::InvalidateRect(const RECT&)
{
}

void TLayerComposer::CompositionChanged(TLayerComposition*, TLayerElement*)
{
}

RECT TLayerComposer::GetBounds()
{
    return UnionOfBounds(*this);
}

void TLayerComposer::Clear()
{
    // Each composition leaves this list in its BeforeDestruction (SetOwner(nullptr)), which is
    // what makes Count fall.
    while (Count() > 0)
        GetItem(0)->Free();
}

TLayerComposition* TLayerComposer::GetItem(int index) const
{
    return static_cast<TLayerComposition*>(GetList().GetItem(index));
}

// TLayerSelection

void TLayerSelection::BeforeDestruction()
{
    // Each composition forgets this selection, so that elements leaving it later are no longer
    // passed to a freed selection.
    for (int i = 0; i < FCompositions.Count(); ++i)
        static_cast<TLayerComposition*>(FCompositions.GetItem(i))->DetachSelection(this);
    FCompositions.Clear();
    TCustomList::BeforeDestruction();
}

void TLayerSelection::Add(TLayerElement* element)
{
    // A null element and one already selected are ignored.
    if (!element || Contains(element))
        return;
    if (!element->GetEnabled()) {
        // Recurses up the attachment chain until an enabled element or nullptr is reached; nothing
        // is added when the chain ends in nullptr.
        Add(element->GetAttachedTo());
        return;
    }
    GetList().Add(element);
    // The links are made in both directions: the composition can take leaving elements out of this
    // selection, and this selection can detach from the composition when it is freed.
    if (TLayerComposition* owner = element->GetOwner()) {
        owner->AttachSelection(this);
        if (FCompositions.IndexOf(owner) < 0)
            FCompositions.Add(owner);
    }
}

void TLayerSelection::Remove(TLayerElement* element)
{
    // Only the element is dropped; the link to its composition stays in FCompositions.
    GetList().Remove(element);
}

RECT TLayerSelection::GetBounds()
{
    return UnionOfBounds(*this);
}

void TLayerSelection::Clear()
{
    GetList().Clear();
}

TLayerElement* TLayerSelection::First() const
{
    return Count() > 0 ? GetItem(0) : nullptr;
}

TLayerElement* TLayerSelection::GetItem(int index) const
{
    return static_cast<TLayerElement*>(GetList().GetItem(index));
}

std::vector<TLayerElement*> TLayerSelection::Snapshot() const
{
    std::vector<TLayerElement*> elements;
    // Reserving the count up front means the copy makes a single allocation.
    elements.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i)
        elements.push_back(GetItem(i));
    return elements;
}

bool TLayerSelection::Contains(const TLayerElement* element) const
{
    return GetList().IndexOf(const_cast<TLayerElement*>(element)) >= 0;
}

void TLayerSelection::CompositionFreed(TLayerComposition* composition)
{
    FCompositions.Remove(composition);
}
