/*
 * Runs the voice-package tool as a child process inside a scratch folder and checks what it leaves
 * behind. One test makes a key pair, packs a voice folder with a description file, and then opens
 * the package with the public key to check its signature, info and entries. The other test checks
 * that a missing key or a missing input folder ends with status 1, a prefixed message and no
 * output file. runTool gives each test the exit status together with the combined stdout and
 * stderr.
 */
#include "ScratchFolder.h"
#include "VoiceLibrary/PackageFile.h"
#include "VoiceLibrary/PackageSigningKey.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {
// status is the tool's exit code, or -1 when popen failed or the process did not exit normally.
struct Run {
    int status;
    juce::String output;
};

// Each argument is wrapped in single quotes so that a path with blanks stays one argument; stderr
// is folded into output so failed assertions can print the tool's messages.
Run runTool(const juce::File& folder, const juce::StringArray& arguments) {
    // The tool resolves relative paths against its working folder; pclose
    // gives the exit status once the process has ended.
    auto command = "cd '" + folder.getFullPathName() + "' && '" + ATELIER_VOICE_PACKAGE_TOOL + "'";
    for (const auto& argument : arguments)
        command << " '" << argument << "'";
    command << " 2>&1";

    Run run{-1, {}};
    auto* pipe = ::popen(command.toRawUTF8(), "r");
    if (pipe == nullptr) return run;

    char buffer[512];
    // fread returns 0 at end of stream or on error, which ends the loop.
    while (const auto got = std::fread(buffer, 1, sizeof(buffer), pipe))
        run.output += juce::String::fromUTF8(buffer, (int)got);

    const auto status = ::pclose(pipe);
    // A process ended by a signal maps to -1, which no test expects, so such a run fails the
    // assertion.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
} // namespace

TEST(VoicePackageTool, MakesAKeyPairAndAPackageThatVerifies) {
    ScratchFolder scratch("atelier-package-tool");
    scratch.write("voice/voice.nofs", "container");
    scratch.write("voice/pictures/profile.png", "png bytes");
    scratch.write("description.txt", "#lang en-us\nA voice.\n");

    ASSERT_EQ(runTool(scratch.get(), {"--new-key", "private.pem", "public.pem"}).status, 0);
    struct stat status {};
    ASSERT_EQ(::stat(scratch.file("private.pem").getFullPathName().toRawUTF8(), &status), 0);
    // The private key must be readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const auto packed =
        runTool(scratch.get(), {"--key", "private.pem", "--kind", "6", "--name", "Aiko",
                                "--version", "4", "--required-version", "3", "--description",
                                "description.txt", "--out", "aiko.mpjk", "voice"});
    ASSERT_EQ(packed.status, 0) << packed.output;

    // The package is opened with the public key from the same run, so a valid signature shows the
    // pair matches.
    PackageFile package(scratch.file("aiko.mpjk"),
                        PackageSigningKey::fromFile(scratch.file("public.pem")));
    EXPECT_TRUE(package.signature.valid);
    EXPECT_EQ(package.signature.kind, 6);
    EXPECT_EQ(package.signature.version, 0x10002);
    EXPECT_TRUE(package.verifyContent());
    EXPECT_EQ(package.readInfo().name, "Aiko");
    EXPECT_EQ(package.readInfo().version, 4);
    EXPECT_EQ(package.readInfo().requiredVersion, 3);
    // Files are stored relative to the packed folder, so "voice/voice.nofs" is looked up as
    // "voice.nofs", while the description file keeps its own name.
    EXPECT_GE(package.getIndexOfEntry("voice.nofs"), 0);
    EXPECT_GE(package.getIndexOfEntry("pictures/profile.png"), 0);
    EXPECT_GE(package.getIndexOfEntry("description.txt"), 0);
}

TEST(VoicePackageTool, MissingInputsFailWithoutOutput) {
    ScratchFolder scratch("atelier-package-tool");
    scratch.write("voice/voice.nofs", "container");
    ASSERT_EQ(runTool(scratch.get(), {"--new-key", "private.pem", "public.pem"}).status, 0);

    const juce::StringArray common{"--kind",    "5", "--name", "Aiko",
                                   "--version", "1", "--out",  "out.mpjk"};
    for (const auto& [key, folder] :
         {std::pair{"missing.pem", "voice"}, std::pair{"private.pem", "missing"}}) {
        auto arguments = common;
        arguments.addArray({"--key", key, folder});
        const auto run = runTool(scratch.get(), arguments);
        EXPECT_EQ(run.status, 1) << key << " " << folder;
        EXPECT_TRUE(run.output.contains("make-voice-package:")) << run.output;
        // No out.mpjk may remain, so the tool must not leave a partial package when an input is
        // missing.
        EXPECT_FALSE(scratch.file("out.mpjk").exists()) << key << " " << folder;
    }
}
