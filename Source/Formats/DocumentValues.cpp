/*
 * Converts simdjson values into the framework's variants and, through those, into FormatValues
 * numbers, so both parser paths give the same results. toVar walks arrays and objects recursively.
 * It throws Refused for values the framework would read differently, and the caller then reads the
 * text through the framework's parser. SimdDocument keeps the single parser whose document the
 * returned values point into.
 */
#include "Formats/DocumentValues.h"

namespace DocumentValues
{
namespace
{
using simdjson::dom::element_type;

juce::String stringOf (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

juce::var toVar (const SimdValue& value)
{
    if (! value.isPresent())
        return {};

    const auto& e = value.get();

    switch (e.type())
    {
        case element_type::INT64:
        {
            const auto n = e.get_int64().value_unsafe();

            // The framework's parser keeps an int while the magnitude fits 31 bits.
            if (n > -((juce::int64) 1 << 31) && n < ((juce::int64) 1 << 31))
                return (int) n;

            return (juce::int64) n;
        }

        case element_type::UINT64:
            // Beyond the framework's range; texts holding one are not read here.
            throw Refused();

        case element_type::DOUBLE:
            return e.get_double().value_unsafe();

        case element_type::BOOL:
            return e.get_bool().value_unsafe();

        case element_type::NULL_VALUE:
            return {};

        case element_type::STRING:
            return stringOf (e.get_string().value_unsafe());

        case element_type::ARRAY:
        {
            juce::Array<juce::var> elements;
            const simdjson::dom::array array = e.get_array().value_unsafe();

            for (auto element : array)
                elements.add (toVar (SimdValue (element)));

            return elements;
        }

        case element_type::OBJECT:
        {
            // The variant takes the object before it is filled, so when a nested Refused is thrown
            // the object is released with it.
            auto* object = new juce::DynamicObject();
            juce::var result (object);

            // members() throws Refused on a repeated key, as operator[] does.
            for (auto member : value.members())
                object->setProperty (member.name.toString(), toVar (member.value));

            return result;
        }
    }

    return {};
}

juce::String toString (const SimdValue& value)
{
    // A string is converted directly rather than by way of a variant.
    if (value.isPresent() && value.get().type() == element_type::STRING)
        return stringOf (value.get().get_string().value_unsafe());

    return toVar (value).toString();
}

juce::int32 toInt32 (const SimdValue& value)
{
    // Each numeric conversion goes through toVar, so it meets the same FormatValues rules as the
    // framework's tree.
    return FormatValues::toInt32 (toVar (value));
}

Blick::Time toBlick (const SimdValue& value)
{
    return FormatValues::toBlick (toVar (value));
}

double toDouble (const SimdValue& value)
{
    return FormatValues::toDouble (toVar (value));
}

float toFloat (const SimdValue& value)
{
    return FormatValues::toFloat (toVar (value));
}

bool toBool (const SimdValue& value)
{
    return (bool) toVar (value);
}

SimdValue SimdDocument::parse (const char* text, size_t length)
{
    simdjson::dom::element root;

    // The false argument tells simdjson not to copy the text into a padded buffer, which is why
    // the caller must supply the padding. Any parse error gives a void value.
    if (parser.parse (text, length, false).get (root) != simdjson::SUCCESS)
        return {};

    return SimdValue (root);
}
} // namespace DocumentValues
