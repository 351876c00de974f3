/*
 * Holds what the project formats share: error messages built from translated templates, and the
 * application's save. That save resolves the real target file and refuses a read-only one before
 * it hands the write to the format's own save.
 */
#include "Formats/ProjectFormat.h"

#include "Formats/SafeFileReplacement.h"
#include "Model/Project.h"

juce::String fillMessageTemplate (const juce::String& messageTemplate, std::initializer_list<juce::String> values)
{
    const auto translated = juce::translate (messageTemplate);
    juce::String result;
    int from = 0;

    for (const auto& value : values)
    {
        // Placeholders are searched in the translated text, so a translation may move them. Once
        // no "_" is left, the remaining values are dropped. For example, "Failed to open file
        // '_'." with "a.qmr" gives "Failed to open file 'a.qmr'."
        const int at = translated.indexOfChar (from, '_');

        if (at < 0)
            break;

        result << translated.substring (from, at) << value;
        from = at + 1;
    }

    return result + translated.substring (from);
}

void ProjectFormat::setError (const juce::String& messageTemplate, std::initializer_list<juce::String> values)
{
    errorMessage = fillMessageTemplate (messageTemplate, values);
}

bool ProjectFormat::saveProject (const Project& project)
{
    // The real file behind any links, so that every link survives; a loop of
    // links ends at a link, which the write then fails on.
    const auto file = followSymbolicLinks (project.getFileName().isEmpty() ? juce::File()
                                                                           : juce::File (project.getFileName()));

    // A missing file passes this check, and a link loop ends on a link here. In both cases the
    // format's own save reports the failure.
    if (file.existsAsFile() && hasNoWritePermission (file))
    {
        setError ("Can't overwrite the existing file '_'.", { file.getFileName() });
        return false;
    }

    return save (project, file);
}

// No errorMessage is set, so the caller sees only false.
bool ImportOnlyProjectFormat::save (const Project&, const juce::File&)
{
    return false;
}
