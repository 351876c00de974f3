#pragma once

#include "Formats/FormatValues.h"

#include <juce_core/juce_core.h>
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

/** One reading of a parsed JSON document over two parsers: the framework's
    variant tree and simdjson's document. Readers are written once against
    this shape and instantiated for both:

        value.isObject(), value.isArray(), value.isVoid()
        for (auto member : value.members())  member.name == identifier, member.value
        value[identifier]                    the member, void when absent
        for (auto element : value.elements()), value.elements().size()
        toInt32 (value), toBlick (value), toDouble (value), toFloat (value),
        toBool (value), toString (value), toVar (value)

    The conversions answer exactly what the framework's parser and the
    FormatValues conversions answer for the same text. */
namespace DocumentValues
{
//==============================================================================
/** A value of the framework's variant tree. */
class VarValue
{
public:
    VarValue() = default;
    explicit VarValue (const juce::var& v)
        : value (&v) {}

    bool isObject() const { return value->getDynamicObject() != nullptr; }
    bool isArray() const { return value->isArray(); }
    bool isVoid() const { return value->isVoid(); }

    class Members;
    Members members() const;

    VarValue operator[] (const juce::Identifier& name) const
    {
        auto* object = value->getDynamicObject();
        auto* member = object != nullptr ? object->getProperties().getVarPointer (name) : nullptr;
        return member != nullptr ? VarValue (*member) : VarValue();
    }

    class Elements
    {
    public:
        struct Iterator
        {
            const juce::var* item;
            VarValue operator*() const { return VarValue (*item); }
            Iterator& operator++()
            {
                ++item;
                return *this;
            }
            bool operator!= (const Iterator& other) const { return item != other.item; }
        };

        explicit Elements (const juce::Array<juce::var>* a)
            : array (a) {}
        Iterator begin() const { return { array != nullptr ? array->begin() : nullptr }; }
        Iterator end() const { return { array != nullptr ? array->end() : nullptr }; }
        size_t size() const { return array != nullptr ? (size_t) array->size() : 0; }

    private:
        const juce::Array<juce::var>* array;
    };

    Elements elements() const { return Elements (value->getArray()); }

    const juce::var& get() const { return *value; }

private:
    static inline const juce::var none;
    const juce::var* value = &none;
};

struct VarMember
{
    const juce::Identifier& name;
    VarValue value;
};

class VarValue::Members
{
public:
    struct Iterator
    {
        const juce::NamedValueSet::NamedValue* item;
        VarMember operator*() const { return { item->name, VarValue (item->value) }; }
        Iterator& operator++()
        {
            ++item;
            return *this;
        }
        bool operator!= (const Iterator& other) const { return item != other.item; }
    };

    explicit Members (const juce::NamedValueSet* s)
        : set (s) {}
    Iterator begin() const { return { set != nullptr ? set->begin() : nullptr }; }
    Iterator end() const { return { set != nullptr ? set->end() : nullptr }; }

private:
    const juce::NamedValueSet* set;
};

inline VarValue::Members VarValue::members() const
{
    auto* object = value->getDynamicObject();
    return Members (object != nullptr ? &object->getProperties() : nullptr);
}

inline juce::var toVar (const VarValue& v) { return v.get(); }
inline juce::int32 toInt32 (const VarValue& v) { return FormatValues::toInt32 (v.get()); }
inline Blick::Time toBlick (const VarValue& v) { return FormatValues::toBlick (v.get()); }
inline double toDouble (const VarValue& v) { return FormatValues::toDouble (v.get()); }
inline float toFloat (const VarValue& v) { return FormatValues::toFloat (v.get()); }
inline bool toBool (const VarValue& v) { return (bool) v.get(); }
inline juce::String toString (const VarValue& v) { return v.get().toString(); }

//==============================================================================
/** Thrown while reading a simdjson document that the framework's parser
    would read differently (a repeated key, say); the caller reads the text
    again through the framework's parser. */
struct Refused
{
};

/** A member name of a simdjson document. */
struct SimdKey
{
    std::string_view text;

    bool operator== (const juce::Identifier& name) const
    {
        const auto* chars = name.getCharPointer().getAddress();
        return std::strncmp (chars, text.data(), text.size()) == 0 && chars[text.size()] == 0;
    }

    bool operator!= (const juce::Identifier& name) const { return ! operator== (name); }
    juce::String toString() const { return juce::String::fromUTF8 (text.data(), (int) text.size()); }
};

/** A value of a simdjson document; absent members are void, as null is. */
class SimdValue
{
public:
    SimdValue() = default;
    explicit SimdValue (simdjson::dom::element e)
        : element (e)
        , present (true) {}

    simdjson::dom::element_type type() const { return element.type(); }
    bool isObject() const { return present && type() == simdjson::dom::element_type::OBJECT; }
    bool isArray() const { return present && type() == simdjson::dom::element_type::ARRAY; }
    bool isVoid() const { return ! present || type() == simdjson::dom::element_type::NULL_VALUE; }

    class Members;
    /** The members in order; refuses an object with a repeated key, which the
        framework keeps once, at its first place with its last value. */
    Members members() const;

    SimdValue operator[] (const juce::Identifier& name) const
    {
        if (! isObject())
            return {};

        const auto object = element.get_object().value_unsafe();
        refuseRepeatedKeys (object);

        for (auto [key, value] : object)
            if (SimdKey { key } == name)
                return SimdValue (value);

        return {};
    }

    class Elements
    {
    public:
        struct Iterator
        {
            simdjson::dom::array::iterator item;
            SimdValue operator*() const { return SimdValue (*item); }
            Iterator& operator++()
            {
                ++item;
                return *this;
            }
            bool operator!= (const Iterator& other) const { return item != other.item; }
        };

        Elements() = default;
        explicit Elements (simdjson::dom::array a)
            : array (a)
            , present (true) {}
        Iterator begin() const { return { present ? array.begin() : simdjson::dom::array::iterator() }; }
        Iterator end() const { return { present ? array.end() : simdjson::dom::array::iterator() }; }

        size_t size() const
        {
            if (! present)
                return 0;

            // The stored count saturates; past it the elements are counted.
            if (const auto n = array.size(); n < 0xffffff)
                return n;

            size_t n = 0;

            for ([[maybe_unused]] auto e : array)
                ++n;

            return n;
        }

    private:
        simdjson::dom::array array;
        bool present = false;
    };

    Elements elements() const
    {
        if (! isArray())
            return {};

        return Elements (element.get_array().value_unsafe());
    }

    bool isPresent() const { return present; }
    const simdjson::dom::element& get() const { return element; }

private:
    static void refuseRepeatedKeys (simdjson::dom::object object)
    {
        constexpr size_t few = 24;
        std::string_view keys[few];
        size_t n = 0;

        for (auto [key, value] : object)
        {
            if (n == few)
            {
                refuseRepeatedKeysSlowly (object);
                return;
            }

            for (size_t i = 0; i < n; ++i)
                if (keys[i] == key)
                    throw Refused();

            keys[n++] = key;
        }
    }

    static void refuseRepeatedKeysSlowly (simdjson::dom::object object)
    {
        std::vector<std::string_view> keys;

        for (auto [key, value] : object)
            keys.push_back (key);

        std::sort (keys.begin(), keys.end());

        if (std::adjacent_find (keys.begin(), keys.end()) != keys.end())
            throw Refused();
    }

    simdjson::dom::element element;
    bool present = false;
};

struct SimdMember
{
    SimdKey name;
    SimdValue value;
};

class SimdValue::Members
{
public:
    struct Iterator
    {
        simdjson::dom::object::iterator item;
        SimdMember operator*() const { return { { item.key() }, SimdValue (item.value()) }; }
        Iterator& operator++()
        {
            ++item;
            return *this;
        }
        bool operator!= (const Iterator& other) const { return item != other.item; }
    };

    Members() = default;
    explicit Members (simdjson::dom::object o)
        : object (o)
        , present (true) {}
    Iterator begin() const { return { present ? object.begin() : simdjson::dom::object::iterator() }; }
    Iterator end() const { return { present ? object.end() : simdjson::dom::object::iterator() }; }

private:
    simdjson::dom::object object;
    bool present = false;
};

/** The members in order; refuses an object with a repeated key, which the
    framework keeps once, at its first place with its last value. */
inline SimdValue::Members SimdValue::members() const
{
    if (! isObject())
        return {};

    const auto object = element.get_object().value_unsafe();
    refuseRepeatedKeys (object);
    return Members (object);
}

/** The framework's variant for a value: numbers of the same type (int when
    the magnitude fits 31 bits, else int64; double with a point or an
    exponent), strings copied once, containers converted in full. */
juce::var toVar (const SimdValue& value);

/** The text of a string value; other values as their variant gives them. */
juce::String toString (const SimdValue& value);

juce::int32 toInt32 (const SimdValue& value);
Blick::Time toBlick (const SimdValue& value);
double toDouble (const SimdValue& value);
float toFloat (const SimdValue& value);
bool toBool (const SimdValue& value);

//==============================================================================
/** Parses text with simdjson and keeps the document for SimdValue. */
class SimdDocument
{
public:
    /** The root, or void when simdjson refuses the text. `text` must be
        followed by simdjson::SIMDJSON_PADDING readable bytes while parsing;
        the document keeps its own copy of every value afterwards. */
    SimdValue parse (const char* text, size_t length);

private:
    simdjson::dom::parser parser;
};
} // namespace DocumentValues
