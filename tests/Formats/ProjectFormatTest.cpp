/*
 * Tests two things: fillMessageTemplate, and how MPJProjectFormat saves a project over an existing
 * file. The Saving fixture puts take1.mpj in a scratch folder with known old text and points a
 * full project at it. Each test saves through a real or altered format, then checks the return
 * value, errorMessage, the bytes on disk and folderListing(). The altered formats hook in by
 * overriding createOutputStream: FailingFormat cuts writes short, and TargetTurnsIntoAFolder swaps
 * the target for a folder. folderListing() holding only "take1.mpj" shows that no temporary file
 * was left behind.
 */
#include "TestProjects.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace
{
TEST (fillMessageTemplate, FillsPlaceholdersInOrder)
{
    EXPECT_EQ (fillMessageTemplate ("Expected _ object, got: _", { "Note", "5" }), "Expected Note object, got: 5");
    // With fewer values than placeholders, the extra placeholder stays as a literal "_".
    EXPECT_EQ (fillMessageTemplate ("a _ b _", { "x" }), "a x b _");
    // Values left over when the template has no placeholders are ignored.
    EXPECT_EQ (fillMessageTemplate ("no holes", { "x" }), "no holes");
    // A value holding the placeholder character is not filled again.
    EXPECT_EQ (fillMessageTemplate ("'_' and '_'", { "a_b", "c" }), "'a_b' and 'c'");
}

TEST (fillMessageTemplate, TranslatesTheTemplateBeforeFillingIt)
{
    // A translation may reorder the placeholders; the values fill them in
    // the translated order, and a value is never translated itself.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: Test\n\"Expected _ object, got: _\" = \"got _ for a _ object\"\n\"Note\" = \"Nota\"\n", false));
    // The template is translated to "got _ for a _ object" first. "Note" then fills the first hole
    // and "5" the second, and "Note" stays untranslated even though a mapping for it exists.
    const auto filled = fillMessageTemplate ("Expected _ object, got: _", { "Note", "5" });
    // Clearing the mappings right after the call keeps the test translation from reaching later
    // tests.
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    EXPECT_EQ (filled, "got Note for a 5 object");
}

/** Writes the first `limit` bytes into the real file, then fails. */
class FailingStream : public juce::OutputStream
{
public:
    FailingStream (const juce::File& file, size_t limit)
        : inner (file)
        , remaining (limit) {}

    void flush() override { inner.flush(); }
    bool setPosition (juce::int64 p) override { return inner.setPosition (p); }
    juce::int64 getPosition() override { return inner.getPosition(); }

    // Example: with limit 10, a 25-byte write passes 10 bytes on, sets remaining to 0 and returns
    // false. Every later non-empty write passes nothing and fails too.
    bool write (const void* data, size_t size) override
    {
        const auto taken = std::min (size, remaining);
        inner.write (data, taken);
        remaining -= taken;
        return taken == size;
    }

private:
    // The real file stream receives the accepted bytes and closes the file when this stream is
    // destroyed.
    juce::FileOutputStream inner;
    size_t remaining;
};

// Saves exactly as MPJProjectFormat does, except that every stream it opens fails after
// bytesBeforeFailure bytes.
class FailingFormat : public MPJProjectFormat
{
public:
    explicit FailingFormat (size_t limit)
        : bytesBeforeFailure (limit) {}

protected:
    // Each call makes a new FailingStream with the full limit, so every stream the save opens gets
    // the same budget.
    std::unique_ptr<juce::OutputStream> createOutputStream (const juce::File& file) override
    {
        return std::make_unique<FailingStream> (file, bytesBeforeFailure);
    }

private:
    size_t bytesBeforeFailure;
};

// Loading always yields null; the test only uses this format to check that saving is refused.
class RefusingFormat : public ImportOnlyProjectFormat
{
public:
    std::unique_ptr<Project> load (const juce::File&) override { return {}; }
};

class Saving : public ::testing::Test
{
protected:
    // The fixed old text shows afterwards whether the file was replaced whole or left exactly as
    // it was.
    void SetUp() override
    {
        target = scratch.file ("take1.mpj");
        ASSERT_TRUE (target.replaceWithText ("old bytes of an earlier, much longer document that must go or stay"));
        project = makeFullProject();
        project->setFileName (target.getFullPathName());
    }

    // Lists the file names in the scratch folder, sorted and joined with commas, so tests can spot
    // any stray temporary file.
    juce::String folderListing() const
    {
        juce::StringArray names;

        for (const auto& f : scratch.files())
            names.add (f.getFileName());

        names.sort (false);
        return names.joinIntoString (",");
    }

    ScratchFolder scratch;
    juce::File target;
    std::unique_ptr<Project> project;
};

TEST_F (Saving, ReplacesAWritableFileCompletely)
{
    MPJProjectFormat format;
    ASSERT_TRUE (format.saveProject (*project)) << format.errorMessage;

    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    const auto expected = format.toText (*project);
    // The saved file holds the UTF-8 text plus one closing zero byte, which is why the raw data
    // can be read back as a C string.
    EXPECT_EQ (bytes.getSize(), (size_t) expected.getNumBytesAsUTF8() + 1);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData())), expected);
    EXPECT_EQ (folderListing(), "take1.mpj");
}

TEST_F (Saving, ReadOnlyFileIsRefusedAndKept)
{
    ASSERT_TRUE (target.setReadOnly (true));

    MPJProjectFormat format;
    // The refusal message names only the file name, not the full path.
    EXPECT_FALSE (format.saveProject (*project));
    EXPECT_EQ (format.errorMessage, "Can't overwrite the existing file 'take1.mpj'.");
    EXPECT_EQ (target.loadFileAsString(), "old bytes of an earlier, much longer document that must go or stay");
    EXPECT_EQ (folderListing(), "take1.mpj");
}

TEST_F (Saving, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    // Nothing, a little, and all but the closing zero byte.
    const auto size = (size_t) MPJProjectFormat().toText (*project).getNumBytesAsUTF8();

    // Using a limit of size fails on the final zero byte alone, so even a nearly complete write
    // must count as failed and keep the old file.
    for (size_t limit : { (size_t) 0, (size_t) 10, size })
    {
        SCOPED_TRACE (limit);
        FailingFormat format (limit);
        EXPECT_FALSE (format.saveProject (*project));
        EXPECT_EQ (format.errorMessage, "Failed to write the file 'take1.mpj'.");
        EXPECT_EQ (target.loadFileAsString(), "old bytes of an earlier, much longer document that must go or stay");
        EXPECT_EQ (folderListing(), "take1.mpj");
    }
}

TEST_F (Saving, SymbolicLinksSurviveAndTheirTargetIsWritten)
{
    struct Case
    {
        const char* label;
        std::vector<std::pair<const char*, const char*>> links; // name, what it points to
        const char* saved;
    };

    // A null target means an absolute link to take1.mpj made through JUCE. Any other value is
    // written as a relative ::symlink, and the third case chains two links.
    const Case cases[] = {
        { "absolute link", { { "link.mpj", nullptr } }, "link.mpj" },
        { "relative link", { { "rel.mpj", "take1.mpj" } }, "rel.mpj" },
        { "link to a link", { { "first.mpj", "take1.mpj" }, { "second.mpj", "first.mpj" } }, "second.mpj" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Resetting to "old" makes each case prove that its own save reached the real file.
        ASSERT_TRUE (target.replaceWithText ("old"));

        for (const auto& [name, pointsTo] : c.links)
        {
            const auto link = scratch.file (name);
            // Clears whatever sits at the link's name before the link is made.
            link.deleteFile();

            if (pointsTo == nullptr)
                ASSERT_TRUE (target.createSymbolicLink (link, true));
            else
                ASSERT_EQ (::symlink (pointsTo, link.getFullPathName().toRawUTF8()), 0);
        }

        // Saving goes through the link path given in saved, not through take1.mpj itself.
        project->setFileName (scratch.file (c.saved).getFullPathName());
        MPJProjectFormat format;
        ASSERT_TRUE (format.saveProject (*project)) << format.errorMessage;

        for (const auto& link : c.links)
            EXPECT_TRUE (scratch.file (link.first).isSymbolicLink()) << link.first;

        // The new text lands in the real file, and that file stays a regular file rather than
        // becoming a link.
        EXPECT_EQ (target.loadFileAsString(), format.toText (*project));
        EXPECT_FALSE (target.isSymbolicLink());
    }
}

TEST_F (Saving, ReplacedFileKeepsItsPermissions)
{
    for (mode_t mode : { 0600, 0640, 0664 })
    {
        SCOPED_TRACE (mode);
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), mode), 0);

        MPJProjectFormat format;
        ASSERT_TRUE (format.saveProject (*project)) << format.errorMessage;

        struct stat info;
        ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
        // Masking with 07777 drops the file-type bits so that only permission bits are compared
        // with the mode set before the save.
        EXPECT_EQ (info.st_mode & 07777, mode);
    }
}

/** Puts a folder where the target was while the document is written, so
    that the temporary file can't replace it. */
class TargetTurnsIntoAFolder : public MPJProjectFormat
{
protected:
    std::unique_ptr<juce::OutputStream> createOutputStream (const juce::File& file) override
    {
        // Works on the fixed name take1.mpj beside the file being opened, before the base format
        // opens its stream.
        const auto target = file.getParentDirectory().getChildFile ("take1.mpj");
        target.deleteFile();
        // Creating the child file also creates take1.mpj as a folder, so the later replace has a
        // directory in its way.
        target.getChildFile ("inside").create();
        return MPJProjectFormat::createOutputStream (file);
    }
};

TEST_F (Saving, FailedReplaceGivesTheOverwriteMessageAndLeavesNoTemporary)
{
    TargetTurnsIntoAFolder format;
    EXPECT_FALSE (format.saveProject (*project));
    EXPECT_EQ (format.errorMessage, "Can't overwrite the existing file 'take1.mpj'.");
    EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (folderListing(), ""); // files only: the folder take1.mpj is not listed
}

TEST_F (Saving, MissingOrFolderPathFailsWithAMessage)
{
    // Covers an empty file name and the path of the scratch folder itself; both must fail with the
    // write message.
    for (const auto& name : { juce::String(), scratch.folder.getFullPathName() })
    {
        project->setFileName (name);
        MPJProjectFormat format;
        EXPECT_FALSE (format.saveProject (*project));
        EXPECT_TRUE (format.errorMessage.startsWith ("Failed to write the file '")) << format.errorMessage;
    }

    EXPECT_EQ (folderListing(), "take1.mpj");
}

// An import-only format returns false with an empty message and touches no file.
TEST_F (Saving, ImportOnlyFormatsRefuseSilently)
{
    RefusingFormat format;
    EXPECT_FALSE (format.saveProject (*project));
    EXPECT_EQ (format.errorMessage, "");
    EXPECT_EQ (target.loadFileAsString(), "old bytes of an earlier, much longer document that must go or stay");
    EXPECT_EQ (folderListing(), "take1.mpj");
}
} // namespace
