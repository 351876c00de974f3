#pragma once

#include "VoiceLibrary/DatabaseModel.h"

#include "container/nofs_archive.h"
#include "container/nofs_stream.h"

/** The voice database kind whose voice lives in one "voice.nofs" container. */
class Quido2DatabaseModel : public DatabaseModel
{
public:
    explicit Quido2DatabaseModel (const juce::File& folder);
    ~Quido2DatabaseModel() override;

    juce::String getLanguage() const override { return language; }
    juce::String getPhoneset() const override { return phoneset; }
    juce::StringArray getGroups() const override { return groups; }
    bool hasF0Model() const override;
    std::unique_ptr<tovek::f0model_handle> loadF0Model() const override;
    bool loadMetadata() override;

    /** The stream over "voice.nofs", or null when there is no such file. */
    std::unique_ptr<nofs::filestream> openVoiceFile (bool writable) const;

    /** The container over openVoiceFile, or null. */
    std::unique_ptr<nofs::archive> openArchive (bool writable) const;

    /** Locale-free decimal reading: leading white space and a sign, then
        digits up to the first other character; 0 without digits; saturates
        at the 32-bit range. */
    static juce::int32 parseVersion (const std::string& text);

    /** UTF-8 up to the first zero byte; empty when it is not valid UTF-8. */
    static juce::String entryText (const std::string& bytes);

private:
    juce::String language;
    juce::String phoneset;
    juce::StringArray groups;
};
