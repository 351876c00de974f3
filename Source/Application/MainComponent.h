#pragma once

#include "Application/AboutWindow.h"
#include "Application/ApplicationCommands.h"
#include "Editors/EditorViews.h"
#include "Model/TopLevelMessageListener.h"
#include "UI/FunctionalAsyncUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;

/** The main window's content: builds the editor models and the first
    project, places the views from the layout models and routes document
    events and commands to them. The interface-side receiver of every
    event. */
class MainComponent : public juce::Component, public juce::DragAndDropContainer, public TopLevelMessageListener
{
public:
    /** A transparent drawing layer over the views: separators below, drop
        hints above. */
    class OverlayComponent : public juce::Component
    {
    public:
        OverlayComponent (MainComponent& owner, bool isUpper);

        /** Recomputes the rectangles; repaints only what changed. */
        void updateRectangles();
        void paint (juce::Graphics& g) override;

        const juce::Array<juce::Rectangle<float>>& getRectangles() const noexcept { return rectangles; }

    private:
        MainComponent& owner;
        const bool isUpper;
        juce::Array<juce::Rectangle<float>> rectangles;

        juce::Array<juce::Rectangle<float>> computeRectangles() const;
    };

    explicit MainComponent (ApplicationModel& model);
    ~MainComponent() override;

    void handleEvent (ObjectPath path, juce::Message* event) override;

    /** An event of the layout model, path below it. */
    void handleLayoutEvent (ObjectPath path, juce::Message* event);

    void performCommand (const ApplicationCommands::EventCommandFired& command);

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void layoutChildren();

    /** No pre-release marking for a major version of 1 or more. */
    static bool isPreRelease (const juce::String& version);

    BlickBasedEditor* getNoteEditor() const noexcept { return noteEditor.get(); }
    ArrangementView* getArrangementView() const noexcept { return arrangementView.get(); }
    AboutWindow* getAboutWindow() const noexcept { return aboutWindow.getComponent(); }
    const juce::Array<juce::Component*>& getMainItems() const noexcept { return mainItems; }
    OverlayComponent& getLowerOverlay() noexcept { return lowerOverlay; }
    OverlayComponent& getUpperOverlay() noexcept { return upperOverlay; }

    /** The help site; empty unless the build names one. */
    static juce::String getHelpPageAddress();

private:
    ApplicationModel& model;
    std::unique_ptr<BlickBasedEditor> noteEditor;
    std::unique_ptr<ArrangementView> arrangementView;
    juce::Component::SafePointer<AboutWindow> aboutWindow;
    juce::Array<juce::Component*> mainItems;
    OverlayComponent lowerOverlay { *this, false };
    OverlayComponent upperOverlay { *this, true };
    FunctionalAsyncUpdater layoutUpdater;

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};
