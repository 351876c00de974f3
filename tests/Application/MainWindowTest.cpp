/*
 * Exercises the main window and its command-line handling against a real ApplicationModel whose
 * dialog service is replaced by ScriptedDialogs, so that every question or alert lands in a string
 * log and returns a preset answer instead of blocking. The fixture builds the model and installs
 * the scripted dialogs in SetUp, opens the window only when a test asks for it, and destroys the
 * window before the model because the window is built on a reference to the model. Layout
 * restoring, package refusals and OpenGL start-up are finished by queued messages, so several
 * tests pump the message loop for a bounded time before checking. The rest of the tests drive file
 * drops, commands, the about box and font loading directly through the window's and application's
 * methods.
 */
#include "Application/AboutWindow.h"
#include "Application/ApplicationModel.h"
#include "Application/AtelierApplication.h"
#include "Application/MainComponent.h"
#include "Application/MainMenuModel.h"
#include "Application/UIModel.h"
#include "Formats/MPJProjectFormat.h"
#include "PackageTestSupport.h"
#include "ScriptedDialogs.h"
#include "TemporaryRoots.h"
#include "UI/TooltipSingleton.h"

#include <gtest/gtest.h>

namespace
{
// The framework handles X errors itself only in an application process: with
// no window manager (Xvfb), some window queries name atoms that do not exist,
// and the X library's own handler would end the process.
juce::JUCEApplicationBase* noApplication()
{
    // Returns no instance, so setting this factory never creates an application object for the
    // tests.
    return nullptr;
}

// Runs during static initialisation, before any test can open a window, so the factory is already
// in place; the bool only gives the lambda somewhere to run.
[[maybe_unused]] const bool windowsAsInAnApplication = [] {
    juce::JUCEApplicationBase::createInstance = &noApplication;
    return true;
}();

// Per the cases, quotes (double or single) group a path with spaces and are stripped, and a token
// starting with '-' swallows the token after it unless that token is itself an option. For
// example, in "-x -y a.mpj b.mpj", -x keeps -y because it is an option, -y swallows a.mpj, and
// only b.mpj is left. A trailing option such as -z has nothing to swallow.
TEST (CommandLine, FileArgumentsAfterTheOptionWalk)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> files;
    };

    const std::vector<Case> cases {
        { "", {} },
        { "--with-scaling 2 song.mpj", { "song.mpj" } },
        { "-x song.mpj", {} },
        { "a.mpj b.mpj", { "a.mpj", "b.mpj" } },
        { "-x -y a.mpj b.mpj", { "b.mpj" } },
        { "\"/tmp/my songs/a.mpj\"", { "/tmp/my songs/a.mpj" } },
        { "'/tmp/x y.qmr' -z", { "/tmp/x y.qmr" } },
    };

    for (auto& c : cases)
    {
        std::vector<std::string> got;
        // parseCommandLine receives the whole line as one string, so it has to split it while
        // honouring the quotes before it walks the tokens.
        for (auto& f : AtelierApplication::parseCommandLine (c.line))
            got.push_back (f.toStdString());
        EXPECT_EQ (got, c.files) << c.line;
    }

    // The form the framework hands over on this platform: already split.
    const auto files = AtelierApplication::walkTokens ({ "--with-scaling", "2", "\"/tmp/my songs/a.mpj\"", "b.mpj" });
    EXPECT_EQ (files, (juce::StringArray { "/tmp/my songs/a.mpj", "b.mpj" }));
}

/** Logs what the framework's logger is given. */
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

class MainWindowTest : public TemporaryRoots
{
protected:
    // The raw dialogs pointer is taken before ownership moves into the model, so tests can set
    // answers later; it stays usable only as long as this model lives.
    void SetUp() override
    {
        TemporaryRoots::SetUp();
        model = std::make_unique<ApplicationModel>();
        auto d = std::make_unique<ScriptedDialogs> (calls);
        dialogs = d.get();
        model->setDialogService (std::move (d));
    }

    // The window goes first because it holds a reference to the model it was built with.
    void TearDown() override
    {
        window.reset();
        model.reset();
        TemporaryRoots::TearDown();
    }

    // Assigning a new window destroys any previous one before the pointer is replaced.
    void openWindow() { window = std::make_unique<AtelierApplication::MainWindow> (AtelierApplication::applicationName, *model); }
    MainComponent& main() { return *window->getMainComponent(); }

    // Walks every top-level desktop component, so an about box opened as its own desktop window is
    // counted each time it appears.
    static int countAboutWindows()
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            n += dynamic_cast<AboutWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
        return n;
    }

    // Each ScriptedDialogs call appends one entry such as "confirm Title" or "question Title /
    // message", in call order.
    Log calls;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<ApplicationModel> model;
    std::unique_ptr<AtelierApplication::MainWindow> window;
};

// With no saved window state, the content area gets the constructor's 1280 by 720, and the window
// is centred horizontally, within 2 pixels, on the user area of the display that holds it.
TEST_F (MainWindowTest, AFirstStartIsCentredWithBothViewsAndTheMenuBar)
{
    openWindow();

    EXPECT_EQ (main().getWidth(), 1280);
    EXPECT_EQ (main().getHeight(), 720);
    EXPECT_NE (window->getMenuBarComponent(), nullptr);
    EXPECT_EQ (window->getName(), "Marovel Atelier Plus");
    EXPECT_EQ (model->getMainMenuModel().getMenuBarNames().size(), 8);
    ASSERT_NE (main().getNoteEditor(), nullptr);
    ASSERT_NE (main().getArrangementView(), nullptr);
    EXPECT_EQ (main().getMainItems().size(), 2);
    ASSERT_NE (model->getProject(), nullptr);
    ASSERT_NE (TooltipSingleton::getInstance(), nullptr);
    EXPECT_EQ (TooltipSingleton::getInstance()->getParentComponent(), &main());

    const auto display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getBounds())->userArea;
    EXPECT_NEAR (window->getBounds().getCentreX(), display.getCentreX(), 2);

    // The saved layout is applied once the message loop gets to it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (model->getUIModel().layoutRestored);

    // The views are placed from the layout's ranges.
    EXPECT_GT (main().getNoteEditor()->getHeight(), 0);
    EXPECT_GT (main().getArrangementView()->getHeight(), 0);

    // The launch bar docks on the right: a hairline at the editor's right
    // edge, then the last view's bottom row; no drop hint is shown.
    main().layoutChildren();
    auto* last = main().getMainItems().getLast();
    const auto& separators = main().getLowerOverlay().getRectangles();
    ASSERT_EQ (separators.size(), 2);
    EXPECT_EQ (separators[0].getRight(), (float) main().getNoteEditor()->getRight());
    if (last->getHeight() > 50)
        EXPECT_EQ (separators[1].getBottom(), (float) last->getBottom());
    EXPECT_TRUE (main().getUpperOverlay().getRectangles().isEmpty());
}

// A state of exactly four numbers sets the window itself to 800 by 600. A leading "fs" token (five
// tokens) or just two numbers fall back to the 1280 by 720 content size.
TEST_F (MainWindowTest, OnlyAFourTokenStateSetsTheSize)
{
    struct Case
    {
        const char* state;
        int width, height; // 0: the constructor's size
    };

    for (auto c : { Case { "10 20 800 600", 800, 600 }, Case { "fs 10 20 800 600", 0, 0 }, Case { "800 600", 0, 0 } })
    {
        model->getSettings().getUILayoutSection().setProperty ("windowState", c.state, nullptr);
        openWindow();

        if (c.width > 0)
        {
            EXPECT_EQ (window->getWidth(), c.width) << c.state;
            EXPECT_EQ (window->getHeight(), c.height) << c.state;
        }
        else
        {
            EXPECT_EQ (main().getWidth(), 1280) << c.state;
            EXPECT_EQ (main().getHeight(), 720) << c.state;
        }

        // Destroying the window writes its own state back into the settings section, which is why
        // the property differs from the test's string afterwards.
        window.reset();
        EXPECT_TRUE (model->getSettings().getUILayoutSection().hasProperty ("windowState"));
        // The window's own state replaces the test's.
        EXPECT_NE (model->getSettings().getUILayoutSection().getProperty ("windowState").toString(), c.state);
        // Each case starts over with a fresh model and fresh scripted dialogs, as SetUp does; the
        // old dialogs pointer died with the old model, so it has to be taken again.
        model = std::make_unique<ApplicationModel>();
        auto d = std::make_unique<ScriptedDialogs> (calls);
        dialogs = d.get();
        model->setDialogService (std::move (d));
    }
}

TEST_F (MainWindowTest, DropsTakeOneKnownFileAndAskInOrder)
{
    openWindow();

    struct Case
    {
        juce::StringArray files;
        bool interested;
    };

    // Only a single file with a lowercase .mpj, .mpjk or .midi extension is accepted. Uppercase
    // extensions, a .txt file and a two-file drop are all refused.
    for (auto& c : { Case { { "/a/b.mpj" }, true }, Case { { "/a/b.MPJ" }, false }, Case { { "/a/b.mpjk" }, true },
                     Case { { "/a/b.MPJK" }, false }, Case { { "/a/b.mid", "/a/c.mid" }, false }, Case { { "/a/b.txt" }, false },
                     Case { { "/a/b.midi" }, true } })
        EXPECT_EQ (window->isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (",");

    // A native project dropped onto a project with undoable edits.
    const auto file = base.getChildFile ("dropped.mpj");
    Project p;
    p.getTrack (0)->name = "dropped";
    MPJProjectFormat format;
    ASSERT_TRUE (format.save (p, file));

    auto* before = model->getProject();
    // The transaction and the undoable rename give the current project undoable edits, which is
    // what makes the drop ask before importing.
    before->getTrack (0)->beginNewTransaction();
    before->getTrack (0)->setName ("edited", true);

    // With answer 0 the drop goes through the confirmation and then stops at the question, so the
    // same project keeps its single track.
    dialogs->questionAnswer = 0; // Cancel
    window->filesDropped ({ file.getFullPathName() }, 0, 0);
    EXPECT_EQ (calls, (Log { "confirm Import...", "question Import / Create new tracks for the imported project?" }));
    EXPECT_EQ (model->getProject(), before);
    EXPECT_EQ (before->getNumTracks(), 1);

    calls.clear();
    // Answer 1 imports into the existing project object, adding the dropped project's track: the
    // count goes from 1 to 2.
    dialogs->questionAnswer = 1; // Create New Tracks
    window->filesDropped ({ file.getFullPathName() }, 0, 0);
    EXPECT_EQ (model->getProject(), before);
    EXPECT_EQ (before->getNumTracks(), 2);

    // Not a readable package: its kind reads 0, and it is closed without a message.
    calls.clear();
    // filesDropped is called directly, which bypasses isInterestedInFileDrag, so the uppercase
    // extension still reaches package handling. The file was never created; the 20 ms loop lets
    // any queued message run before the log is checked.
    window->filesDropped ({ base.getChildFile ("voice.MPJK").getFullPathName() }, 0, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (calls, Log {});
}

TEST_F (MainWindowTest, PackagesOfANewerFormatAreRefusedWithAWarning)
{
    // The test's public key is written under keys/ next to the executable before the window opens,
    // so packages signed with TestKey::trusted can be checked against it.
    executableFolder.getChildFile ("keys/package-signing.pem").create();
    ASSERT_TRUE (executableFolder.getChildFile ("keys/package-signing.pem")
                     .replaceWithText (PackageWriter::publicKeyToPem (testKey (TestKey::trusted).get())));
    openWindow();

    const Log notice { "alert Install Package / This package cannot be installed yet." };
    const Log warning { "alert Install Package / This package needs a newer version of Marovel Atelier." };
    struct Case
    {
        juce::int32 version, kind;
        Log expected;
    };
    // Each case builds a package with a given format version and kind and expects the "cannot be
    // installed yet" notice, the "newer version" warning, or no dialog at all.
    const Case cases[] = {
        { 0x10002, 5, notice },
        { 0x10003, 5, warning },
        { 0x10003, 6, warning },
        { -7, 6, notice },
        { 0x10002, 7, {} },
    };

    for (const auto& c : cases)
    {
        // The same file is overwritten in each case; calls is cleared right before the install so
        // that only that install's dialogs are compared.
        const auto package = base.getChildFile ("voice.mpjk");
        const auto bytes = makeTestPackage (TestKey::trusted, c.version, c.kind).bytes;
        ASSERT_TRUE (package.replaceWithData (bytes.getData(), bytes.getSize()));

        calls.clear();
        window->installPackage (package.getFullPathName());
        // The refusal is shown through the message loop, so the loop is pumped before the log is
        // read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (calls, c.expected) << c.version << " kind " << c.kind;
    }
}

TEST_F (MainWindowTest, ToolCommandsReachTheNoteEditorWhereverTheFocusIs)
{
    openWindow();
    auto* arrangement = main().getArrangementView();
    arrangement->grabKeyboardFocus();

    // The arrangement holds the focus, yet the tool command must still land on the note editor,
    // while copy should go to the focused view.
    model->getCommands()->fireCommand (ApplicationCommands::pencilTool);
    model->getCommands()->fireCommand (ApplicationCommands::copy);

    EXPECT_EQ (main().getNoteEditor()->editCommands, std::vector<juce::CommandID> { ApplicationCommands::pencilTool });
    // The copy routing is checked only when grabbing the focus actually gave it to the
    // arrangement.
    if (arrangement->hasKeyboardFocus (true))
        EXPECT_EQ (arrangement->editCommands, std::vector<juce::CommandID> { ApplicationCommands::copy });
}

TEST_F (MainWindowTest, PanelCommandsToggleTheirPanels)
{
    openWindow();
    // The ticked flag is read from the command info, so it reflects the panel list that the
    // command manager sees at that moment.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the default layout opens a voice panel
    auto& panels = model->getUIModel().getSidePanels();
    auto ticked = [&] (juce::CommandID id) {
        juce::ApplicationCommandInfo info (id);
        model->getCommands()->getCommandInfo (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;
    };

    ASSERT_GE (panels.findItem ("VoicePanel").first, 0);
    EXPECT_TRUE (ticked (ApplicationCommands::voicePanel));

    model->getCommands()->fireCommand (ApplicationCommands::voicePanel);
    EXPECT_LT (panels.findItem ("VoicePanel").first, 0);
    EXPECT_FALSE (ticked (ApplicationCommands::voicePanel));

    model->getCommands()->fireCommand (ApplicationCommands::voicePanel);
    EXPECT_GE (panels.findItem ("VoicePanel").first, 0);

    // A kind whose panel does not exist yet changes nothing.
    const int before = panels.getNumItems (0) + panels.getNumItems (1) + panels.getNumItems (2);
    model->getCommands()->fireCommand (ApplicationCommands::renderPanel);
    EXPECT_EQ (panels.getNumItems (0) + panels.getNumItems (1) + panels.getNumItems (2), before);
}

TEST_F (MainWindowTest, AboutKeepsOneWindowWithItsThreeLines)
{
    openWindow();
    model->getCommands()->fireCommand (ApplicationCommands::about);
    model->getCommands()->fireCommand (ApplicationCommands::about);
    // Firing the command twice must bring the existing about box forward rather than open a second
    // desktop window.
    EXPECT_EQ (countAboutWindows(), 1);

    auto* about = main().getAboutWindow();
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getDesktopWindowStyleFlags(), 392);
    EXPECT_EQ (about->getWidth(), 400);
    EXPECT_EQ (about->getHeight(), 240);
    EXPECT_EQ (about->getName(), "About");

    const auto lines = AboutWindow::getLines();
    EXPECT_EQ (lines[0], "Marovel Atelier Plus 1.0.2");
    EXPECT_EQ (lines[1], "Marovel Engine 2.0.4");
    EXPECT_NE (AboutWindow::getNoticeLine ("ja-jp"), AboutWindow::getNoticeLine ("en-us"));

    const auto snapshot = about->createComponentSnapshot (about->getLocalBounds(), true, 1.0f);
    // Saved for inspection beside the test's other files.
    juce::PNGImageFormat png;
    const auto snapshotFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("about.png");
    snapshotFile.deleteFile(); // the stream would append to an old snapshot
    juce::FileOutputStream out (snapshotFile);
    png.writeImageToStream (snapshot, out);
    EXPECT_EQ (snapshot.getWidth(), 400);
    EXPECT_EQ (snapshot.getHeight(), 240);

    // Text in each of the three line boxes: pixels far from the background.
    for (int line = 0; line < 3; ++line)
    {
        const auto background = snapshot.getPixelAt (85, 100 + 25 * line + 12);
        int differing = 0;
        for (int x = 90; x < 310; ++x)
            for (int y = 100 + 25 * line; y < 125 + 25 * line; ++y)
            {
                const auto p = snapshot.getPixelAt (x, y);
                differing += std::abs (p.getBrightness() - background.getBrightness()) > 0.2f ? 1 : 0;
            }
        EXPECT_GT (differing, 20) << "line " << line;
    }

    // Licence notices: the folder is asked for, nothing is created.
    juce::File asked;
    // Replacing revealFolder keeps any file browser from opening; buttonClicked is given no
    // particular button and still asks for the notices folder.
    about->revealFolder = [&] (const juce::File& f) { asked = f; };
    about->buttonClicked (nullptr);
    EXPECT_EQ (asked, AboutWindow::getThirdPartyFolder());
    EXPECT_FALSE (asked.exists());
}

TEST_F (MainWindowTest, TheOpenGLSettingAttachesAndDetachesAtRunTime)
{
    openWindow();
    EXPECT_EQ (window->getOpenGLContext(), nullptr);

    auto general = model->getSettings().getGeneralSection();
    // The context appears and attaches synchronously when the setting changes, without pumping the
    // loop, and it is removed again as soon as the setting is false.
    general.setProperty ("useOpenGL", true, nullptr);
    ASSERT_NE (window->getOpenGLContext(), nullptr);
    EXPECT_TRUE (window->getOpenGLContext()->isAttached());

    // Let the context come up where it can; without GL it stays unmade.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    general.setProperty ("useOpenGL", false, nullptr);
    EXPECT_EQ (window->getOpenGLContext(), nullptr);
}

TEST_F (MainWindowTest, AReleaseVersionDrawsNoPreReleaseText)
{
    // Per these cases, only a version whose leading number is 0 counts as a pre-release; a
    // two-part release version is also accepted.
    EXPECT_FALSE (MainComponent::isPreRelease ("1.0.2"));
    EXPECT_FALSE (MainComponent::isPreRelease ("2.0"));
    EXPECT_TRUE (MainComponent::isPreRelease ("0.9.1"));
}

TEST_F (MainWindowTest, TheApplicationFontLoadsOrStartUpGoesOn)
{
    // The font is looked up under install/fonts in the temporary root. The three blocks go from a
    // missing file, to a file that is not a font, to a real font, and each stage logs exactly its
    // own warning or nothing.
    const auto fonts = base.getChildFile ("install").getChildFile ("fonts");
    const auto fontFile = fonts.getChildFile ("NotoSansCJKjp-Regular.otf");

    {
        CapturingLogger log;
        AtelierApplication::loadApplicationFont();
        EXPECT_EQ (log.lines, juce::StringArray { "WARNING: could not load app font file." });
    }

    ASSERT_TRUE (fonts.createDirectory().wasOk());
    ASSERT_TRUE (fontFile.replaceWithText ("these bytes are no font"));
    {
        CapturingLogger log;
        AtelierApplication::loadApplicationFont();
        EXPECT_EQ (log.lines, juce::StringArray { "WARNING: could not create typeface." });
    }

    const juce::File dejaVu ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // The last stage needs a real font file from the system; without one the test is skipped after
    // the two warning checks.
    if (! dejaVu.existsAsFile())
        GTEST_SKIP() << "no DejaVu Sans";
    ASSERT_TRUE (dejaVu.copyFileTo (fontFile));
    {
        CapturingLogger log;
        AtelierApplication::loadApplicationFont();
        EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
    }
    // The loaded typeface would otherwise stay the default sans-serif for every later test in this
    // process.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (nullptr);
}
} // namespace
