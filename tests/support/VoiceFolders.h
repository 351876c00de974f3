#pragma once

#include "container/nofs_archive.h"
#include "container/nofs_stream.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>

/** Writes a "voice.nofs" container holding the given named entries into
    `folder` (made when missing), with the project's own container writer.
    Answers whether the container was committed. */
inline bool writeVoiceContainer (const juce::File& folder, const std::map<std::string, std::string>& entries)
{
    if (! folder.createDirectory().wasOk())
        return false;

    const auto path = folder.getChildFile ("voice.nofs").getFullPathName().toStdString();
    nofs::archive container (std::make_unique<nofs::filestream> (path, true), true);

    for (const auto& [name, data] : entries)
        if (! container.write_entry (name, data))
            return false;

    return container.commit();
}

/** A minimal valid voice: ".name" and ".version" 1, plus any further entries. */
inline bool writeVoiceFolder (const juce::File& folder, const std::string& name, std::map<std::string, std::string> more = {})
{
    more.emplace (".name", name);
    more.emplace (".version", "1");
    return writeVoiceContainer (folder, more);
}
