/*
 * Turns the information entry's JSON into a name and two 32-bit versions, and writes them back
 * out. A member that is missing keeps its default, and input that is not an object leaves the
 * whole record at its defaults.
 */
#include "VoiceLibrary/PackageInfo.h"

#include "Formats/GuardedJson.h"

#include <cmath>
#include <limits>

namespace
{
// Saturates rather than overflowing: 3e10 gives 2,147,483,647, -2.7 gives -2, and NaN gives 0.
juce::int32 toInt32 (const juce::var& value)
{
    // The framework's own conversion of a double out of range is undefined.
    if (value.isDouble())
    {
        const double d = value;
        if (std::isnan (d))
            return 0;
        return (juce::int32) std::clamp (std::trunc (d), (double) std::numeric_limits<juce::int32>::min(),
                                         (double) std::numeric_limits<juce::int32>::max());
    }

    if (value.isInt64())
        return (juce::int32) std::clamp<juce::int64> ((juce::int64) value, std::numeric_limits<juce::int32>::min(),
                                                      std::numeric_limits<juce::int32>::max());

    if (value.isString())
        return value.toString().getIntValue();

    return (int) value;
}
} // namespace

PackageInfo::PackageInfo (const juce::String& jsonText)
{
    const auto parsed = GuardedJson::parse (jsonText);
    auto* object = parsed.getDynamicObject();
    // Only a JSON object is accepted.
    if (object == nullptr || parsed.isArray())
        return;

    if (object->hasProperty (nameMember))
        name = object->getProperty (nameMember).toString();
    if (object->hasProperty (versionMember))
        version = toInt32 (object->getProperty (versionMember));
    if (object->hasProperty (requiredVersionMember))
        requiredVersion = toInt32 (object->getProperty (requiredVersionMember));
}

juce::String PackageInfo::toJson() const
{
    // The var takes a reference to the new object and frees it when done.
    auto* object = new juce::DynamicObject();
    object->setProperty (nameMember, name);
    object->setProperty (versionMember, version);
    object->setProperty (requiredVersionMember, requiredVersion);
    return juce::JSON::toString (juce::var (object));
}
