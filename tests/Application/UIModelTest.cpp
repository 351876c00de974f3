/*
 * Tests the application's UI model: its default layout, restoring the order of its two views from
 * a saved tree, a full round trip through the settings file, and checking of the arrangement's
 * snap division on restore. The fixture builds the default items in its constructor, so every test
 * starts from the default layout. List 1 of the UI model holds the views in display order.
 */
#include "EditorModelFixture.h"
#include "TemporaryRoots.h"

#include "Application/Base/ApplicationSettings.h"
#include "SidePanels/SidePanelLaunchBarModel.h"
#include "SidePanels/VoicePanelModel.h"

namespace
{
using editorfixture::ApplicationStandIn;

class UIModelTest : public TemporaryRoots
{
protected:
    // Every test expects the default views and side panels to exist before it restores anything.
    UIModelTest() { application.ui.createDefaultItems(); }

    ApplicationModel::UIModel& ui() { return application.ui; }

    /** State keys of the UI model's list 1, in list order. */
    std::vector<std::string> viewOrder()
    {
        std::vector<std::string> keys;

        for (int i = 0; i < ui().getNumItems (1); ++i)
            keys.push_back (ui().getItem (1, i)->getStateKey().toStdString());

        return keys;
    }

    /** Writes the tree into settings.xml under "UILayout" and reads it back
        from a second settings object. */
    juce::ValueTree throughSettingsFile (const juce::ValueTree& state)
    {
        {
            ApplicationSettings settings;
            settings.getUILayoutSection().appendChild (state.createCopy(), nullptr);
            EXPECT_TRUE (settings.save());
        }

        ApplicationSettings settings;
        EXPECT_TRUE (settings.load());
        // The copy is detached from the settings tree, which is destroyed when this method
        // returns.
        return settings.getUILayoutSection().getChildWithName ("UIModel").createCopy();
    }

    Project project;
    ApplicationStandIn application;
    // Declared after project and application, so both are constructed before the receiver that
    // takes them.
    editorfixture::Receiver receiver { application, project };
};

TEST_F (UIModelTest, DefaultItems)
{
    EXPECT_EQ (ui().getTitle(), "");
    EXPECT_EQ (ui().getTitleHeight(), 0);
    EXPECT_EQ (ui().getMinimumContentLength(), 300);
    EXPECT_EQ (ui().getStateKey(), "UIModel");
    EXPECT_EQ (ui().getLayoutMode(), ResizableContainerModel::filling);
    // layoutRestored is false until restoreState has run.
    EXPECT_FALSE (ui().layoutRestored);

    EXPECT_EQ (viewOrder(), (std::vector<std::string> { "BlickBasedEditor", "ArrangementView" }));
    EXPECT_EQ (ui().getItem (1, 0), ui().getNoteEditorModel());
    EXPECT_EQ (ui().getItem (1, 1), ui().getArrangementModel());

    auto& sidePanels = ui().getSidePanels();
    ASSERT_EQ (sidePanels.getNumItems (1), 1);
    EXPECT_NE (dynamic_cast<SidePanelLaunchBarModel*> (sidePanels.getItem (1, 0)), nullptr);
    EXPECT_EQ (sidePanels.getItem (1, 0)->getContentLength(), 48);
    EXPECT_TRUE (sidePanels.allowsDetachedItems());
    EXPECT_EQ (sidePanels.getLayoutMode(), ResizableContainerModel::stacking);
    EXPECT_EQ (ui().getLibraryList().getLayoutMode(), ResizableContainerModel::listing);

    // The embedded containers are children 3 and 4.
    EXPECT_EQ (ui().getChild (0, 3), &sidePanels);
    EXPECT_EQ (ui().getChild (0, 4), &ui().getLibraryList());
    // Looking objects up by path finds the same objects, so the default items register their
    // paths.
    EXPECT_EQ (TopLevelObject::findObject (sidePanels.getItem (1, 0)->getPath()), sidePanels.getItem (1, 0));
    EXPECT_EQ (TopLevelObject::findObject (ui().getNoteEditorModel()->getCoordinates().getPath()), &ui().getNoteEditorModel()->getCoordinates());
}

TEST_F (UIModelTest, RestoreFollowsTheSavedOrderOfTheViews)
{
    // Each order differs from the one before it, so every restore must actually reorder the views.
    // The third order restores starting from the second order.
    const std::vector<std::string> orders[] = {
        { "ArrangementView", "BlickBasedEditor" },
        { "BlickBasedEditor", "ArrangementView" },
        { "ArrangementView", "BlickBasedEditor" },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.front());
        juce::ValueTree state ("UIModel");

        for (const auto& key : order)
            state.appendChild (juce::ValueTree (juce::Identifier (key)), nullptr);

        // The unknown child is ignored: the restored views are still exactly the two named ones.
        state.appendChild (juce::ValueTree ("Unknown"), nullptr);
        ui().restoreState (state);

        EXPECT_EQ (viewOrder(), order);
        EXPECT_TRUE (ui().layoutRestored);
    }
}

TEST_F (UIModelTest, FullLayoutRoundTripThroughTheSettingsFile)
{
    // Arrangement first, a detached voice panel, a parameter panel, switches.
    juce::ValueTree order ("UIModel");
    order.appendChild (juce::ValueTree ("ArrangementView"), nullptr);
    order.appendChild (juce::ValueTree ("BlickBasedEditor"), nullptr);
    ui().restoreState (order);

    auto voice = std::make_unique<VoicePanelModel>();
    voice->setAttachment (ResizableItemModel::detached, false);
    ui().getSidePanels().addItem (std::move (voice));
    // The effect of this choice is checked after restore as a single item in the note editor's
    // list 1.
    ui().getNoteEditorModel()->titleMenuItemChosen (1);
    ui().getNoteEditorModel()->getPianoRoll().showWaveform = false;
    ui().getNoteEditorModel()->getCoordinates().setSnapDivision (8);
    ui().getArrangementModel()->getCoordinates().setSnapDivision (2);

    const auto saved = ui().saveState();

    // The saved tree holds the two views in restored order, followed by the side panel container.
    ASSERT_EQ (saved.getNumChildren(), 3);
    EXPECT_EQ (saved.getChild (0).getType().toString(), "ArrangementView");
    EXPECT_EQ (saved.getChild (1).getType().toString(), "BlickBasedEditor");
    EXPECT_EQ (saved.getChild (2).getType().toString(), "SidePanelContainerModel");
    // The tree stores the attachment mode but neither the content length nor the collapsed state.
    EXPECT_FALSE (saved.hasProperty ("contentLength"));
    EXPECT_FALSE (saved.hasProperty ("collapsed"));
    EXPECT_TRUE (saved.hasProperty ("attachmentMode"));
    ASSERT_EQ (saved.getChild (2).getNumChildren(), 2);
    EXPECT_EQ (saved.getChild (2).getChild (0).getType().toString(), "SidePanelLaunchBar");
    EXPECT_EQ (saved.getChild (2).getChild (1).getType().toString(), "VoicePanel");

    const auto readBack = throughSettingsFile (saved);
    ASSERT_TRUE (readBack.isValid());

    // A fresh layout, built the default way, then restored.
    ApplicationStandIn other;
    other.ui.createDefaultItems();
    other.ui.restoreState (readBack);

    EXPECT_TRUE (other.ui.layoutRestored);
    EXPECT_EQ (other.ui.getItem (1, 0), other.ui.getArrangementModel());
    EXPECT_EQ (other.ui.getNoteEditorModel()->getCoordinates().getSnapDivision(), 8);
    EXPECT_EQ (other.ui.getArrangementModel()->getCoordinates().getSnapDivision(), 2);
    EXPECT_FALSE (other.ui.getNoteEditorModel()->getPianoRoll().showWaveform);
    EXPECT_EQ (other.ui.getNoteEditorModel()->getNumItems (1), 1);
    // The detached voice panel comes back in the side panels' list 2.
    EXPECT_EQ (other.ui.getSidePanels().getNumItems (2), 1);

    // Saved again, the layout is the same tree (the file holds text values).
    EXPECT_EQ (throughSettingsFile (other.ui.saveState()).toXmlString(), readBack.toXmlString());
}

TEST_F (UIModelTest, ArrangementSnappingIsCheckedOnRestore)
{
    auto* arrangement = ui().getArrangementModel();
    EXPECT_EQ (arrangement->getStateKey(), "ArrangementView");
    EXPECT_EQ (arrangement->getAttachment(), 1);
    EXPECT_EQ (arrangement->getCoordinates().getSnapDivision(), 4);
    EXPECT_EQ (arrangement->getChild (0, 0), &arrangement->getCoordinates());
    EXPECT_EQ (arrangement->getChild (0, 2), &arrangement->getSelection());

    // Each pair is a saved snapping value and the division expected after restore. A missing
    // value, a negative one or a very large one each falls back to 4, while 0 and 24 are kept.
    const std::pair<juce::var, int> cases[] = { { juce::var(), 4 }, { -3, 4 }, { 999999999, 4 }, { 0, 0 }, { 24, 24 } };

    for (const auto& [saved, expected] : cases)
    {
        // Starting each case from 8 shows that an invalid value resets to 4 rather than keeping
        // the previous division.
        arrangement->getCoordinates().setSnapDivision (8);
        juce::ValueTree state ("ArrangementView");

        if (! saved.isVoid())
            state.setProperty ("snapping", saved, nullptr);

        arrangement->restoreState (state);
        EXPECT_EQ (arrangement->getCoordinates().getSnapDivision(), expected) << saved.toString();
    }

    const auto saved = arrangement->saveState();
    // "snapping" is expected as the fourth property of the saved arrangement tree.
    EXPECT_EQ (saved.getPropertyName (3).toString(), "snapping");
}
} // namespace
