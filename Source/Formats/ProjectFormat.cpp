#include "Formats/ProjectFormat.h"

#include "Model/Project.h"

#include <sys/stat.h>

juce::String fillMessageTemplate (const juce::String& messageTemplate, std::initializer_list<juce::String> values)
{
    const auto translated = juce::translate (messageTemplate);
    juce::String result;
    int from = 0;

    for (const auto& value : values)
    {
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

static bool hasNoWritePermission (const juce::File& file)
{
    // The mode bits, not access(): root may write anything, yet a file the
    // user marked read-only must not be replaced behind their back.
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool ProjectFormat::saveProject (const Project& project)
{
    auto file = project.getFileName().isEmpty() ? juce::File() : juce::File (project.getFileName());

    // Follow a chain of links to the real file, so that every link survives;
    // the limit stops a loop of links, which the write then fails on.
    for (int hops = 0; hops < 40 && file != juce::File() && file.isSymbolicLink(); ++hops)
        file = file.getLinkedTarget();

    if (file.existsAsFile() && hasNoWritePermission (file))
    {
        setError ("Can't overwrite the existing file '_'.", { file.getFileName() });
        return false;
    }

    return save (project, file);
}

bool ImportOnlyProjectFormat::save (const Project&, const juce::File&)
{
    return false;
}
