#pragma once

#include "UI/ResizableItemModel.h"

#include <memory>
#include <vector>

/** A layout item that owns three ordered lists of items (TL 0, BR 1,
    detached 2) and keeps their lengths inside its available length.

    Along the axis: the container's title, the leading margin, the TL items in
    list order; the BR items are stacked backwards from the far end, BR item 0
    at the end. The visual order is TL 0 ... TL last, BR last ... BR 0.
    Detached items take no place.

    Child kinds 0 to 2 are the lists; subclasses may add children of their
    own under kinds 3 and above.
*/
class ResizableContainerModel : public ResizableItemModel
{
public:
    enum ListNumber
    {
        tlList = 0,
        brList = 1,
        detachedList = 2
    };

    enum LayoutMode
    {
        stacking = 0, ///< items keep their lengths; the gap takes the rest
        filling = 1,  ///< the expanded items share the whole length
        listing = 2   ///< lengths are never redistributed
    };

    class EventAddRemoveItem : public juce::Message
    {
    public:
        EventAddRemoveItem (bool a, int l, int i)
            : added (a)
            , list (l)
            , index (i) {}
        const bool added;
        const int list, index;
    };

    class EventReinsertion : public juce::Message
    {
    public:
        EventReinsertion (int fl, int fi, int tl, int ti)
            : fromList (fl)
            , fromIndex (fi)
            , toList (tl)
            , toIndex (ti) {}
        const int fromList, fromIndex, toList, toIndex;
    };

    class EventClearItems : public juce::Message
    {
    };

    class EventToggleReinsertionHint : public juce::Message
    {
    public:
        EventToggleReinsertionHint (int l, int i, bool v, bool s)
            : list (l)
            , index (i)
            , visible (v)
            , atStart (s) {}
        const int list, index;
        const bool visible, atStart;
    };

    /** A position in the visual order and a walk direction. Forward walks go
        TL 0 ... TL last, BR last ... BR 0; reverse walks the other way. */
    class VisualIterator
    {
    public:
        VisualIterator (const ResizableContainerModel& container, int list, int index, bool reverse);

        /** The item here, or null at an end. */
        ResizableItemModel* get() const;
        VisualIterator& operator++();

        /** Equal positions, also across the two lists where a walk of one
            direction meets the end of the other. */
        bool operator== (const VisualIterator& other) const;
        bool operator!= (const VisualIterator& other) const { return ! operator== (other); }

        const ResizableContainerModel* container;
        int list, index;
        bool reverse;
    };

    explicit ResizableContainerModel (int layoutMode);

    /** Deletes the detached items, then the BR items, then the TL items, each
        list from its last element. */
    ~ResizableContainerModel() override;

    virtual int getLeadingMargin() const;
    virtual int getTrailingMargin() const;
    virtual bool allowsDetachedItems() const;

    /** The item a saved child node stands for, or none. */
    virtual std::unique_ptr<ResizableItemModel> createItemForState (const juce::ValueTree& state);

    juce::int32 getIndexOfChild (const NestedObject* child) const override;
    juce::int32 getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (juce::int32 index, juce::int32 kind) const override;

    /** The node of an item with the nodes of the items as children, TL list,
        BR list, detached list. */
    juce::ValueTree saveState() const override;

    /** Adds the items the child nodes stand for, then applies the
        container's own keys. */
    void restoreState (const juce::ValueTree& state) override;

    /** Takes the item into the list of its attachment and makes room for it. */
    void addItem (std::unique_ptr<ResizableItemModel> item);

    /** Deletes the item. An invalid list or index changes nothing. */
    void removeItem (int list, int index);

    /** Moves an item within a list or to another; an index beyond the end
        means the last place. Lengths are not redistributed. An invalid source
        changes nothing. */
    void reinsertItem (int fromList, int fromIndex, int toList, int toIndex);

    /** Deletes every item. */
    void clearItems();

    /** Keeps the lengths inside the available length around a changed item. */
    void redistributeLengths (int list, int index);

    /** Applies a new container length. When the items cannot shrink enough
        the available length stays above it. */
    void fitItemsToLength (int length);

    int getNumItems (int list) const;
    ResizableItemModel* getItem (int list, int index) const;

    /** Finds an item in the three lists. */
    bool locateItem (const ResizableItemModel* item, int& list, int& index) const;

    int getNumExpandedItems() const;
    int getTLItemsLength() const;
    int getBRItemsLength() const;
    juce::Range<int> getContentRange() const;
    int getAvailableLength() const noexcept { return availableLength; }
    int getLayoutMode() const noexcept { return layoutMode; }

    void setReinsertionHint (int list, int index, bool atStart);
    void hideReinsertionHint();

    /** The one-pixel range where the drop line is drawn, empty when hidden.
        A hint beyond the end of its list is moved to the list's last item. */
    juce::Range<int> getReinsertionHintRange();

    int getReinsertionHintList() const noexcept { return hintList; }
    int getReinsertionHintIndex() const noexcept { return hintIndex; }
    bool isReinsertionHintVisible() const noexcept { return hintVisible; }
    bool isReinsertionHintAtStart() const noexcept { return hintAtStart; }

    VisualIterator begin (bool reverse) const;
    VisualIterator end (bool reverse) const;

protected:
    std::vector<std::unique_ptr<ResizableItemModel>> lists[3];
    int availableLength = 300;
    const int layoutMode;

    int hintList = -1;
    int hintIndex = -1;
    bool hintVisible = false;
    bool hintAtStart = true;

private:
    std::vector<std::unique_ptr<ResizableItemModel>>* getList (int list);
    static void deleteFromEnd (std::vector<std::unique_ptr<ResizableItemModel>>& list);

    JUCE_DECLARE_NON_COPYABLE (ResizableContainerModel)
};
