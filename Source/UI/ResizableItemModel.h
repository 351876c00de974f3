#pragma once

#include "Model/NestedObject.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ResizableContainerModel;

/** One collapsible item of a stacked layout: the side of its container it is
    attached to, whether it is collapsed and how long its content is.

    Layout changes are not undoable; each is announced by an event.
*/
class ResizableItemModel : public NestedObject
{
public:
    enum Attachment
    {
        attachedTL = 0, ///< stacked from the container's start
        attachedBR = 1, ///< stacked from the container's far end
        detached = 2    ///< outside both stacks, such as a floating panel
    };

    /** Sent by every setContentLength. */
    class EventContentResized : public juce::Message
    {
    };

    /** Sent when the collapsed flag of an item inside a container changes. */
    class EventCollapseStatusChange : public juce::Message
    {
    };

    /** Sent when the attachment changes. */
    class EventReattachment : public juce::Message
    {
    public:
        EventReattachment (int o, int n)
            : oldAttachment (o)
            , newAttachment (n) {}
        const int oldAttachment, newAttachment;
    };

    explicit ResizableItemModel (int initialAttachment);

    virtual juce::String getTitle() const;

    /** Whether a collapsed title draws a separator line at its bottom. */
    virtual bool hasCollapsedSeparator() const;
    virtual int getTitleHeight() const;

    /** The shortest content that the layout walks leave other items. */
    virtual int getMinimumContentLength() const;

    /** Whether the title shows the remove button. */
    virtual bool showsTitleButton() const;
    virtual juce::PopupMenu getTitleMenu();
    virtual void titleMenuItemChosen (int itemId);

    /** The type of the saved layout node. */
    virtual juce::String getStateKey() const;

    /** A node of type getStateKey with "contentLength", "collapsed" and
        "attachmentMode", in that order. */
    virtual juce::ValueTree saveState() const;

    /** Applies the keys the node has, in the order contentLength, collapsed,
        attachmentMode; missing keys leave the values as they are. A saved
        length is held to 0..maxSavedContentLength. */
    virtual void restoreState (const juce::ValueTree& state);

    int getAttachment() const noexcept { return attachment; }
    bool isCollapsed() const noexcept { return collapsed; }
    int getContentLength() const noexcept { return contentLength; }

    /** Stores the length as given. With `redistribute` set the container
        makes room for it; a container also fits its own items to it. */
    void setContentLength (int length, bool redistribute);

    /** Outside a container only the flag changes. A filling container keeps
        at least one item expanded and never collapses its only item. */
    void setCollapsed (bool shouldBeCollapsed);

    /** With `moveInContainer` set the item also moves to the end of the list
        of its new side; a detached item is kept at the end of the BR list. */
    void setAttachment (int newAttachment, bool moveInContainer);

    /** "ModeTLAttached", "ModeBRAttached" or "ModeDetached". */
    juce::String getAttachmentModeName() const;

    /** "ModeTLAttached" gives 0, "ModeDetached" 2, anything else 1. */
    void setAttachmentFromName (const juce::String& name, bool moveInContainer);

    /** The item's extent along its container's axis. */
    juce::Range<int> getRangeInContainer() const;

    /** Title height plus the content, which counts 0 while collapsed. */
    int getTotalLength() const;

    /** The container holding this item, or null. */
    ResizableContainerModel* getContainer() const;

    static constexpr int maxSavedContentLength = 1000000;

protected:
    int attachment;
    bool collapsed = false;
    int contentLength = 80;

    friend class ResizableContainerModel;

private:
    JUCE_DECLARE_NON_COPYABLE (ResizableItemModel)
};
