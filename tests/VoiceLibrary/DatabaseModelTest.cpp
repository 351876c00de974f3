/*
 * Checks createDatabaseModel and the model it returns on folders built in scratch space: which
 * folders and redirection files give a model, how metadata entries in the container are parsed,
 * whether an f0 model is present and loadable, and what pictures come back with and without
 * picture files. Most tests are tables of cases run in a loop under SCOPED_TRACE, each with a
 * fresh Voice so cases share no files. Several cases delete or damage files after the model is
 * made and expect empty or null answers instead of a crash.
 */
#include "VoiceLibrary/Quido2DatabaseModel.h"

#include "ScratchFolder.h"
#include "VoiceFolders.h"
#include "fixtures/f0_model_writer.h"

#include <gtest/gtest.h>

namespace
{
// Member order matters: scratch is declared first, so it exists before folder is taken from it.
struct Voice
{
    ScratchFolder scratch { "atelier-voice" };
    juce::File folder = scratch.file ("voice");
};

// Copies the raw bytes, zeros included, so binary data can pass through the string-based writing
// helpers.
std::string bytesOf (const std::vector<uint8_t>& b) { return std::string (b.begin(), b.end()); }

// Exact ARGB match over every pixel, stopping at the first hit; an empty image gives false.
bool hasPixel (const juce::Image& image, juce::uint32 argb)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() == argb)
                return true;
    return false;
}

// Renders into a cleared, transparent 48 by 48 image, centred at full opacity, so tests can
// inspect pixels.
juce::Image paint (juce::Drawable& drawable)
{
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    drawable.drawWithin (g, { 0.0f, 0.0f, 48.0f, 48.0f }, juce::RectanglePlacement::centred, 1.0f);
    return image;
}
} // namespace

TEST (DatabaseModel, FoldersAndRedirections)
{
    // setUp writes the files and, when a model is expected, sets the folder its data should come
    // from; otherwise that folder stays default.
    struct Case
    {
        const char* what;
        std::function<void (const ScratchFolder&, juce::File&)> setUp; // may change the expected data folder
        bool expectModel;
    };

    const std::vector<Case> cases {
        { "missing folder", [] (const ScratchFolder&, juce::File&) {}, false },
        { "no voice.nofs", [] (const ScratchFolder& s, juce::File&) { s.write ("voice/readme.txt", "x"); }, false },
        { "own voice", [] (const ScratchFolder& s, juce::File& data) { writeVoiceFolder (s.file ("voice"), "V"); data = s.file ("voice"); }, true },
        { "redirection with line break",
          [] (const ScratchFolder& s, juce::File& data) {
              writeVoiceFolder (s.file ("elsewhere"), "V");
              // A single trailing line break is tolerated: the path still redirects.
              s.write ("voice/redirection.txt", s.file ("elsewhere").getFullPathName().toStdString() + "\n");
              data = s.file ("elsewhere");
          },
          true },
        { "redirection of two lines",
          [] (const ScratchFolder& s, juce::File&) {
              writeVoiceFolder (s.file ("elsewhere"), "V");
              // A second line makes the redirection unusable, and no model is built even though
              // the target holds a voice.
              s.write ("voice/redirection.txt", s.file ("elsewhere").getFullPathName().toStdString() + "\nmore\n");
          },
          false },
        { "redirection wins over an own voice",
          [] (const ScratchFolder& s, juce::File& data) {
              writeVoiceFolder (s.file ("voice"), "Own");
              writeVoiceFolder (s.file ("elsewhere"), "Redirected");
              // Redirection is followed even when the folder holds its own voice; the name check
              // below proves the redirected one was read.
              s.write ("voice/redirection.txt", s.file ("elsewhere").getFullPathName().toStdString());
              data = s.file ("elsewhere");
          },
          true },
        { "one level only",
          [] (const ScratchFolder& s, juce::File&) {
              writeVoiceFolder (s.file ("third"), "V");
              // voice points to second, which only redirects again; chains are not followed, so no
              // model results.
              s.write ("second/redirection.txt", s.file ("third").getFullPathName().toStdString());
              s.write ("voice/redirection.txt", s.file ("second").getFullPathName().toStdString());
          },
          false },
        { "relative path",
          [] (const ScratchFolder& s, juce::File&) {
              writeVoiceFolder (s.file ("elsewhere"), "V");
              // A relative path is not resolved against anything, so no model.
              s.write ("voice/redirection.txt", "elsewhere");
          },
          false },
        { "path to a plain file",
          [] (const ScratchFolder& s, juce::File&) {
              writeVoiceFolder (s.file ("elsewhere"), "V");
              // The target must be a folder; pointing at the container file itself gives no model.
              s.write ("voice/redirection.txt", s.file ("elsewhere").getChildFile ("voice.nofs").getFullPathName().toStdString());
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Voice v;
        juce::File expectedData;
        c.setUp (v.scratch, expectedData);

        const auto model = createDatabaseModel (v.folder);
        ASSERT_EQ (model != nullptr, c.expectModel);
        if (model == nullptr)
            continue;

        EXPECT_TRUE (model->isValid());
        // getFolder stays the folder asked for, while getDataFolder reports where the data was
        // actually read.
        EXPECT_EQ (model->getFolder(), v.folder);
        EXPECT_EQ (model->getDataFolder(), expectedData);
        if (c.what == std::string ("redirection wins over an own voice"))
            EXPECT_EQ (model->getName(), "Redirected");
    }
}

TEST (DatabaseModel, Metadata)
{
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> entries;
        bool valid;
        juce::int32 version;
        juce::StringArray groups;
    };

    // Version keeps leading blanks and sign, reads digits and stops at the first non-digit:
    // "12abc" gives 12, "abc" gives 0 yet stays valid. Out-of-range values clamp to the 32-bit
    // limits. Groups split on commas, keep blanks and spaces as written, and drop only the exact
    // "singing": "Singing, singing,singing" gives "Singing" and " singing". An empty or missing
    // version, an empty name, one cut at a zero byte or one not UTF-8 makes the model invalid.
    const std::vector<Case> cases {
        { "digits then letters", { { ".name", "V" }, { ".version", "12abc" } }, true, 12, {} },
        { "letters only", { { ".name", "V" }, { ".version", "abc" } }, true, 0, {} },
        { "blank and sign", { { ".name", "V" }, { ".version", "  -7" } }, true, -7, {} },
        { "empty version", { { ".name", "V" }, { ".version", "" } }, false, 0, {} },
        { "no version", { { ".name", "V" } }, false, 0, {} },
        { "empty name", { { ".name", "" }, { ".version", "1" } }, false, 0, {} },
        { "name cut at a zero byte", { { ".name", std::string ("\0x", 2) }, { ".version", "1" } }, false, 0, {} },
        { "name not UTF-8", { { ".name", "\xff\xfe" }, { ".version", "1" } }, false, 0, {} },
        { "too large", { { ".name", "V" }, { ".version", "99999999999" } }, true, 2147483647, {} },
        { "too small", { { ".name", "V" }, { ".version", "-99999999999" } }, true, -2147483647 - 1, {} },
        { "groups", { { ".name", "V" }, { ".version", "1" }, { ".groups", "singing,soft,,power" } }, true, 1, { "soft", "", "power" } },
        { "singing exactly", { { ".name", "V" }, { ".version", "1" }, { ".groups", "Singing, singing,singing" } }, true, 1, { "Singing", " singing" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Voice v;
        ASSERT_TRUE (writeVoiceContainer (v.folder, c.entries));
        const auto model = createDatabaseModel (v.folder);
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->isValid(), c.valid);
        EXPECT_EQ (model->getVersion(), c.version);
        EXPECT_EQ (model->getGroups(), c.groups);
        // An invalid model reports an empty name even when the container held one.
        if (! c.valid)
            EXPECT_EQ (model->getName(), "");
    }

    Voice v;
    // A folder written with just a name: vendor, language and phoneset read back as empty strings.
    ASSERT_TRUE (writeVoiceFolder (v.folder, "Plain"));
    const auto plain = createDatabaseModel (v.folder);
    EXPECT_EQ (plain->getName(), "Plain");
    EXPECT_EQ (plain->getVendor(), "");
    EXPECT_EQ (plain->getLanguage(), "");
    EXPECT_EQ (plain->getPhoneset(), "");

    // A damaged container gives an invalid model, not a crash.
    Voice damaged;
    // Bytes that are not a readable container still yield a model, only an invalid one.
    damaged.scratch.write ("voice/voice.nofs", std::string (100, '\x80'));
    const auto broken = createDatabaseModel (damaged.folder);
    ASSERT_NE (broken, nullptr);
    EXPECT_FALSE (broken->isValid());
}

TEST (DatabaseModel, F0Model)
{
    // A minimal well-formed f0 model: one exemplar of two rows with a four-value curve, serialised
    // by the fixture writer.
    tovek::fixtures::f0_model_writer writer;
    tovek::fixtures::f0_exemplar exemplar;
    exemplar.rows = 2;
    exemplar.curve = { 0.0f, 0.0f, 1.0f, 1.0f };
    writer.exemplars = { exemplar };

    struct Case
    {
        const char* what;
        std::map<std::string, std::string> more;
        bool has;
        bool loads;
    };
    // Presence and loadability differ: sixteen arbitrary bytes count as present but do not load.
    const std::vector<Case> cases {
        { "none", {}, false, false },
        { "16 arbitrary bytes", { { "f0model", std::string ("0123456789abcdef") } }, true, false },
        { "a written model", { { "f0model", bytesOf (writer.file()) } }, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Voice v;
        ASSERT_TRUE (writeVoiceFolder (v.folder, "V", c.more));
        const auto model = createDatabaseModel (v.folder);
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->hasF0Model(), c.has);
        EXPECT_EQ (model->loadF0Model() != nullptr, c.loads);

        // The files gone: a kept model answers no, not a crash.
        v.folder.deleteRecursively();
        EXPECT_FALSE (model->hasF0Model());
        EXPECT_EQ (model->loadF0Model(), nullptr);
        // With the files gone the archive cannot be opened either, and the call returns null.
        EXPECT_EQ (dynamic_cast<Quido2DatabaseModel&> (*model).openArchive (false), nullptr);
    }
}

TEST (DatabaseModel, Pictures)
{
    // Drawing and image decoding below need the GUI side of JUCE set up for this scope.
    const juce::ScopedJuceInitialiser_GUI gui;

    Voice v;
    ASSERT_TRUE (writeVoiceFolder (v.folder, "V"));
    auto model = createDatabaseModel (v.folder);
    ASSERT_NE (model, nullptr);

    // Without picture files the model still supplies drawables: the avatar paints mid grey with no
    // opaque black, the background has empty bounds and paints fully transparent.
    auto avatar = model->getProfileImage();
    ASSERT_NE (avatar, nullptr);
    const auto avatarImage = paint (*avatar);
    EXPECT_TRUE (hasPixel (avatarImage, 0xff808080));
    EXPECT_FALSE (hasPixel (avatarImage, 0xff000000));

    auto background = model->getBackgroundImage();
    ASSERT_NE (background, nullptr);
    EXPECT_TRUE (background->getDrawableBounds().isEmpty());
    const auto backgroundImage = paint (*background);
    for (int y = 0; y < backgroundImage.getHeight(); ++y)
        for (int x = 0; x < backgroundImage.getWidth(); ++x)
            ASSERT_EQ (backgroundImage.getPixelAt (x, y).getAlpha(), 0);

    // Repeated calls to the cached getters return the same pointers.
    auto* cachedProfile = model->getCachedProfileImage();
    auto* cachedBackground = model->getCachedBackgroundImage();
    EXPECT_EQ (model->getCachedProfileImage(), cachedProfile);
    EXPECT_EQ (model->getCachedBackgroundImage(), cachedBackground);

    // A real picture, and a damaged one.
    juce::Image red (juce::Image::ARGB, 4, 4, true);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (red, png);
    // These files are written after the model was made, and the next calls read them instead of
    // the defaults.
    v.scratch.write ("voice/profile.png", std::string ((const char*) png.getData(), png.getDataSize()));
    // A PNG-like header followed by junk: the result is still a DrawableImage, holding an invalid
    // image rather than a fallback or null.
    v.scratch.write ("voice/background.png", "\x89PNG damaged");

    auto picture = model->getProfileImage();
    auto* image = dynamic_cast<juce::DrawableImage*> (picture.get());
    ASSERT_NE (image, nullptr);
    EXPECT_EQ (image->getImage().getWidth(), 4);

    auto damaged = model->getBackgroundImage();
    auto* damagedImage = dynamic_cast<juce::DrawableImage*> (damaged.get());
    ASSERT_NE (damagedImage, nullptr);
    EXPECT_FALSE (damagedImage->getImage().isValid());
}
