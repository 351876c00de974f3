/*
 * Tests ResizableContainerModel, which lays out items along one axis in a top/left list, a
 * bottom/right list and a detached list, and ResizableItemModel, whose content length, collapse
 * flag and attachment decide its place. Each container sits under a registered Root, so every
 * event reaches the EventLog with its path, written as index/kind steps in which the kind is the
 * list. Mode 1 keeps its items filling the available length, while mode 0 stacks them and leaves a
 * gap. Later tests cover ranges, walks, moves between lists, saved state, and a subclass that
 * renumbers kinds.
 */
#include "LayoutTestSupport.h"
#include "UI/ResizableContainerModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using layouttest::EventLog;
using layouttest::Root;

class TestItem : public ResizableItemModel
{
public:
    // The fields are written directly, so the starting length and collapse flag cause no layout
    // pass and no event.
    explicit TestItem (int attachment, int length = 80, bool isCollapsed = false)
        : ResizableItemModel (attachment)
    {
        contentLength = length;
        collapsed = isCollapsed;
    }

    juce::String getTitle() const override { return "Item"; }
};

/** A container with margins that rebuilds "Item" and "Nested" nodes. */
class TestContainer : public ResizableContainerModel
{
public:
    explicit TestContainer (int mode, int leading = 0, int trailing = 0)
        : ResizableContainerModel (mode)
        , leadingMargin (leading)
        , trailingMargin (trailing)
    {
    }

    juce::String getTitle() const override { return "Nested"; }
    int getLeadingMargin() const override { return leadingMargin; }
    int getTrailingMargin() const override { return trailingMargin; }

    // Any node type other than Item or Nested gives nullptr, which the round-trip test shows is
    // skipped on restore. A Nested node becomes a TestContainer whose restoreState rebuilds its
    // own children the same way.
    std::unique_ptr<ResizableItemModel> createItemForState (const juce::ValueTree& state) override
    {
        std::unique_ptr<ResizableItemModel> item;

        if (state.hasType ("Item"))
            item = std::make_unique<TestItem> (0);
        else if (state.hasType ("Nested"))
            item = std::make_unique<TestContainer> (0);
        else
            return nullptr;

        item->restoreState (state);
        return item;
    }

    TestItem* add (int attachment, int length = 80, bool isCollapsed = false)
    {
        auto item = std::make_unique<TestItem> (attachment, length, isCollapsed);
        auto* raw = item.get();
        addItem (std::move (item));
        return raw;
    }

    /** Content lengths in visual order. */
    std::vector<int> lengths() const
    {
        std::vector<int> result;

        // begin(false) walks in visual order: the top list first, then the bottom list reversed,
        // with detached items left out.
        for (auto it = begin (false); it != end (false); ++it)
            result.push_back (it.get()->getContentLength());

        return result;
    }

    const int leadingMargin, trailingMargin;
};

class LayoutTest : public ::testing::Test
{
protected:
    /** A container of the given mode in a registered root, with room. */
    TestContainer& makeContainer (int mode, int available, int leading = 0, int trailing = 0)
    {
        // Each call replaces the root, destroying any earlier container along with its items.
        root = std::make_unique<Root<TestContainer>> (mode, leading, trailing);
        // Without this call a new container reports an available length of 300.
        root->child->fitItemsToLength (available);
        return *root->child;
    }

    // Keeps only the entries that contain the given text, so one kind of event can be checked
    // apart from the resizes a layout pass also sends.
    static std::vector<std::string> only (const std::vector<std::string>& entries, const std::string& what)
    {
        std::vector<std::string> kept;

        for (const auto& e : entries)
            if (e.find (what) != std::string::npos)
                kept.push_back (e);

        return kept;
    }

    EventLog log;
    std::unique_ptr<Root<TestContainer>> root;
};

//==============================================================================
TEST_F (LayoutTest, BaseAnswersOfAnItem)
{
    ResizableItemModel item (2);
    EXPECT_EQ (item.getTitle(), "ResizableItem");
    EXPECT_EQ (item.getStateKey(), "ResizableItem");
    EXPECT_FALSE (item.hasCollapsedSeparator());
    EXPECT_EQ (item.getTitleHeight(), 24);
    EXPECT_EQ (item.getMinimumContentLength(), 76);
    EXPECT_TRUE (item.showsTitleButton());
    EXPECT_EQ (item.getTitleMenu().getNumItems(), 0);
    EXPECT_EQ (item.getAttachment(), 2);
    EXPECT_FALSE (item.isCollapsed());
    EXPECT_EQ (item.getContentLength(), 80);

    // Outside a container: only the flag changes, and the range is the item.
    item.setCollapsed (true);
    EXPECT_TRUE (item.isCollapsed());
    // Outside a container, the collapsed item's range is just its 24-pixel title.
    EXPECT_EQ (item.getRangeInContainer(), juce::Range<int> (0, 24));

    ResizableContainerModel container (1);
    EXPECT_EQ (container.getAttachment(), 1);
    EXPECT_EQ (container.getAvailableLength(), 300);
    EXPECT_EQ (container.getReinsertionHintList(), -1);
    EXPECT_EQ (container.getReinsertionHintIndex(), -1);
    EXPECT_FALSE (container.isReinsertionHintVisible());
    EXPECT_FALSE (container.allowsDetachedItems());
}

TEST_F (LayoutTest, AttachmentNames)
{
    const std::pair<const char*, int> cases[] = {
        { "ModeTLAttached", 0 },
        { "ModeBRAttached", 1 },
        { "ModeDetached", 2 },
        { "", 1 },
        { "modeTLAttached", 1 },
    };

    for (const auto& [name, attachment] : cases)
    {
        SCOPED_TRACE (name);
        // Each item starts in a list other than the expected one, so a name that left the
        // attachment alone would fail. The empty name and the lower-case name both give 1.
        ResizableItemModel item (attachment == 1 ? 0 : 1);
        item.setAttachmentFromName (name, true);
        EXPECT_EQ (item.getAttachment(), attachment);
        EXPECT_EQ (item.getAttachmentModeName(), juce::String (attachment == 0 ? "ModeTLAttached" : attachment == 1 ? "ModeBRAttached"
                                                                                                                    : "ModeDetached"));
    }
}

//==============================================================================
TEST_F (LayoutTest, FillingContainerOpensTheOthersBeforeCollapsingTheLastExpandedItem)
{
    auto& container = makeContainer (1, 600);
    auto* a = container.add (0);
    auto* b = container.add (0, 80, true);
    auto* c = container.add (0, 80, true);
    log.take();

    // a is the only expanded item, so the two collapsed items below it are opened first, last one
    // first. The three events therefore arrive for indices 2, 1 and then 0, and the top list still
    // totals 600.
    a->setCollapsed (true);

    EXPECT_EQ (only (log.take(), "collapse"), (std::vector<std::string> { "0/0 2/0: collapse", "0/0 1/0: collapse", "0/0 0/0: collapse" }));
    EXPECT_TRUE (a->isCollapsed());
    EXPECT_FALSE (b->isCollapsed());
    EXPECT_FALSE (c->isCollapsed());
    EXPECT_EQ (container.getTLItemsLength(), 600);
}

TEST_F (LayoutTest, FillingContainerNeverCollapsesItsOnlyItem)
{
    auto& container = makeContainer (1, 600);
    auto* only = container.add (1);
    log.take();

    // Collapsing the single item would leave nothing open, so the request is dropped and no event
    // is sent.
    only->setCollapsed (true);

    EXPECT_FALSE (only->isCollapsed());
    EXPECT_TRUE (log.take().empty());
}

TEST_F (LayoutTest, CollapseInAStackingContainerUsesTheGap)
{
    auto& container = makeContainer (0, 600);
    auto* a = container.add (0);
    container.add (0);
    log.take();

    // In stacking mode the freed space goes to the gap; the stored content lengths stay 80, and
    // the item's total becomes its 24-pixel title.
    a->setCollapsed (true);
    EXPECT_EQ (log.take(), (std::vector<std::string> { "0/0 0/0: collapse" }));
    EXPECT_EQ (container.lengths(), (std::vector<int> { 80, 80 }));
    EXPECT_EQ (a->getTotalLength(), 24);

    // Setting the same flag again sends nothing.
    a->setCollapsed (true);
    EXPECT_TRUE (log.take().empty());
}

//==============================================================================
TEST_F (LayoutTest, FillingContainerSharesItsLengthAsItemsArrive)
{
    auto& container = makeContainer (1, 600);

    container.add (0);
    // One item fills 600 less its 24-pixel title, giving 576.
    EXPECT_EQ (container.lengths(), (std::vector<int> { 576 }));

    container.add (0);
    // The second item arrives at 80, and its 80 + 24 come out of the first: 576 - 104 = 472.
    EXPECT_EQ (container.lengths(), (std::vector<int> { 472, 80 }));

    // The new last item takes from the nearest item above it first.
    container.add (0);
    // The third item needs 104: the second gives 4, down to its minimum of 76, and the first gives
    // the other 100.
    EXPECT_EQ (container.lengths(), (std::vector<int> { 372, 76, 80 }));
    EXPECT_EQ (container.getTLItemsLength(), 600);
}

TEST_F (LayoutTest, GrowingAContainer)
{
    {
        SCOPED_TRACE ("filling: the spare room goes out in shares, in walk order");
        auto& container = makeContainer (1, 600);
        container.add (0);
        container.add (0);
        container.add (0);
        const auto before = container.lengths();

        // The ten extra pixels go out in walk order as 4, 4 and 2.
        container.fitItemsToLength (610);

        const auto after = container.lengths();
        ASSERT_EQ (after.size(), 3u);
        EXPECT_EQ (after[0] - before[0], 4);
        EXPECT_EQ (after[1] - before[1], 4);
        EXPECT_EQ (after[2] - before[2], 2);
        EXPECT_EQ (container.getAvailableLength(), 610);
    }
    {
        SCOPED_TRACE ("stacking: only the gap grows");
        auto& container = makeContainer (0, 400);
        container.add (0);
        container.add (1, 100);
        log.take();

        container.fitItemsToLength (900);

        EXPECT_EQ (container.lengths(), (std::vector<int> { 80, 100 }));
        EXPECT_EQ (container.getAvailableLength(), 900);
        EXPECT_TRUE (log.take().empty());
    }
}

TEST_F (LayoutTest, ShrinkingBelowTheMinimumsKeepsTheirSum)
{
    auto& container = makeContainer (0, 400, 10, 5);
    container.add (0);
    container.add (0, 80, true);
    container.add (1);
    container.add (1);

    // 200 is less than the items need. Each expanded item goes to its minimum of 76, and the
    // available length rises to 3 × (76 + 24) + 24 for the collapsed title + 15 of margins = 339.
    container.fitItemsToLength (200);

    // Three expanded items at 76 + 24, one collapsed title, both margins.
    EXPECT_EQ (container.lengths(), (std::vector<int> { 76, 80, 76, 76 }));
    EXPECT_EQ (container.getAvailableLength(), 3 * 100 + 24 + 15);
}

TEST_F (LayoutTest, ShrinkingStopsWhenTheItemsFit)
{
    auto& container = makeContainer (0, 600);
    container.add (0, 300);
    container.add (0, 200);

    // The items need 300 + 200 + 48 = 548, which is 148 more than 400, and the first item alone
    // gives it.
    container.fitItemsToLength (400);

    // The first item gives what is needed; the second keeps its length.
    EXPECT_EQ (container.lengths(), (std::vector<int> { 152, 200 }));
    EXPECT_EQ (container.getAvailableLength(), 400);
}

TEST_F (LayoutTest, ExpandingATopItemUsesTheGapThenTheItemsBelowThenItself)
{
    auto& container = makeContainer (0, 600);
    auto* a = container.add (0, 80);
    container.add (0, 150);
    container.add (0, 150);
    log.take();

    struct Step
    {
        int length;
        std::vector<int> expected;
    };

    // 80 + 150 + 150 plus three 24-pixel titles leaves a gap of 148. After the first step the gap
    // is 28, so growing by 50 takes another 22 from the item below. At 500 both lower items fall
    // to 76, freeing 52 + 74, so the item reaches only 250 + 126 = 376.
    const Step steps[] = {
        // The gap of 148 takes it.
        { 200, { 200, 150, 150 } },
        // 22 more than the gap: the item below gives it.
        { 250, { 250, 128, 150 } },
        // Both below go to their minimums; the rest is cut from the item.
        { 500, { 376, 76, 76 } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.length);
        a->setContentLength (step.length, true);
        EXPECT_EQ (container.lengths(), step.expected);
        EXPECT_LE (container.getTLItemsLength(), 600);
    }

    // Only the changed item reports the cut after the others.
    const auto entries = log.take();
    // The changed item's own resized event comes after those of the items it took from.
    EXPECT_EQ (entries.back(), "0/0 0/0: resized");
}

TEST_F (LayoutTest, TheLastTopItemWithoutBottomItemsTakesFromTheItemsAboveIt)
{
    auto& container = makeContainer (0, 400);
    container.add (0, 80);
    container.add (0, 150);
    auto* c = container.add (0, 80);

    // The items need 382 of the 400, leaving 18. The extra 40 takes those 18 and then 22 from the
    // nearest item above, which falls from 150 to 128.
    c->setContentLength (120, true);

    EXPECT_EQ (container.lengths(), (std::vector<int> { 80, 128, 120 }));
}

TEST_F (LayoutTest, ABottomItemTakesFromTheItemsAboveItInVisualOrder)
{
    auto& container = makeContainer (0, 600);
    container.add (0, 80);
    auto* b0 = container.add (1, 150);
    container.add (1, 150);

    // Visual order TL 0, BR 1, BR 0: BR 1 gives first, then TL 0.
    b0->setContentLength (400, true);

    // The gap of 148, then 74 from BR 1 and 4 from TL 0, give 226, so b0 grows from 150 to 376.
    EXPECT_EQ (container.lengths(), (std::vector<int> { 76, 76, 376 }));
    EXPECT_EQ (container.getTLItemsLength() + container.getBRItemsLength(), 600);
}

TEST_F (LayoutTest, FillingContainerStaysFullWhenAnItemIsCut)
{
    auto& container = makeContainer (1, 600);
    auto* a = container.add (0);
    container.add (0);
    container.add (0);

    // The other items drop to their minimums and the changed item takes the rest: 600 - 72 - 152 =
    // 376. The list stays full.
    a->setContentLength (600, true);

    EXPECT_EQ (container.getTLItemsLength(), 600);
    EXPECT_EQ (container.lengths(), (std::vector<int> { 376, 76, 76 }));
}

TEST_F (LayoutTest, RemovingFromAFillingContainerGivesTheRoomToTheOthers)
{
    auto& container = makeContainer (1, 600);
    container.add (0);
    container.add (1);
    container.add (1);
    log.take();

    container.removeItem (1, 1);

    const auto entries = log.take();
    ASSERT_FALSE (entries.empty());
    // The remove event is sent before the resizes that hand the freed room to the other items.
    EXPECT_EQ (entries.front(), "0/0: remove 1,1");
    EXPECT_EQ (container.getTLItemsLength() + container.getBRItemsLength(), 600);
}

//==============================================================================
TEST_F (LayoutTest, RangesAlongTheAxis)
{
    auto& container = makeContainer (0, 600, 10, 5);
    container.setContentLength (600, false);
    auto* tl0 = container.add (0, 50);
    auto* tl1 = container.add (0, 60, true);
    auto* br0 = container.add (1, 70);
    auto* br1 = container.add (1, 40);
    auto* floating = container.add (2);

    // Title 24, leading margin 10; the far end is 24 + 600 - 5.
    EXPECT_EQ (tl0->getRangeInContainer(), juce::Range<int> (34, 108));
    EXPECT_EQ (tl1->getRangeInContainer(), juce::Range<int> (108, 132));
    // Bottom items are laid from the far end inward, index 0 nearest it: 619 - 94 = 525, then 525
    // - 64 = 461.
    EXPECT_EQ (br0->getRangeInContainer(), juce::Range<int> (525, 619));
    EXPECT_EQ (br1->getRangeInContainer(), juce::Range<int> (461, 525));
    EXPECT_EQ (floating->getRangeInContainer(), juce::Range<int>());
    EXPECT_EQ (container.getContentRange(), juce::Range<int> (34, 619));
}

TEST_F (LayoutTest, ABottomItemThatWouldStartBeforeZeroKeepsItsLength)
{
    auto& container = makeContainer (0, 600);
    auto* br = container.add (1, 80);

    // The container's own content is shorter than the item.
    container.setContentLength (50, false);

    const auto range = br->getRangeInContainer();
    // The far end is 24 + 50 = 74, so the item would start at 74 - 104 = -30. The start is held at
    // 0 and the full length kept.
    EXPECT_EQ (range.getStart(), 0);
    EXPECT_EQ (range.getLength(), br->getTotalLength());
}

TEST_F (LayoutTest, ReinsertionHint)
{
    auto& container = makeContainer (0, 600);
    container.setContentLength (600, false);
    container.add (0);
    container.add (0);
    log.take();

    EXPECT_EQ (container.getReinsertionHintRange(), juce::Range<int>());

    container.setReinsertionHint (0, 5, true);
    // Index 5 is past both items, so the hint becomes the last pixel of item 1 and atStart reads
    // false.
    EXPECT_EQ (container.getReinsertionHintRange(), juce::Range<int> (231, 232));
    EXPECT_EQ (container.getReinsertionHintIndex(), 1);
    EXPECT_FALSE (container.isReinsertionHintAtStart());

    container.setReinsertionHint (0, 1, true);
    // Item 1 begins at 24 + 104 = 128, so the hint at its start is pixel 128.
    EXPECT_EQ (container.getReinsertionHintRange(), juce::Range<int> (128, 129));

    // No BR items: the line sits at the far end.
    container.setReinsertionHint (1, 0, true);
    EXPECT_EQ (container.getReinsertionHintRange(), juce::Range<int> (623, 624));

    container.setReinsertionHint (2, 0, true);
    EXPECT_EQ (container.getReinsertionHintRange(), juce::Range<int>());

    container.hideReinsertionHint();
    EXPECT_EQ (container.getReinsertionHintRange(), juce::Range<int>());

    // The events carry the list, index and atStart as they were requested, not as they were
    // adjusted.
    EXPECT_EQ (log.take(), (std::vector<std::string> { "0/0: hint 0,5 shown start", "0/0: hint 0,1 shown start", "0/0: hint 1,0 shown start", "0/0: hint 2,0 shown start", "0/0: hint -1,-1 hidden end" }));
}

//==============================================================================
TEST_F (LayoutTest, VisualWalks)
{
    auto& container = makeContainer (2, 600);

    EXPECT_TRUE (container.begin (false) == container.end (false));
    EXPECT_TRUE (container.begin (true) == container.end (true));

    std::vector<ResizableItemModel*> tl, br;
    tl.push_back (container.add (0));
    br.push_back (container.add (1));
    tl.push_back (container.add (0));
    br.push_back (container.add (1));
    br.push_back (container.add (1));
    container.add (2);

    std::vector<ResizableItemModel*> forward, reverse;

    for (auto it = container.begin (false); it != container.end (false); ++it)
        forward.push_back (it.get());

    for (auto it = container.begin (true); it != container.end (true); ++it)
        reverse.push_back (it.get());

    // Top items come in index order, then bottom items from the highest index down; the detached
    // item is not visited.
    const std::vector<ResizableItemModel*> visual { tl[0], tl[1], br[2], br[1], br[0] };
    EXPECT_EQ (forward, visual);
    EXPECT_EQ (reverse, std::vector<ResizableItemModel*> (visual.rbegin(), visual.rend()));

    // Only BR items, only TL items.
    for (int list : { 0, 1 })
    {
        SCOPED_TRACE (list);
        auto& single = makeContainer (2, 600);
        auto* first = single.add (list);
        auto* second = single.add (list);
        std::vector<ResizableItemModel*> walked;

        for (auto it = single.begin (false); it != single.end (false); ++it)
            walked.push_back (it.get());

        EXPECT_EQ (walked, list == 0 ? (std::vector<ResizableItemModel*> { first, second }) : (std::vector<ResizableItemModel*> { second, first }));
    }
}

//==============================================================================
TEST_F (LayoutTest, ItemsMoveBetweenLists)
{
    auto& container = makeContainer (2, 600);
    auto* a = container.add (0);
    auto* b = container.add (0);
    auto* c = container.add (1);
    log.take();

    // Index 9 is past the end, so a is placed last, and the event still reports 9.
    container.reinsertItem (0, 0, 0, 9);
    EXPECT_EQ (container.getItem (0, 1), a);
    EXPECT_EQ (log.take(), (std::vector<std::string> { "0/0: reinsert 0,0>0,9" }));

    // Equal places: nothing.
    container.reinsertItem (0, 1, 0, 1);
    EXPECT_TRUE (log.take().empty());

    // The reattach event already shows b at index 0 of list 1 and is sent before the reinsert
    // event; c moves down to index 1.
    container.reinsertItem (0, 0, 1, 0);
    EXPECT_EQ (container.getItem (1, 0), b);
    EXPECT_EQ (container.getItem (1, 1), c);
    EXPECT_EQ (b->getAttachment(), 1);
    EXPECT_EQ (log.take(), (std::vector<std::string> { "0/0 0/1: reattach 0>1", "0/0: reinsert 0,0>1,0" }));

    a->setAttachment (1, true);
    EXPECT_EQ (container.getItem (1, 2), a);
    EXPECT_EQ (log.take(), (std::vector<std::string> { "0/0 0/0: reattach 0>1", "0/0: reinsert 0,0>1,2" }));
}

TEST_F (LayoutTest, InvalidIndicesChangeNothing)
{
    auto& container = makeContainer (0, 600);
    auto* a = container.add (0);
    log.take();

    container.removeItem (0, 1);
    container.removeItem (0, -1);
    container.removeItem (3, 0);
    container.reinsertItem (0, 4, 1, 0);
    container.reinsertItem (0, 0, 5, 0);

    // Out-of-range lists and indices in removeItem and reinsertItem change nothing and send no
    // event.
    EXPECT_TRUE (log.take().empty());
    EXPECT_EQ (container.getItem (0, 0), a);
    EXPECT_EQ (container.getChild (1, 0), nullptr);
    EXPECT_EQ (container.getChild (0, 3), nullptr);
}

TEST_F (LayoutTest, ClearingSendsOneEventOnlyWhenThereWasSomething)
{
    auto& container = makeContainer (0, 600);
    container.clearItems();
    EXPECT_TRUE (log.take().empty());

    container.add (0);
    container.add (2);
    log.take();
    container.clearItems();
    // One clear event covers every list, including the detached one.
    EXPECT_EQ (log.take(), (std::vector<std::string> { "0/0: clear" }));
    EXPECT_EQ (container.getNumItems (0) + container.getNumItems (2), 0);
}

//==============================================================================
TEST_F (LayoutTest, RestoringDetachedMovesAnItemToTheEndOfTheBottomList)
{
    auto& container = makeContainer (2, 600);
    auto* a = container.add (0);
    container.add (0);
    auto* b = container.add (1);
    auto* c = container.add (1);
    log.take();

    juce::ValueTree detachedState ("Item");
    detachedState.setProperty ("attachmentMode", "ModeDetached", nullptr);

    a->restoreState (detachedState);
    EXPECT_EQ (a->getAttachment(), 1);
    EXPECT_EQ (container.getItem (1, 2), a);
    // The first reattach event is sent while a is still at index 0 of list 0. The second is sent
    // once a sits at index 2 of list 1. A single reinsert event reports the whole move.
    EXPECT_EQ (log.take(), (std::vector<std::string> { "0/0 0/0: reattach 0>2", "0/0 2/1: reattach 2>1", "0/0: reinsert 0,0>1,2" }));

    b->restoreState (detachedState);
    EXPECT_EQ (b->getAttachment(), 2);
    EXPECT_EQ (container.getItem (1, 2), b);
    EXPECT_EQ (container.getItem (1, 0), c);
}

TEST_F (LayoutTest, RestoreAppliesLengthThenCollapseThenAttachment)
{
    auto& container = makeContainer (2, 600);
    auto* a = container.add (0);
    container.add (0);
    log.take();

    juce::ValueTree state ("Item");
    state.setProperty ("attachmentMode", "ModeBRAttached", nullptr);
    state.setProperty ("collapsed", true, nullptr);
    state.setProperty ("contentLength", 120, nullptr);

    a->restoreState (state);
    // The restore applies length, then collapse flag, then attachment, and each change sends its
    // own event.
    EXPECT_EQ (log.take(), (std::vector<std::string> { "0/0 0/0: resized", "0/0 0/0: collapse", "0/0 0/0: reattach 0>1", "0/0: reinsert 0,0>1,0" }));
    EXPECT_EQ (a->getContentLength(), 120);

    // Missing keys leave the values; damaged lengths are held in range.
    const std::pair<juce::var, int> lengths[] = { { juce::var(), 120 }, { 2147483647, 1000000 }, { -5, 0 }, { "abc", 0 } };

    // A missing key keeps 120. 2147483647 is held at 1000000, -5 at 0, and a non-numeric string
    // reads as 0. These nodes have no collapsed or attachmentMode keys, so both keep the values
    // the first restore set.
    for (const auto& [stored, expected] : lengths)
    {
        juce::ValueTree node ("Item");

        if (! stored.isVoid())
            node.setProperty ("contentLength", stored, nullptr);

        a->restoreState (node);
        EXPECT_EQ (a->getContentLength(), expected);
        EXPECT_TRUE (a->isCollapsed());
        EXPECT_EQ (a->getAttachment(), 1);
    }
}

TEST_F (LayoutTest, SavedLayoutRoundTrip)
{
    // Lengths that fit, as a laid-out container has them: restoring a
    // container's own length fits its items to it.
    auto& container = makeContainer (0, 600);
    container.setContentLength (600, false);
    container.add (0, 90);
    auto nested = std::make_unique<TestContainer> (0);
    nested->setContentLength (300, false);
    nested->add (0, 100);
    nested->add (2, 110, true);
    container.addItem (std::move (nested));
    container.add (1, 120, true);
    container.add (2, 130);

    const auto saved = container.saveState();
    ASSERT_EQ (saved.getNumProperties(), 3);
    EXPECT_EQ (saved.getPropertyName (0).toString(), "contentLength");
    EXPECT_EQ (saved.getPropertyName (1).toString(), "collapsed");
    EXPECT_EQ (saved.getPropertyName (2).toString(), "attachmentMode");
    // One child per item: the top item, the nested container, then the bottom item and the
    // detached one. The nested node holds its own two items.
    ASSERT_EQ (saved.getNumChildren(), 4);
    EXPECT_EQ (saved.getChild (1).getType().toString(), "Nested");
    EXPECT_EQ (saved.getChild (1).getNumChildren(), 2);
    EXPECT_EQ (saved.getChild (3).getProperty ("attachmentMode").toString(), "ModeDetached");

    Root<TestContainer> other (0);
    other.child->fitItemsToLength (600);
    // other starts empty with the same available length, so the restore rebuilds every item
    // through createItemForState and saves back an equivalent tree.
    other.child->restoreState (saved);

    EXPECT_TRUE (other.child->saveState().isEquivalentTo (saved)) << other.child->saveState().toXmlString() << saved.toXmlString();

    // Unknown nodes are skipped.
    juce::ValueTree withUnknown ("Nested");
    withUnknown.appendChild (juce::ValueTree ("Unknown"), nullptr);
    Root<TestContainer> third (0);
    third.child->restoreState (withUnknown);
    EXPECT_EQ (third.child->getNumItems (0) + third.child->getNumItems (1) + third.child->getNumItems (2), 0);
}

//==============================================================================
/** Gives kind 2 to a child of its own and answers its detached items as
    kind 5. */
class RenumberingContainer : public TestContainer
{
public:
    RenumberingContainer()
        : TestContainer (0)
    {
        // With this container as parent, the coordinate system's events travel up through the
        // container's path, where it is named index 0, kind 2.
        coordinates.setParent (this);
    }

    juce::int32 getChildKind (const NestedObject* child) const override
    {
        if (child == &coordinates)
            return 2;

        const auto kind = ResizableContainerModel::getChildKind (child);
        // Detached items are reported as kind 5 so that kind 2 stays free; getChild maps 5 back
        // when a path is resolved.
        return kind == detachedList ? 5 : kind;
    }

    juce::int32 getIndexOfChild (const NestedObject* child) const override
    {
        return child == &coordinates ? 0 : ResizableContainerModel::getIndexOfChild (child);
    }

    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override
    {
        if (kind == 2)
            return index == 0 ? (NestedObject*) &coordinates : nullptr;

        return ResizableContainerModel::getChild (index, kind == 5 ? (int) detachedList : kind);
    }

    CoordinateSystem coordinates { 1, 2, 1, 2 };
};

TEST_F (LayoutTest, ASubclassMayGiveKindTwoToItsOwnChild)
{
    Root<RenumberingContainer> owner;
    owner.child->fitItemsToLength (600);
    auto& container = *owner.child;
    container.add (0);
    auto* floating = container.add (2);
    log.take();

    container.coordinates.sendUpdate();
    floating->setContentLength (150, true);

    // The update arrives from index 0, kind 2, and the detached item's resize from index 0, kind
    // 5, both below the root's child at 0/0.
    EXPECT_EQ (log.take(), (std::vector<std::string> { "0/0 0/2: update", "0/0 0/5: resized" }));
    ASSERT_EQ (log.entries.size(), 0u);

    // The paths resolve back to the objects.
    floating->setCollapsed (true);
    // take is not called again, so paths holds the collapse at 0 and the next update at 1.
    // findObject turns each path back into the object that sent it.
    ASSERT_EQ (log.paths.size(), 1u);
    EXPECT_EQ (TopLevelObject::findObject (log.paths[0]), floating);
    container.coordinates.sendUpdate();
    EXPECT_EQ (TopLevelObject::findObject (log.paths[1]), &container.coordinates);
}
} // namespace
