/*
 * Holds one stacked item's attachment side, collapsed flag and content length, and keeps its
 * container in step with them. Each setter updates its field and sends an event. When the parent
 * is a ResizableContainerModel that lists the item, the setter also uses the list and index from
 * locateItem to redistribute lengths or to move the item between the TL and BR lists. The three
 * values round-trip through a ValueTree node, and getRangeInContainer derives the item's extent
 * from the container's margins, its title height and the items stacked before it.
 */
#include "UI/ResizableItemModel.h"

#include "UI/ResizableContainerModel.h"

ResizableItemModel::ResizableItemModel (int initialAttachment)
    : attachment (initialAttachment)
{
}

juce::String ResizableItemModel::getTitle() const
{
    return "ResizableItem";
}

bool ResizableItemModel::hasCollapsedSeparator() const
{
    return false;
}

int ResizableItemModel::getTitleHeight() const
{
    return 24;
}

int ResizableItemModel::getMinimumContentLength() const
{
    return 76;
}

bool ResizableItemModel::showsTitleButton() const
{
    return true;
}

juce::PopupMenu ResizableItemModel::getTitleMenu()
{
    return {};
}

void ResizableItemModel::titleMenuItemChosen (int)
{
}

juce::String ResizableItemModel::getStateKey() const
{
    // The title doubles as the node type, so a subclass that overrides getTitle also changes which
    // saved node it writes.
    return getTitle();
}

juce::ValueTree ResizableItemModel::saveState() const
{
    juce::ValueTree state (getStateKey());
    state.setProperty ("contentLength", contentLength, nullptr);
    state.setProperty ("collapsed", collapsed, nullptr);
    // The attachment is saved by name rather than number, and on restore any unrecognised name
    // falls back to attachedBR.
    state.setProperty ("attachmentMode", getAttachmentModeName(), nullptr);
    return state;
}

void ResizableItemModel::restoreState (const juce::ValueTree& state)
{
    if (state.hasProperty ("contentLength"))
    {
        // settings.xml may be damaged or hand-edited: lengths that would
        // overflow the layout sums never reach the setter.
        const int stored = state.getProperty ("contentLength", 80);
        // Example: a stored 5000000 becomes 1000000 and a negative one becomes 0; passing true
        // lets the container make room for the result.
        setContentLength (juce::jlimit (0, maxSavedContentLength, stored), true);
    }

    if (state.hasProperty ("collapsed"))
        setCollapsed ((bool) state.getProperty ("collapsed"));

    if (state.hasProperty ("attachmentMode"))
        setAttachmentFromName (state.getProperty ("attachmentMode").toString(), true);
}

ResizableContainerModel* ResizableItemModel::getContainer() const
{
    return dynamic_cast<ResizableContainerModel*> (getParent());
}

void ResizableItemModel::setContentLength (int length, bool redistribute)
{
    contentLength = length;

    if (redistribute)
    {
        // The list number comes from the container's own lists, not from the
        // child kind, which subclasses may renumber.
        int list, index;

        if (auto* container = getContainer(); container != nullptr && container->locateItem (this, list, index))
            container->redistributeLengths (list, index);
    }

    // When the item is itself a container, its own children are refitted to the new length,
    // whether or not redistribute was set.
    if (auto* self = dynamic_cast<ResizableContainerModel*> (this))
        self->fitItemsToLength (length);

    sendEvent (new EventContentResized());
}

void ResizableItemModel::setCollapsed (bool shouldBeCollapsed)
{
    auto* container = getContainer();
    int list, index;

    // Without a container, or when the container does not list this item, only the flag is stored
    // and no event is sent.
    if (container == nullptr || ! container->locateItem (this, list, index))
    {
        collapsed = shouldBeCollapsed;
        return;
    }

    if (container->getLayoutMode() == ResizableContainerModel::filling)
    {
        // A filling container with exactly one item across both lists leaves that item as it is,
        // whichever state was asked for.
        if (container->getNumItems (ResizableContainerModel::tlList) + container->getNumItems (ResizableContainerModel::brList) == 1)
            return;

        // The expanded items fill the whole length, so the last one cannot
        // go before the others open.
        if (! collapsed && container->getNumExpandedItems() < 2)
        {
            // Runs when this item is expanded and fewer than two items are expanded; it opens
            // every other collapsed item through its own setCollapsed before this one changes.
            for (auto it = container->begin (true); it != container->end (true); ++it)
            {
                auto* other = it.get();

                if (other != this && other->collapsed)
                    other->setCollapsed (false);
            }
        }
    }

    // When the flag already matches, this skips the event and the redistribution, but items opened
    // above stay open.
    if (collapsed == shouldBeCollapsed)
        return;

    collapsed = shouldBeCollapsed;
    sendEvent (new EventCollapseStatusChange());

    if (container->locateItem (this, list, index))
        container->redistributeLengths (list, index);
}

void ResizableItemModel::setAttachment (int newAttachment, bool moveInContainer)
{
    if (newAttachment == attachment)
        return;

    const int oldAttachment = attachment;
    // The event goes out before the field changes, so a listener that calls getAttachment still
    // sees the old value.
    sendEvent (new EventReattachment (oldAttachment, newAttachment));
    attachment = newAttachment;

    if (! moveInContainer)
        return;

    int list, index;

    if (auto* container = getContainer(); container != nullptr && container->locateItem (this, list, index))
    {
        // Only attachedTL goes to the TL list; attachedBR and detached both go to the end of the
        // BR list.
        if (newAttachment == attachedTL)
            container->reinsertItem (list, index, ResizableContainerModel::tlList, container->getNumItems (ResizableContainerModel::tlList));
        else
            container->reinsertItem (list, index, ResizableContainerModel::brList, container->getNumItems (ResizableContainerModel::brList));
    }
}

juce::String ResizableItemModel::getAttachmentModeName() const
{
    switch (attachment)
    {
        case attachedTL:
            return "ModeTLAttached";
        case attachedBR:
            return "ModeBRAttached";
        default:
            return "ModeDetached";
    }
}

void ResizableItemModel::setAttachmentFromName (const juce::String& name, bool moveInContainer)
{
    int value = attachedBR;

    if (name == "ModeTLAttached")
        value = attachedTL;
    else if (name == "ModeDetached")
        value = detached;

    setAttachment (value, moveInContainer);
}

int ResizableItemModel::getTotalLength() const
{
    return getTitleHeight() + (collapsed ? 0 : contentLength);
}

juce::Range<int> ResizableItemModel::getRangeInContainer() const
{
    auto* container = getContainer();

    if (container == nullptr)
        return { 0, std::max (0, getTotalLength()) };

    int list, index;

    if (! container->locateItem (this, list, index))
        return {};

    if (list == ResizableContainerModel::tlList)
    {
        // TL items stack forward from the leading margin below the container's title. Example:
        // margin 4, title 24 and earlier items of 24 and 104 make item 2 start at 156.
        int pos = container->getLeadingMargin() + container->getTitleHeight();

        for (int i = 0;; ++i)
        {
            const int end = pos + container->getItem (list, i)->getTotalLength();

            if (i == index)
                return { pos, std::max (pos, end) };

            pos = end;
        }
    }

    if (list == ResizableContainerModel::brList)
    {
        // BR items stack backward from the end of the container's visible content. Example: title
        // 24, content 300 and trailing margin 4 put pos at 320, so a first item of total 100 spans
        // 220 to 320.
        int pos = container->getTitleHeight() + (container->isCollapsed() ? 0 : container->getContentLength()) - container->getTrailingMargin();

        for (int j = 0;; ++j)
        {
            const int start = pos - container->getItem (list, j)->getTotalLength();

            if (j == index)
            {
                // An item that would begin above 0 keeps its full length but is shifted to start
                // at 0. Example: pos 30 and length 50 give the range 0 to 50.
                if (start < 0)
                {
                    const int length = pos - start;
                    return length > 0 ? juce::Range<int> (0, length) : juce::Range<int>();
                }

                return { start, pos };
            }

            pos = start;
        }
    }

    return {};
}
