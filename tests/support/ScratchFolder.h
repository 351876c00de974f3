#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

/** Makes a new folder under the system's temporary folder in one atomic step
    (mkdtemp), so parallel test processes never share one. Returns an
    invalid file when it fails. */
inline juce::File makeUniqueTemporaryFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (pattern);
}

/** Makes a new empty file under the system's temporary folder in one atomic
    step (mkstemps), ending in the given suffix. Returns an invalid file when
    it fails. */
inline juce::File makeUniqueTemporaryFile (const juce::String& prefix, const juce::String& suffix = {})
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-XXXXXX" + suffix).getFullPathName().toStdString();
    const int descriptor = ::mkstemps (pattern.data(), (int) suffix.getNumBytesAsUTF8());
    if (descriptor < 0)
        return {};
    ::close (descriptor);
    return juce::File (pattern);
}

/** A fresh temporary folder for one test, removed with everything in it
    afterwards (read-only entries included). */
class ScratchFolder
{
public:
    explicit ScratchFolder (const juce::String& prefix = "atelier-test")
        : folder (makeUniqueTemporaryFolder (prefix))
    {
        jassert (folder.isDirectory());
    }

    ~ScratchFolder()
    {
        if (folder == juce::File())
            return;
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    const juce::File& get() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Every file, hidden ones included. */
    juce::Array<juce::File> files() const { return folder.findChildFiles (juce::File::findFiles, false, "*"); }

    /** Writes exact bytes, no line-end conversion, making the folders on the way. */
    juce::File write (const juce::String& relativePath, const std::string& bytes) const
    {
        const auto target = folder.getChildFile (relativePath);
        target.getParentDirectory().createDirectory();
        target.replaceWithData (bytes.data(), bytes.size());
        return target;
    }

    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};
