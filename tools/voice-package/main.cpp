// make-voice-package: makes signing keys and signed voice packages.
#include "PackageWriter.h"

#include "VoiceLibrary/PackageSignature.h"

#include <cstdio>
#include <sys/stat.h>

namespace {
// Prints the message with the tool's prefix and returns exit status 1, which every error path
// uses, usage included.
int fail(const juce::String& message) {
    std::fprintf(stderr, "make-voice-package: %s\n", message.toRawUTF8());
    return 1;
}

int usage() {
    return fail(
        "usage: make-voice-package --new-key <private.pem> <public.pem>\n"
        "       make-voice-package --key <private.pem> --kind 5|6 --name <voice> --version <n>"
        " [--required-version <n>] [--description <file>] --out <file.mpjk> <folder>");
}

// After trimming spaces, accepts an optional run of leading minus signs followed by digits only.
// "12" gives 12 and "-3" gives −3. An empty string, "1.5" or "5x" leaves value unchanged and
// returns false.
bool parseInt(const juce::String& text, juce::int32& value) {
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || !trimmed.trimCharactersAtStart("-").containsOnly("0123456789"))
        return false;
    value = trimmed.getIntValue();
    return true;
}

int makeKeyPair(const juce::File& privateFile, const juce::File& publicFile) {
    // 2048 bits with the default exponent of 65537.
    auto key = PackageWriter::generateKey(2048);
    if (key == nullptr) return fail("could not generate a key.");

    // The private file is created readable by its owner only, before anything is in it.
    const auto privatePem = PackageWriter::privateKeyToPem(key.get()).toStdString();
    // "wx" creates the file only if it does not exist yet, so an existing key is never
    // overwritten.
    auto* out = std::fopen(privateFile.getFullPathName().toRawUTF8(), "wx");
    if (out == nullptr)
        return fail("cannot create " + privateFile.getFullPathName() + " (it must not exist yet).");
    ::fchmod(fileno(out), 0600);
    const bool written =
        std::fwrite(privatePem.data(), 1, privatePem.size(), out) == privatePem.size();
    // A failed write or close removes the incomplete private key file. The public file is tried
    // only after the private one has been written.
    if (std::fclose(out) != 0 || !written) {
        privateFile.deleteFile();
        return fail("cannot write " + privateFile.getFullPathName());
    }

    if (!publicFile.replaceWithText(PackageWriter::publicKeyToPem(key.get())))
        return fail("cannot write " + publicFile.getFullPathName());

    return 0;
}
} // namespace

int main(int argc, char** argv) {
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // Key generation is recognised only as exactly these three arguments; anything else is parsed
    // as package options.
    if (args.size() == 3 && args[0] == "--new-key")
        return makeKeyPair(cwd.getChildFile(args[1]), cwd.getChildFile(args[2]));

    juce::String keyPath, name, descriptionPath, outPath, folderPath;
    juce::int32 kind = 0, version = 0, requiredVersion = 0;
    bool haveVersion = false;

    for (int i = 0; i < args.size(); ++i) {
        const auto& option = args[i];
        // An option that needs a value but comes last falls through to the final branch and prints
        // the usage text.
        const bool hasValue = i + 1 < args.size();

        if (option == "--key" && hasValue)
            keyPath = args[++i];
        else if (option == "--kind" && hasValue) {
            // Only the two package kinds defined by PackageSignature are accepted.
            if (!parseInt(args[++i], kind) || (kind != PackageSignature::voicePackageKind &&
                                               kind != PackageSignature::voiceUpdateKind))
                return fail("--kind must be 5 or 6.");
        } else if (option == "--name" && hasValue)
            name = args[++i];
        else if (option == "--version" && hasValue) {
            if (!parseInt(args[++i], version)) return fail("--version needs a number.");
            // Tracked separately because 0 is an acceptable version. A missing --required-version
            // stays 0.
            haveVersion = true;
        } else if (option == "--required-version" && hasValue) {
            if (!parseInt(args[++i], requiredVersion))
                return fail("--required-version needs a number.");
        } else if (option == "--description" && hasValue)
            descriptionPath = args[++i];
        else if (option == "--out" && hasValue)
            outPath = args[++i];
        else if (!option.startsWith("--") && folderPath.isEmpty())
            folderPath = option;
        else
            return usage();
    }

    // kind stays 0 only when --kind was never given, since parsing rejects every other value.
    if (keyPath.isEmpty() || kind == 0 || name.isEmpty() || !haveVersion || outPath.isEmpty() ||
        folderPath.isEmpty())
        return usage();

    auto key = PackageWriter::loadPrivateKey(cwd.getChildFile(keyPath));
    if (key == nullptr) return fail("cannot read the private key " + keyPath);

    const auto folder = cwd.getChildFile(folderPath);
    if (!folder.isDirectory()) return fail("no such folder: " + folderPath);

    std::optional<juce::String> description;
    if (descriptionPath.isNotEmpty()) {
        const auto file = cwd.getChildFile(descriptionPath);
        if (!file.existsAsFile()) return fail("no such file: " + descriptionPath);
        description = file.loadFileAsString();
    }

    std::vector<PackageWriter::Entry> entries;
    // Collects every file below the folder, recursively, each named by its path relative to the
    // folder.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true, "*"))
        entries.push_back({file.getRelativePathFrom(folder), file, {}});
    // Sorted by name so that the archive's entry order does not depend on the order the file
    // system lists files in.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });

    PackageInfo info;
    info.name = name;
    info.version = version;
    info.requiredVersion = requiredVersion;

    const auto result =
        PackageWriter::writeVoicePackage(entries, info, kind, PackageSignature::newestFormatVersion,
                                         key.get(), cwd.getChildFile(outPath), description);
    if (result.failed()) return fail(result.getErrorMessage());

    return 0;
}
