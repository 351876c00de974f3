/*
 * Builds the main window's content. At construction it creates the default layout items and an
 * empty project, and it restores the saved layout asynchronously. The note editor and arrangement
 * views are created as the layout model announces their items. Every event arrives through
 * handleEvent as an object path and is routed by its outermost index and kind: project and
 * playback events go to both views, layout events rebuild or re-place them, and fired commands go
 * to the focused view and to this component's own handlers. mainItems follows the order of the
 * layout's bottom-right list, which layoutChildren relies on.
 */
#include "Application/MainComponent.h"

#include "Application/ApplicationModel.h"
#include "Application/AtelierApplication.h"
#include "Application/BlickBasedEditorModel.h"
#include "Application/UIModel.h"
#include "Editors/ArrangementViewModel.h"

namespace
{
// Kinds of the application model's children as they appear in event paths.
enum ModelChildKind : juce::int32
{
    commandsKind = 0,
    uiModelKind = 1,
    playbackKind = 3
};

// Kind of the side-panel container inside the layout model. It has the same value as playbackKind
// but is read one level deeper, below the layout model.
constexpr juce::int32 sidePanelsKind = 3;

/** Commands the note editor gets wherever the focus is. */
bool alwaysForNoteEditor (juce::CommandID id)
{
    using C = ApplicationCommands;
    return id == C::selectAllParameters || id == C::multiEditTool || id == C::pencilTool || id == C::lineTool
           || id == C::directPitchEditing || id == C::showMelodyOutline;
}

bool holdsFocus (const juce::Component* view)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // True when the view itself or any of its descendants has focus; false when nothing has focus
    // or the view is null.
    return view != nullptr && focused != nullptr && (focused == view || view->isParentOf (focused));
}
} // namespace

MainComponent::MainComponent (ApplicationModel& m)
    : TopLevelMessageListener (1)
    , model (m)
{
    setOpaque (true);

    // The views appear through the layout events these additions send.
    model.getUIModel().createDefaultItems();
    model.setProject (std::make_unique<Project>());

    // Deferred to the message loop, so the saved layout is restored only after the constructor has
    // finished.
    layoutUpdater.callback = [this] { model.restoreUILayout(); };
    layoutUpdater.triggerAsyncUpdate();

    // Setting the size calls resized, which sizes the layout model and places the views.
    setSize (1280, 720);
}

MainComponent::~MainComponent()
{
    // The views are destroyed first. The pending restore is then cancelled so its callback cannot
    // run on a destroyed component.
    noteEditor.reset();
    arrangementView.reset();
    layoutUpdater.cancelPendingUpdate();

    // The SafePointer is null once the about window has closed, so only a live window is deleted.
    if (aboutWindow != nullptr)
        delete aboutWindow.getComponent();
}

bool MainComponent::isPreRelease (const juce::String& version)
{
    // E.g. "0.9.1" has major 0 and is a pre-release, while "1.2" is not. An empty version reads as
    // 0, so it counts as a pre-release.
    return juce::StringArray::fromTokens (version, ".", {})[0].getIntValue() < 1;
}

juce::String MainComponent::getHelpPageAddress()
{
    const juce::String site (ATELIER_HELP_SITE);
    // The fixed help path is appended to the configured site. An empty site gives an empty
    // address, which showHelp logs instead of opening.
    return site.isEmpty() ? juce::String() : site + "/lyrvo/help";
}

//==============================================================================
void MainComponent::handleEvent (ObjectPath path, juce::Message* event)
{
    if (! path.valid || path.isEmpty())
        return;

    auto* project = model.getProject();

    // A path starting at the project's id is a document event, and both views get it with the path
    // taken from below the project.
    if (project != nullptr && path.getOutermostIndex() == project->id)
    {
        path.removeOutermost();
        if (noteEditor != nullptr)
            noteEditor->handleAutomationEvent (path, event);
        if (arrangementView != nullptr)
            arrangementView->handleProjectEvent (path, event);
        return;
    }

    // Anything not under the project or the application model is not meant for this component.
    if (path.getOutermostIndex() != model.id)
        return;

    path.removeOutermost();
    if (path.isEmpty())
        return;

    const auto kind = path.getOutermostKind();

    // Layout events continue below the layout model. Playback events keep their path unchanged, so
    // it still starts at the playback kind.
    if (kind == uiModelKind)
    {
        path.removeOutermost();
        handleLayoutEvent (path, event);
    }
    else if (kind == playbackKind)
    {
        if (noteEditor != nullptr)
            noteEditor->handlePlaybackEvent (path, event);
        if (arrangementView != nullptr)
            arrangementView->handlePlaybackEvent (path, event);
    }
    else if (kind == commandsKind)
    {
        // Commands are acted on only when their fired event arrives.
        if (auto* fired = dynamic_cast<ApplicationCommands::EventCommandFired*> (event))
            performCommand (*fired);
    }
}

void MainComponent::handleLayoutEvent (ObjectPath path, juce::Message* event)
{
    auto& ui = model.getUIModel();

    if (path.isEmpty())
    {
        // The layout model's own events: its items changed.
        if (auto* added = dynamic_cast<ResizableContainerModel::EventAddRemoveItem*> (event); added != nullptr && added->added)
        {
            // The new item is looked up by list and index. Only the note editor's model and the
            // arrangement's model get views.
            auto* item = ui.getItem (added->list, added->index);

            if (item != nullptr && item == ui.getNoteEditorModel())
            {
                // The old view leaves mainItems before it is replaced and destroyed, so mainItems
                // never points at a deleted view. The new view goes behind the existing children
                // and at the end of mainItems.
                mainItems.removeFirstMatchingValue (noteEditor.get());
                noteEditor = std::make_unique<BlickBasedEditor>();
                addAndMakeVisible (*noteEditor, 0);
                mainItems.add (noteEditor.get());
            }
            else if (item != nullptr && item == ui.getArrangementModel())
            {
                mainItems.removeFirstMatchingValue (arrangementView.get());
                arrangementView = std::make_unique<ArrangementView>();
                addAndMakeVisible (*arrangementView, 0);
                mainItems.add (arrangementView.get());
            }

            layoutChildren();
        }
        else if (auto* moved = dynamic_cast<ResizableContainerModel::EventReinsertion*> (event))
        {
            // Keeps mainItems in the layout's item order, which layoutChildren pairs by index.
            mainItems.move (moved->fromIndex, moved->toIndex);
            layoutChildren();
        }
        else if (dynamic_cast<ResizableItemModel::EventContentResized*> (event) != nullptr
                 || dynamic_cast<ResizableItemModel::EventCollapseStatusChange*> (event) != nullptr)
        {
            layoutChildren();
        }
        return;
    }

    // Events from the side panels are not routed to any view.
    if (path.getOutermostKind() == sidePanelsKind)
        return;

    // An item of the layout: its view is told, the layout follows sizes.
    auto* item = ui.getChild (path.getOutermostIndex(), path.getOutermostKind());
    path.removeOutermost();

    // Only the view whose model owns the item gets the rest of the path.
    if (item != nullptr && item == ui.getNoteEditorModel() && noteEditor != nullptr)
        noteEditor->handleLayoutEvent (path, event);
    else if (item != nullptr && item == ui.getArrangementModel() && arrangementView != nullptr)
        arrangementView->handleLayoutEvent (path, event);

    // Only the item's own resize or collapse re-places the views; events from further down do not.
    if (path.isEmpty()
        && (dynamic_cast<ResizableItemModel::EventContentResized*> (event) != nullptr
            || dynamic_cast<ResizableItemModel::EventCollapseStatusChange*> (event) != nullptr))
        layoutChildren();
}

void MainComponent::performCommand (const ApplicationCommands::EventCommandFired& command)
{
    using C = ApplicationCommands;
    const auto id = command.commandId;

    // The note editor takes a command when it holds focus, or for the tool and view commands it
    // always takes; otherwise the arrangement takes it, but only when focused. The switch below
    // still sees every command.
    if (holdsFocus (noteEditor.get()) || (noteEditor != nullptr && alwaysForNoteEditor (id)))
        noteEditor->performEditCommand (id);
    else if (arrangementView != nullptr && holdsFocus (arrangementView.get()))
        arrangementView->performEditCommand (id);

    switch (id)
    {
        case C::about:
            // At most one about window exists: a shown one is deleted before a new one opens.
            if (aboutWindow != nullptr)
                delete aboutWindow.getComponent();
            aboutWindow = new AboutWindow();
            break;

        case C::showHelp:
        {
            const auto address = getHelpPageAddress();
            // Without a configured site the request is only logged.
            if (address.isEmpty())
                juce::Logger::writeToLog ("WARNING: no help site is configured.");
            else
                model.getDialogs().launchUrl (juce::URL (address));
            break;
        }

        default:
            break;
    }
}

//==============================================================================
void MainComponent::resized()
{
    auto& ui = model.getUIModel();
    // The layout's content is the full height minus its title height, and the side panels share
    // the full width.
    ui.setContentLength (getHeight() - ui.getTitleHeight(), true);
    auto& panels = ui.getSidePanels();
    panels.fitItemsToLength (getWidth());
    layoutChildren();
}

void MainComponent::layoutChildren()
{
    // Nothing is placed while either side is zero.
    if (getWidth() == 0 || getHeight() == 0)
        return;

    auto& ui = model.getUIModel();
    auto& panels = ui.getSidePanels();
    const int left = panels.getTLItemsLength();
    const int right = panels.getBRItemsLength();
    // E.g. a width of 1280 with side panels of 300 and 200 leaves 780, starting at x 300. The
    // width never goes negative.
    const int width = std::max (0, getWidth() - left - right);

    // View i is placed at the vertical range of bottom-right item i. The loop stops at the shorter
    // of the two lists.
    for (int i = 0; i < mainItems.size() && i < ui.getNumItems (ResizableContainerModel::brList); ++i)
    {
        const auto range = ui.getItem (ResizableContainerModel::brList, i)->getRangeInContainer();
        mainItems[i]->setBounds (left, range.getStart(), width, range.getLength());
    }
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    const auto version = AtelierApplication::applicationVersion;
    if (! isPreRelease (version))
        return;

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 127));
    g.setFont (25.0f);
    // The box starts at y 20, stops 40 short of the right edge and is at most 50 high. The version
    // goes at its top right and the build time at its bottom right.
    const juce::Rectangle<int> box (0, 20, std::max (getWidth() - 40, 0), std::min (std::max (getHeight() - 20, 0), 50));
    g.drawText ("Pre-release version " + version, box, juce::Justification::topRight, false);
    g.drawText (juce::String ("Built on ") + __DATE__ + " " + __TIME__, box, juce::Justification::bottomRight, false);
}
