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

    /** The help site; empty unless the build names one. */
    static juce::String getHelpPageAddress();

private:
    ApplicationModel& model;
    std::unique_ptr<BlickBasedEditor> noteEditor;
    std::unique_ptr<ArrangementView> arrangementView;
    juce::Component::SafePointer<AboutWindow> aboutWindow;
    juce::Array<juce::Component*> mainItems;
    FunctionalAsyncUpdater layoutUpdater;

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};
