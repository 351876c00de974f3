/*
 * Tests ParameterPanelModel's defaults, the keys it restores and saves, and the notifications its
 * setters send, plus the piano roll's restore and save, on top of EditorModelTest's editor and its
 * event receiver. The panel fixture hands a new panel to the editor so that the panel's events
 * reach the receiver, then drains the receiver. panelEvents keeps only the panel's three event
 * names, so other editor events cannot disturb the expectations. Each restore case first sets
 * known values and drains the receiver, so only the events caused by restoreState are compared.
 */
#include "EditorModelFixture.h"

#include "Application/PianoRollModel.h"

namespace
{
using editorfixture::EditorModelTest;

/** A panel held by the note editor, so that its events are delivered. */
class ParameterPanelTest : public EditorModelTest
{
protected:
    ParameterPanelTest()
    {
        // Ownership moves to the editor; the raw pointer stays usable for as long as the fixture's
        // editor lives.
        auto owned = std::make_unique<ParameterPanelModel>();
        panel = owned.get();
        editor->addItem (std::move (owned));
        // Drains whatever adding the item sent, so every test starts with an empty receiver.
        receiver.take();
    }

    std::vector<std::string> panelEvents()
    {
        std::vector<std::string> kept;

        // take() empties the receiver even of events that are filtered out here, so a second call
        // only sees newer events.
        for (const auto& e : receiver.take())
            if (e == "edit/view type" || e == "magnification" || e == "editing mode")
                kept.push_back (e);

        return kept;
    }

    ParameterPanelModel* panel = nullptr;
};

TEST_F (ParameterPanelTest, Defaults)
{
    // A standalone panel, not added to the editor, so its defaults are untouched by the fixture.
    ParameterPanelModel fresh;
    EXPECT_EQ (fresh.getAttachment(), 1);
    EXPECT_EQ (fresh.getContentLength(), 80);
    EXPECT_FALSE (fresh.isCollapsed());
    EXPECT_EQ (fresh.editType, 0);
    EXPECT_EQ (fresh.viewType, 2);
    EXPECT_EQ (fresh.magnification, 1);
    EXPECT_EQ (fresh.editingMode, 0);
    EXPECT_EQ (fresh.getTitle(), "Parameters");
    EXPECT_TRUE (fresh.hasCollapsedSeparator());
    EXPECT_EQ (fresh.getTitleHeight(), 26);
    EXPECT_EQ (fresh.getMinimumContentLength(), 76);
    EXPECT_EQ (fresh.getStateKey(), "ParameterPanel");
}

TEST_F (ParameterPanelTest, RestoringThePanelKeys)
{
    struct RestoreCase
    {
        const char* name;
        std::vector<std::pair<const char*, juce::var>> keys;
        juce::int32 editType, viewType, magnification, editingMode;
        std::vector<std::string> events;
    };

    // Each case starts from editType 1, viewType 2, magnification 2 and
    // line editing.
    const RestoreCase cases[] = {
        { "tension", { { "editType", "tension" }, { "editingMode", "ModeLineEdit" } }, 3, 2, 2, 2, { "edit/view type" } },
        { "unknown identifier", { { "editType", "vibrato" }, { "editingMode", "ModeLineEdit" } }, 0, 2, 2, 2, { "edit/view type" } },
        { "missing keys", {}, 1, 2, 2, 2, {} },
        { "view type", { { "viewType", "gender" } }, 1, 6, 2, 2, { "edit/view type" } },
        { "both types", { { "editType", "voicing" }, { "viewType", "pitchDelta" } }, 5, 0, 2, 2, { "edit/view type", "edit/view type" } },
        { "magnification", { { "magnification", 4 } }, 1, 2, 4, 2, { "magnification" } },
        { "magnification not offered", { { "magnification", 0 } }, 1, 2, 2, 2, {} },
        { "freehand", { { "editingMode", "ModeFreehand" } }, 1, 2, 2, 1, { "editing mode" } },
        { "multi edit", { { "editingMode", "ModeMultiEdit" } }, 1, 2, 2, 0, { "editing mode" } },
        { "unknown mode", { { "editingMode", "ModeSpray" } }, 1, 2, 2, 2, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The type fields are assigned directly while magnification and mode go through their
        // setters; draining afterwards keeps the setters' events out of the comparison.
        panel->editType = 1;
        panel->viewType = 2;
        panel->setMagnification (2);
        panel->setEditingMode (ParameterPanelModel::modeLineEdit);
        receiver.take();

        juce::ValueTree state ("ParameterPanel");

        for (const auto& [key, value] : c.keys)
            state.setProperty (key, value, nullptr);

        panel->restoreState (state);

        EXPECT_EQ (panel->editType, c.editType);
        EXPECT_EQ (panel->viewType, c.viewType);
        EXPECT_EQ (panel->magnification, c.magnification);
        EXPECT_EQ (panel->editingMode, c.editingMode);
        EXPECT_EQ (panelEvents(), c.events);
    }
}

TEST_F (ParameterPanelTest, AMissingEditingModeMeansLineEditing)
{
    juce::ValueTree state ("ParameterPanel");
    // A fresh fixture panel starts in mode 0, so falling back to line editing is a change and
    // sends one event; the "missing keys" case above started in line editing and sent none.
    panel->restoreState (state);

    EXPECT_EQ (panel->editingMode, ParameterPanelModel::modeLineEdit);
    EXPECT_EQ (panelEvents(), (std::vector<std::string> { "editing mode" }));
}

TEST_F (ParameterPanelTest, SettersSendOnlyOnChange)
{
    // Both values equal the defaults, so the setters send nothing.
    panel->setMagnification (1);
    panel->setEditingMode (0);
    EXPECT_TRUE (panelEvents().empty());

    panel->setMagnification (2);
    panel->setEditingMode (1);
    EXPECT_EQ (panelEvents(), (std::vector<std::string> { "magnification", "editing mode" }));
}

TEST_F (ParameterPanelTest, SavedKeys)
{
    panel->editType = ParameterType::breathiness;
    panel->viewType = 42;
    panel->setMagnification (4);
    panel->setEditingMode (ParameterPanelModel::modeFreehand);

    const auto saved = panel->saveState();
    // Seven properties are saved in this fixed order, the three base keys first. A viewType of 42
    // comes out as "pitchDelta", the name that restores to 0.
    const char* keys[] = { "contentLength", "collapsed", "attachmentMode", "editType", "viewType", "magnification", "editingMode" };
    ASSERT_EQ (saved.getNumProperties(), 7);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (saved.getPropertyName (i).toString(), keys[i]);

    EXPECT_EQ (saved.getProperty ("editType").toString(), "breathiness");
    EXPECT_EQ (saved.getProperty ("viewType").toString(), "pitchDelta");
    EXPECT_EQ ((int) saved.getProperty ("magnification"), 4);
    EXPECT_EQ (saved.getProperty ("editingMode").toString(), "ModeFreehand");

    // Every mode outside 0 to 2, such as 7, is named "ModeLineEdit".
    const std::pair<juce::int32, const char*> modes[] = { { 0, "ModeMultiEdit" }, { 1, "ModeFreehand" }, { 2, "ModeLineEdit" }, { 7, "ModeLineEdit" } };

    for (const auto& [mode, name] : modes)
        EXPECT_EQ (ParameterPanelModel::getEditingModeName (mode), name);
}

//==============================================================================
TEST_F (EditorModelTest, PianoRollRestoreChangesOnlyTheSavedSwitches)
{
    auto& pianoRoll = editor->getPianoRoll();
    receiver.take();

    juce::ValueTree state ("PianoRoll");
    state.setProperty ("showPhonemes", true, nullptr);
    // Only showPhonemes is present, so the four display switches keep true, the two modes keep
    // false, and the restore sends a single "piano roll" event.
    pianoRoll.restoreState (state);

    EXPECT_TRUE (pianoRoll.showMelodyOutline);
    EXPECT_TRUE (pianoRoll.showBasePitchCurve);
    EXPECT_TRUE (pianoRoll.showRenderedPitchCurve);
    EXPECT_TRUE (pianoRoll.showWaveform);
    EXPECT_TRUE (pianoRoll.showPhonemes);
    EXPECT_FALSE (pianoRoll.modeDirectPitchEditing);
    EXPECT_FALSE (pianoRoll.modeFreehand);
    EXPECT_EQ (receiver.take(), (std::vector<std::string> { "piano roll" }));

    // An empty tree changes nothing and still announces once.
    pianoRoll.restoreState (juce::ValueTree ("PianoRoll"));
    EXPECT_TRUE (pianoRoll.showPhonemes);
    EXPECT_EQ (receiver.take(), (std::vector<std::string> { "piano roll" }));

    pianoRoll.modeFreehand = true;
    const auto saved = pianoRoll.saveState();
    const char* keys[] = { "showMelodyOutline", "showBasePitchCurve", "showRenderedPitchCurve", "showWaveform", "showPhonemes", "modeDirectPitchEditing", "modeFreehand" };
    ASSERT_EQ (saved.getNumProperties(), 7);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (saved.getPropertyName (i).toString(), keys[i]);

    EXPECT_EQ (saved.getType().toString(), "PianoRoll");
    EXPECT_TRUE ((bool) saved.getProperty ("modeFreehand"));
    EXPECT_FALSE ((bool) saved.getProperty ("modeDirectPitchEditing"));
}
} // namespace
