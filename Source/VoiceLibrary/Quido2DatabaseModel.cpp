/*
 * Reads a voice database stored as a single "voice.nofs" archive in its data folder: the metadata
 * entries and an optional f0 model. Each call opens its own archive and keeps nothing open between
 * calls. createDatabaseModel checks the folder and the file, builds the model, and sets its
 * validity from loadMetadata.
 */
#include "VoiceLibrary/Quido2DatabaseModel.h"

#include <limits>

Quido2DatabaseModel::Quido2DatabaseModel (const juce::File& f)
    : DatabaseModel (f)
{
}

Quido2DatabaseModel::~Quido2DatabaseModel() = default;

std::unique_ptr<nofs::filestream> Quido2DatabaseModel::openVoiceFile (bool writable) const
{
    // Null when there is no data folder or no voice.nofs in it.
    if (dataFolder == juce::File())
        return nullptr;

    const auto file = dataFolder.getChildFile ("voice.nofs");
    if (! file.existsAsFile())
        return nullptr;

    return std::make_unique<nofs::filestream> (file.getFullPathName().toStdString(), writable);
}

std::unique_ptr<nofs::archive> Quido2DatabaseModel::openArchive (bool writable) const
{
    auto stream = openVoiceFile (writable);
    if (stream == nullptr)
        return nullptr;

    return std::make_unique<nofs::archive> (std::move (stream), writable);
}

juce::int32 Quido2DatabaseModel::parseVersion (const std::string& text)
{
    size_t i = 0;
    // Works like atoi but saturates: it skips leading space and \t to \r, reads one optional sign,
    // then digits until the first non-digit. "  -3000000000x" gives -2,147,483,648, "2147483648"
    // gives 2,147,483,647, and "" gives 0.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    // Counted past the 32-bit range only as far as needed to saturate.
    juce::int64 value = 0;
    // The limit is one above the 32-bit maximum, so a negative value can reach the minimum
    // exactly.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<juce::int32>::max() + 1;

    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min (limit, value * 10 + (text[i] - '0'));

    if (negative)
        return (juce::int32) std::max (-value, (juce::int64) std::numeric_limits<juce::int32>::min());

    return (juce::int32) std::min (value, (juce::int64) std::numeric_limits<juce::int32>::max());
}

juce::String Quido2DatabaseModel::entryText (const std::string& bytes)
{
    // The text ends at the first zero byte.
    const auto length = bytes.find ('\0');
    const auto size = length == std::string::npos ? bytes.size() : length;

    // Text that is not valid UTF-8 becomes empty, which loadMetadata treats as a missing entry.
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max())))
        return {};

    return juce::String::fromUTF8 (bytes.data(), (int) size);
}

bool Quido2DatabaseModel::loadMetadata()
{
    auto container = openArchive (false);
    if (container == nullptr)
        return false;

    const auto nameText = entryText (container->read (".name"));
    const auto versionBytes = container->read (".version");
    const auto versionText = entryText (versionBytes);

    // Only the name and the version are required; the other fields may be empty.
    if (nameText.isEmpty() || versionText.isEmpty())
        return false;

    name = nameText;
    // Parsing stops at the first non-digit, so "1.5" gives 1.
    version = parseVersion (versionText.toStdString());
    vendor = entryText (container->read (".vendor"));
    language = entryText (container->read (".language"));
    phoneset = entryText (container->read (".phoneset"));

    const auto groupText = entryText (container->read (".groups"));
    if (groupText.isNotEmpty())
    {
        juce::StringArray pieces;
        // Splits on every comma and keeps empty pieces: "a,,singing,b" gives a, "", singing, b.
        int start = 0;
        for (;;)
        {
            const int comma = groupText.indexOfChar (start, ',');
            pieces.add (groupText.substring (start, comma < 0 ? groupText.length() : comma));
            if (comma < 0)
                break;
            start = comma + 1;
        }

        juce::StringArray kept;
        // Only pieces exactly equal to "singing" are dropped.
        for (auto& piece : pieces)
            if (piece != "singing")
                kept.add (piece);

        // When the entry is missing or empty, `groups` keeps its previous value.
        groups = kept;
    }

    return true;
}

bool Quido2DatabaseModel::hasF0Model() const
{
    auto container = openArchive (false);
    return container != nullptr && container->contains ("f0model");
}

std::unique_ptr<tovek::f0model_handle> Quido2DatabaseModel::loadF0Model() const
{
    auto container = openArchive (false);
    if (container == nullptr)
        return nullptr;

    const auto bytes = container->read ("f0model");
    // Empty data, or data too large for a 32-bit size, gives no model.
    if (bytes.empty() || bytes.size() > (size_t) std::numeric_limits<juce::int32>::max())
        return nullptr;

    return tovek::f0model_handle::load (bytes.data(), (juce::int32) bytes.size());
}

std::shared_ptr<DatabaseModel> createDatabaseModel (const juce::File& folder)
{
    if (! folder.isDirectory())
        return nullptr;

    const auto dataFolder = DatabaseModel::resolveDataFolder (folder);
    if (dataFolder == juce::File() || ! dataFolder.getChildFile ("voice.nofs").existsAsFile())
        return nullptr;

    auto model = std::make_shared<Quido2DatabaseModel> (folder);
    // Sets the `valid` member of the DatabaseModel base. The model is returned even when its
    // metadata failed to load, with `valid` false.
    static_cast<DatabaseModel&> (*model).valid = model->loadMetadata();
    return model;
}
