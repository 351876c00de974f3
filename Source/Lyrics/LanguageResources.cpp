#include "Lyrics/LanguageResources.h"

#include "Application/Base/ApplicationSettings.h"

#include <clf/language_data.h>

namespace
{
// Asked again on every call while no folder was found.
juce::String& cachedClfDataFolder()
{
    static juce::String folder;
    return folder;
}
} // namespace

void registerLanguageResources()
{
    auto& cached = cachedClfDataFolder();
    if (cached.isEmpty())
        cached = ApplicationSettings::getClfDataFolder().getFullPathName();

    clf::register_language_resources (cached.toStdString());
}

void clearCachedClfDataFolder()
{
    cachedClfDataFolder().clear();
}
