/*
 * Tests layer elements on pages: where alignment flags and an owning page place an element, what
 * each change reports to the page and its composer, and how captions attached to elements follow
 * their moves and keep their place in the z-order. They also check how freeing or moving elements
 * and pages removes them from every selection, and how the list, selection and composer answer hit
 * tests and bounds. The last test checks that printing goes on past an element that fails, and
 * tells the caller which element failed and why. Pages come from NewPage and record their
 * invalidations, changes and placement modes for the checks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "LayerTestSupport.h"
#include "document/LayerImage.h"
#include "document/StreamHelper.h"
#include "graphics/SfTypes.h"
#include "platform/Streams.h"
#include "TestSupport.h"

namespace {

// Arguments are left, top, right and bottom, not a size: R(10, 20, 45, 60) is 35 wide and 40 tall.
RECT R(int l, int t, int r, int b)
{
    return RECT{l, t, r, b};
}

// Placement, alignment and change reports.

TEST(LayerElementPlacement, AlignmentFlagsApplyInOrderWithTruncatingDivision)
{
    auto page = NewPage();
    page->Reference = R(0, 0, 10, 10);
    // The last four arguments are left, top, width and height, as the expected bounds show: this
    // gives (100, 100, 113, 107).
    auto* e = AddElement<TLayerRect>(page.get(), 100, 100, 13, 7);
    // Odd negative slack: (10 - 13) div 2 is -1, not -2.
    e->SetAlign(laCenterHorz);
    // Only the horizontal position changes: left = 0 + (10 - 13) div 2 = -1 and right = -1 + 13 =
    // 12, while top and bottom stay at 100 and 107.
    EXPECT_RECT(R(-1, 100, 12, 107), e->GetBounds());
    e->SetAlign(laCenterVert);
    // Vertically (10 - 7) div 2 = 1, so top is 1 and bottom is 1 + 7 = 8, and the earlier
    // horizontal result stays.
    EXPECT_RECT(R(-1, 1, 12, 8), e->GetBounds());
    // Above wins over below, both over vertical centring.
    e->SetAlign(laCenterVert | laBelow);
    // Below puts the top at the reference bottom, 10.
    EXPECT_EQ(10, e->GetTop());
    e->SetAlign(laCenterVert | laBelow | laAbove);
    // Above puts the bottom at the reference top, 0, so the top is 0 - 7 = -7.
    EXPECT_EQ(-7, e->GetTop());
    // Fitting comes before centring, so a fitted element is centred with no slack.
    e->SetAlign(laFitWidth | laFitHeight | laCenterHorz | laCenterVert);
    EXPECT_RECT(R(0, 0, 10, 10), e->GetBounds());
    // The fitted width of 10 is kept when the flags change, so the slack in this 5-wide reference
    // is negative.
    page->Reference = R(-5, -5, 0, 0);
    e->SetAlign(laCenterHorz);
    // (5 - 10) div 2 = -2
    EXPECT_EQ(-7, e->GetLeft());
}

TEST(LayerElementPlacement, PlacingAtCurrentBoundsReportsNothing)
{
    TRecordingComposer composer;
    auto page = NewPage(&composer);
    auto* e = AddElement<TLayerRect>(page.get(), 10, 20, 30, 40);
    // Reset and the clear drop what adding the element reported, so only the calls below are
    // counted.
    page->Reset();
    composer.Changes.clear();
    e->SetBounds(10, 20, 30, 40);
    e->SetBoundsRect(e->GetBounds());
    e->SetLeft(10);
    e->SetWidth(30);
    EXPECT_TRUE(page->Invalidated.empty());
    EXPECT_TRUE(page->Changed.empty());
    EXPECT_TRUE(composer.Changes.empty());

    // The move from left 10 to 15 repaints the union of old (10, 20, 40, 60) and new (15, 20, 45,
    // 60), which is (10, 20, 45, 60), as one rectangle.
    e->SetLeft(15);
    ASSERT_EQ(1u, page->Invalidated.size());
    EXPECT_RECT(R(10, 20, 45, 60), page->Invalidated[0]);
    ASSERT_EQ(1u, composer.Changes.size());
    EXPECT_EQ(page.get(), composer.Changes[0].first);
    EXPECT_EQ(e, composer.Changes[0].second);
    composer.Changes.clear();
    page.reset();
}

TEST(LayerElementPlacement, OwnerAdjustsOnlyWithAReference)
{
    auto page = NewPage();
    page->SnapX = 500;
    auto* e = AddElement<TLayerRect>(page.get(), 0, 0, 100, 100);
    // With SnapX set, the recording page moves the requested left edge 40 to 500, keeps the width
    // of 100 and records the mode it was asked with.
    e->SetRect(R(40, 40, 140, 140), POINT{0, 0}, lpmMove);
    EXPECT_RECT(R(500, 40, 600, 140), e->GetBounds());
    EXPECT_EQ(lpmMove, page->Modes.back());

    // Unowned, there is neither reference nor correction: the rectangle is stored as given.
    TOwned<TLayerRect> loose(New<TLayerRect>(nullptr));
    loose->SetAlign(laCenterHorz);
    loose->SetRect(R(40, 40, 140, 140), POINT{0, 0}, lpmMove);
    EXPECT_RECT(R(40, 40, 140, 140), loose->GetBounds());
}

TEST(LayerElementPlacement, CaptionFollowsItsElement)
{
    auto page = NewPage();
    auto* image = AddElement<TLayerRect>(page.get(), 1000, 1000, 2000, 1000);
    auto* caption = AddElement<TLayerText>(page.get(), 0, 0, 500, 300);
    caption->SetAttachedTo(image);
    // Attaching alone does not move the caption while it has no alignment flags.
    EXPECT_RECT(R(0, 0, 500, 300), caption->GetBounds());
    caption->SetAlign(laBelow | laCenterHorz | laFitWidth);
    // Aligned to the image (1000, 1000, 3000, 2000): fitted to its width of 2000, with its top at
    // the image bottom 2000 and its own height of 300 kept.
    EXPECT_RECT(R(1000, 2000, 3000, 2300), caption->GetBounds());
    EXPECT_EQ(caption, image->GetCaption());

    image->SetBounds(4000, 500, 1000, 600);
    // The image is now (4000, 500, 5000, 1100), so the caption takes width 1000 and top 1100.
    EXPECT_RECT(R(4000, 1100, 5000, 1400), caption->GetBounds());
    image->SetHeight(100);
    // A height of 100 puts the image bottom at 500 + 100 = 600.
    EXPECT_EQ(600, caption->GetTop());

    // Detaching aligns to the page again.
    caption->SetAttachedTo(nullptr);
    EXPECT_EQ(page->Reference.bottom, caption->GetTop());
}

TEST(LayerElementPlacement, AttachmentCyclesAndForeignElementsAreRefused)
{
    auto page = NewPage();
    auto other = NewPage();
    auto* a = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    auto* b = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    auto* c = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    auto* foreign = AddElement<TLayerRect>(other.get(), 0, 0, 10, 10);
    b->SetAttachedTo(a);
    c->SetAttachedTo(b);
    // Attaching to itself, to b or c, which already hang below it, or to an element of another
    // page is refused with EInvalidOperation.
    EXPECT_THROW(a->SetAttachedTo(a), EInvalidOperation);
    EXPECT_THROW(a->SetAttachedTo(c), EInvalidOperation);
    EXPECT_THROW(a->SetAttachedTo(b), EInvalidOperation);
    EXPECT_THROW(a->SetAttachedTo(foreign), EInvalidOperation);
    EXPECT_EQ(nullptr, a->GetAttachedTo());

    // A chain of captions re-places itself down the chain.
    b->SetAlign(laBelow);
    c->SetAlign(laBelow);
    // A 50 high puts b at top 50; b is 10 high, so c, below b, goes to 60.
    a->SetBounds(0, 0, 10, 50);
    EXPECT_EQ(50, b->GetTop());
    EXPECT_EQ(60, c->GetTop());
}

TEST(LayerElementPlacement, VisibilityRepaintsTheAreaBothWays)
{
    auto page = NewPage();
    auto* e = AddElement<TLayerRect>(page.get(), 10, 10, 20, 20);
    page->Reset();
    e->SetVisible(false);
    // Only the invalidation made while still visible gets through.
    EXPECT_EQ(1u, page->Invalidated.size());
    EXPECT_EQ(1u, page->Changed.size());
    page->Reset();
    // While hidden, the move is still reported as a change but is not repainted, and ElementAt no
    // longer finds the element.
    e->SetLeft(50);
    EXPECT_TRUE(page->Invalidated.empty());
    EXPECT_EQ(1u, page->Changed.size());
    EXPECT_EQ(nullptr, page->ElementAt(POINT{55, 15}));
    page->Reset();
    e->SetVisible(true);
    EXPECT_EQ(1u, page->Invalidated.size());
    // Showing an element that is already visible repaints nothing more.
    e->SetVisible(true);
    EXPECT_EQ(1u, page->Invalidated.size());
}

TEST(LayerElementPlacement, HitTestMissesRightAndBottomEdges)
{
    auto page = NewPage();
    auto* e = AddElement<TLayerRect>(page.get(), 10, 20, 30, 40);
    // Left and top edges hit; the right edge x = 40 and the bottom edge y = 60 are outside, so 39,
    // 59 is the last pixel that hits.
    EXPECT_TRUE(e->HitTest(POINT{10, 20}));
    EXPECT_TRUE(e->HitTest(POINT{39, 59}));
    EXPECT_FALSE(e->HitTest(POINT{40, 30}));
    EXPECT_FALSE(e->HitTest(POINT{20, 60}));
    EXPECT_FALSE(e->HitTest(POINT{9, 30}));
    // Rectangles that touch only at an edge, such as (40, 20, ...) or (0, 0, 10, 20), do not
    // intersect.
    EXPECT_TRUE(e->IntersectsRect(R(39, 59, 100, 100)));
    EXPECT_FALSE(e->IntersectsRect(R(40, 20, 100, 100)));
    EXPECT_FALSE(e->IntersectsRect(R(0, 0, 10, 20)));

    auto* frame = AddElement<TLayerFrame>(page.get(), 0, 0, 100, 100);
    // Only the band between the outer and inner rectangles hits: 50, 50 lies inside the inner one,
    // while x = 90 is outside the half-open inner rectangle and so lies on the frame.
    frame->SetInnerRect(R(10, 10, 90, 90));
    EXPECT_TRUE(frame->HitTest(POINT{5, 50}));
    EXPECT_FALSE(frame->HitTest(POINT{50, 50}));
    EXPECT_TRUE(frame->HitTest(POINT{90, 50}));
}

// Z-order.

std::vector<TLayerElement*> Order(TLayerComposition* page)
{
    // Collects the elements in index order; later indices are drawn above earlier ones, as the
    // ElementAt test shows.
    std::vector<TLayerElement*> order;
    for (int i = 0; i < page->Count(); ++i)
        order.push_back(page->GetItem(i));
    return order;
}

TEST(LayerElementZOrder, CaptionsStayAboveTheirElements)
{
    auto page = NewPage();
    auto* a = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    auto* aCaption = AddElement<TLayerText>(page.get(), 0, 0, 10, 10);
    auto* b = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    auto* c = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    auto* cCaption = AddElement<TLayerText>(page.get(), 0, 0, 10, 10);
    auto* cCaption2 = AddElement<TLayerText>(page.get(), 0, 0, 10, 10);
    aCaption->SetAttachedTo(a);
    cCaption->SetAttachedTo(c);
    cCaption2->SetAttachedTo(cCaption);

    a->SetZIndex(1000);
    // Raising a to the top carries its caption with it, directly above it.
    EXPECT_EQ((std::vector<TLayerElement*>{b, c, cCaption, cCaption2, a, aCaption}), Order(page.get()));
    a->SetZIndex(-1000);
    EXPECT_EQ((std::vector<TLayerElement*>{a, aCaption, b, c, cCaption, cCaption2}), Order(page.get()));
    // Before this step c sits at index 3; one lower puts it below b, and its two captions, the
    // nested one included, come along in order.
    c->SetZIndex(c->GetZIndex() - 1);
    EXPECT_EQ((std::vector<TLayerElement*>{a, aCaption, c, cCaption, cCaption2, b}), Order(page.get()));

    // A caption does not move by itself and is never inserted twice.
    cCaption->SetZIndex(0);
    cCaption2->SetZIndex(100);
    EXPECT_EQ((std::vector<TLayerElement*>{a, aCaption, c, cCaption, cCaption2, b}), Order(page.get()));
    EXPECT_EQ(6, page->Count());

    TOwned<TLayerRect> loose(New<TLayerRect>(nullptr));
    loose->SetZIndex(3);
    // With no page, the element has no list position, so the index stays -1 whatever is set.
    EXPECT_EQ(-1, loose->GetZIndex());
}

TEST(LayerElementZOrder, TopmostCaptionIsTheOneFound)
{
    auto page = NewPage();
    auto* a = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    auto* first = AddElement<TLayerText>(page.get(), 0, 0, 10, 10);
    auto* second = AddElement<TLayerText>(page.get(), 0, 0, 10, 10);
    first->SetAttachedTo(a);
    second->SetAttachedTo(a);
    // Both captions are attached to a, and the one found is the later, topmost one; first has no
    // caption of its own.
    EXPECT_EQ(second, a->GetCaption());
    EXPECT_EQ(nullptr, first->GetCaption());
}

// Ownership and lifetimes.

TEST(LayerElementLifetime, LeavingAPageFreesCaptionsAndLeavesSelections)
{
    auto page = NewPage();
    auto other = NewPage();
    auto* a = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    auto* caption = AddElement<TLayerText>(page.get(), 0, 0, 10, 10);
    auto* nested = AddElement<TLayerText>(page.get(), 0, 0, 10, 10);
    caption->SetAttachedTo(a);
    nested->SetAttachedTo(caption);
    TOwned<TLayerSelection> selection(New<TLayerSelection>());
    selection->Add(a);
    selection->Add(caption);
    selection->Add(nested);
    ASSERT_EQ(3, selection->Count());

    // Moving a to another page takes only a along: its captions are freed from the old page, and
    // all three leave the selection.
    a->SetOwner(other.get());
    EXPECT_EQ(0, page->Count());
    EXPECT_EQ(1, other->Count());
    EXPECT_TRUE(selection->IsEmpty());
    EXPECT_EQ(a, other->GetItem(0));
}

TEST(LayerElementLifetime, FreeingElementsAndPagesCleansEverySelection)
{
    TOwned<TLayerSelection> first(New<TLayerSelection>());
    TOwned<TLayerSelection> second(New<TLayerSelection>());
    {
        auto page = NewPage();
        auto* a = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
        auto* b = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
        auto* caption = AddElement<TLayerText>(page.get(), 0, 0, 10, 10);
        caption->SetAttachedTo(a);
        first->Add(a);
        first->Add(caption);
        second->Add(caption);
        second->Add(b);
        // Freeing a also frees its caption, and both go from every selection that held them, while
        // b stays in second.
        a->Free();
        EXPECT_TRUE(first->IsEmpty());
        EXPECT_EQ(1, second->Count());
        EXPECT_EQ(b, second->First());
        EXPECT_EQ(1, page->Count());
    }
    // Leaving the scope destroyed the page and b with it, so second is empty too.
    EXPECT_TRUE(second->IsEmpty());
    // A selection freed before its page leaves nothing behind in the page.
    auto page = NewPage();
    auto* c = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    first->Add(c);
    // The selection goes first; freeing c afterwards must not touch the freed selection.
    first.reset();
    c->Free();
    EXPECT_EQ(0, page->Count());
}

TEST(LayerElementLifetime, ComposerFreesPagesWithCascadedCaptions)
{
    TOwned<TRecordingComposer> composer(New<TRecordingComposer>());
    // Passing the composer as owner registers each new page with it; the second page only makes
    // the count 2.
    TLayerComposition* page = New<TRecordingPage>(composer.get());
    New<TRecordingPage>(composer.get());
    ASSERT_EQ(2, composer->Count());
    auto* a = AddElement<TLayerRect>(page, 0, 0, 10, 10);
    TLayerElement* previous = a;
    // A chain of 20 captions, each attached to the one before, so freeing cascades through 21
    // elements.
    for (int i = 0; i < 20; ++i) {
        auto* caption = AddElement<TLayerText>(page, 0, 0, 10, 10);
        caption->SetAttachedTo(previous);
        previous = caption;
    }
    // Moving the chain's top caption below its element keeps every caption once.
    a->SetZIndex(0);
    EXPECT_EQ(21, page->Count());
    // Clear frees both pages together with the whole caption chain.
    composer->Clear();
    EXPECT_EQ(0, composer->Count());
}

// Lists and the selection.

TEST(LayerComposition, ElementAtSkipsInvisibleAndDisabledElements)
{
    auto page = NewPage();
    auto* bottom = AddElement<TLayerRect>(page.get(), 0, 0, 100, 100);
    auto* top = AddElement<TLayerRect>(page.get(), 50, 50, 100, 100);
    // Both elements hold 60, 60; the one added later is above and wins.
    EXPECT_EQ(top, page->ElementAt(POINT{60, 60}));
    EXPECT_EQ(bottom, page->ElementAt(POINT{10, 10}));
    // 150, 10 is right of bottom, which ends at 100, and above top, which starts at y 50.
    EXPECT_EQ(nullptr, page->ElementAt(POINT{150, 10}));
    top->SetEnabled(false);
    EXPECT_EQ(bottom, page->ElementAt(POINT{60, 60}));
    top->SetEnabled(true);
    top->SetVisible(false);
    EXPECT_EQ(bottom, page->ElementAt(POINT{60, 60}));
}

TEST(LayerComposition, SelectionAddsOnceAndRedirectsDisabledCaptions)
{
    auto page = NewPage();
    auto* a = AddElement<TLayerRect>(page.get(), 0, 0, 100, 100);
    auto* b = AddElement<TLayerRect>(page.get(), 200, 300, 100, 100);
    auto* caption = AddElement<TLayerText>(page.get(), 0, 0, 10, 10);
    caption->SetAttachedTo(a);
    caption->SetEnabled(false);
    TOwned<TLayerSelection> selection(New<TLayerSelection>());
    // An empty selection has all-zero bounds.
    EXPECT_RECT(R(0, 0, 0, 0), selection->GetBounds());
    selection->Add(nullptr);
    // A disabled caption is not selected itself: its element a is added in its place.
    selection->Add(caption);
    EXPECT_EQ(1, selection->Count());
    EXPECT_EQ(a, selection->First());
    selection->Add(a);
    EXPECT_EQ(1, selection->Count());
    // A disabled element is refused, but once enabled again it is added.
    b->SetEnabled(false);
    selection->Add(b);
    EXPECT_EQ(1, selection->Count());
    b->SetEnabled(true);
    selection->Add(b);
    EXPECT_TRUE(selection->Contains(b));
    // The union of a (0, 0, 100, 100) and b (200, 300, 300, 400).
    EXPECT_RECT(R(0, 0, 300, 400), selection->GetBounds());
    selection->Remove(a);
    EXPECT_EQ(b, selection->First());
    selection->Clear();
    EXPECT_TRUE(selection->IsEmpty());
}

TEST(LayerComposition, InvisiblePageStopsRepaintsButNotChanges)
{
    TRecordingComposer composer;
    auto page = NewPage(&composer);
    auto* e = AddElement<TLayerRect>(page.get(), 0, 0, 10, 10);
    composer.Invalidated.clear();
    composer.Changes.clear();
    // A hidden page still reports changes to the composer but sends it no repaints.
    page->SetVisible(false);
    e->SetLeft(5);
    EXPECT_TRUE(composer.Invalidated.empty());
    EXPECT_EQ(1u, composer.Changes.size());
    page->SetVisible(true);
    e->SetLeft(6);
    EXPECT_EQ(1u, composer.Invalidated.size());
    // Destroying the page removes it from the composer's list.
    page.reset();
    EXPECT_EQ(0, composer.Count());
}

TEST(LayerComposition, ComposerBoundsUniteItsPages)
{
    TOwned<TRecordingComposer> composer(New<TRecordingComposer>());
    EXPECT_RECT(R(0, 0, 0, 0), composer->GetBounds());
    auto* first = New<TRecordingPage>(composer.get());
    auto* second = New<TRecordingPage>(composer.get());
    AddElement<TLayerRect>(first, 10, 10, 10, 10);
    AddElement<TLayerRect>(second, 100, 5, 10, 10);
    // The union of (10, 10, 20, 20) and (100, 5, 110, 15).
    EXPECT_RECT(R(10, 5, 110, 20), composer->GetBounds());
    EXPECT_EQ(first, composer->GetItem(0));
    // With no owner the page is out of the composer's list, and the test frees it by hand.
    first->SetOwner(nullptr);
    EXPECT_EQ(1, composer->Count());
    first->Free();
}

class TFailingElement : public TLayerRect {
public:
    using TLayerRect::TLayerRect;
    // Print runs whatever Fail holds, by default an EOutOfResources; each printing case replaces
    // it with its own throw.
    void Print(HDC, const TMapMode&) override { Fail(); }
    std::function<void()> Fail = [] { throw EOutOfResources("no ink"); };
};

class TCountingElement : public TLayerRect {
public:
    using TLayerRect::TLayerRect;
    // Counts the Print calls, so the test can tell which elements were printed.
    void Print(HDC, const TMapMode&) override { ++Printed; }
    int Printed = 0;
};

// An image element linked to the file as a project stores it, by name only: a file that is not
// there, or holds no picture, leaves it the frame of a missing picture.
TLayerImage* LinkedImage(TLayerComposition* page, const std::string& file)
{
    // The group holds a file name and bounds but no pixel data, so loading must go to the file
    // itself.
    TStringStream stored;
    TXDataStream out(&stored);
    out.BeginGroup("IMAG");
    out.WriteString("SRCE", file);
    out.WriteRect("BNDR", RECT{0, 0, 10, 10});
    out.EndGroup("IMAG");
    TStringStream in(stored.GetDataString());
    TXDataStream data(&in);
    TChunkHeader header;
    // The group header is read first, as LoadFromStream expects to start in the group body.
    data.ReadChunkHeader(header);
    auto* image = New<TLayerImage>(page);
    image->LoadFromStream(data);
    return image;
}

TEST(LayerComposition, PrintingGoesOnAfterAFailingElementAndTellsWhichAndWhy)
{
    // Whatever one element raises, out of memory included, the rest of the page prints and the
    // printer hears of the element, unless it stops there (an export, which must not leave it out).
    // A picture whose file is missing is such an element: its frame is no picture.
    const auto failing = [](std::function<void()> fail) {
        // Makes an element factory whose Print throws what fail throws.
        return [fail](TLayerComposition* page) -> TLayerElement* {
            auto* element = New<TFailingElement>(page);
            element->Fail = fail;
            return element;
        };
    };
    const std::string gone = TestTempFile("gone.bmp");
    // The file is removed so the "missing" case finds nothing there.
    DeleteFileA(gone.c_str());
    // A picture file cut off inside its pixels.
    const std::string cut = WriteBytes("cut.bmp", ReadBytes(WriteBmp("whole.bmp", 40, 30)).substr(0, 200));
    const std::string picture = WriteBmp("picture.bmp", 4, 3);
    const struct {
        const char* Name;
        std::function<TLayerElement*(TLayerComposition*)> Make;
        std::string Reason;
    } failures[] = {
        {"library exception", failing([] { throw EOutOfResources("no ink"); }), "no ink"},
        {"out of memory", failing([] { throw std::bad_alloc(); }), "not enough memory"},
        {"standard exception", failing([] { throw std::runtime_error("broken"); }), "broken"},
        {"anything else", failing([] { throw 42; }), "unknown error"},
        {"missing picture file", [&](TLayerComposition* page) { return LinkedImage(page, gone); },
         "the picture file \"" + gone + "\" is missing"},
        {"damaged picture file", [&](TLayerComposition* page) { return LinkedImage(page, cut); },
         "the picture file \"" + cut + "\" cannot be read"},
        // The imaging library's failure in words; this device context is none.
        {"picture the device does not take", [&](TLayerComposition* page) { return LinkedImage(page, picture); },
         "the picture cannot be held"},
    };
    for (const auto& failure : failures) {
        for (bool stop : {false, true}) {
            SCOPED_TRACE(std::string(failure.Name) + (stop ? ", stopping" : ""));
            auto page = NewPage();
            // The failing element sits between two printable ones; the hidden one after them must
            // never print.
            auto* before = AddElement<TCountingElement>(page.get(), 0, 0, 10, 10);
            TLayerElement* failingElement = failure.Make(page.get());
            failingElement->SetName("failing");
            auto* after = AddElement<TCountingElement>(page.get(), 0, 0, 10, 10);
            auto* hidden = AddElement<TCountingElement>(page.get(), 0, 0, 10, 10);
            hidden->SetVisible(false);
            THiMetric mapMode;
            mapMode.SetDPI(POINT{254, 254});
            std::vector<std::string> told;
            // Records "name: reason" for each failure and, when stopping, throws EAbort so
            // printing ends there.
            auto failed = [&](TLayerElement* element, const std::string& reason) {
                told.push_back(element->GetName() + ": " + reason);
                if (stop)
                    throw EAbort("stopped");
            };
            if (stop)
                EXPECT_THROW(page->Print(nullptr, mapMode, failed), EAbort);
            else
                EXPECT_NO_THROW(page->Print(nullptr, mapMode, failed));
            // Exactly one report, naming the failing element with the reason expected for its kind
            // of failure.
            EXPECT_EQ(told, std::vector<std::string>{"failing: " + failure.Reason});
            EXPECT_EQ(1, before->Printed);
            // The element after the failing one prints only when the callback did not stop the
            // run.
            EXPECT_EQ(stop ? 0 : 1, after->Printed);
            EXPECT_EQ(0, hidden->Printed);
        }
    }
}

}  // namespace
