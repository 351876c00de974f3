/*
 * Writes files by replacement. The content goes to a temporary file in the target's directory, is
 * checked after flushing, and only then is moved over the target. Helpers resolve symbolic links
 * and read permission bits. Callers describe the content, the stream and the failure messages in a
 * FileReplacement.
 */
#include "Formats/SafeFileReplacement.h"

#include "Formats/CheckedWriter.h"

#include <sys/stat.h>

juce::File followSymbolicLinks (const juce::File& file)
{
    auto result = file;

    // Stops at an empty file as well as after 40 hops; a link loop therefore ends on a link.
    for (int hops = 0; hops < 40 && result != juce::File() && result.isSymbolicLink(); ++hops)
        result = result.getLinkedTarget();

    return result;
}

bool hasNoWritePermission (const juce::File& file)
{
    struct stat info;

    // A file that stat can't reach counts as writable, so the later write decides.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::unique_ptr<juce::OutputStream> openFileOutputStream (const juce::File& file)
{
    // 16384 is the size of the write buffer.
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);

    if (! stream->openedOk())
        return {};

    return stream;
}

bool replaceFileSafely (const juce::File& file, const FileReplacement& how, juce::String& errorMessage)
{
    const auto target = how.checkTarget ? followSymbolicLinks (file) : file;

    auto fail = [&] (const std::function<juce::String (const juce::File&)>& message) {
        errorMessage = message (target);
        return false;
    };

    // An empty path or a directory can't be replaced by a file.
    if (target == juce::File() || target.isDirectory())
        return fail (how.writeFailedMessage);

    if (how.checkTarget && target.existsAsFile() && hasNoWritePermission (target))
        return fail (how.cannotOverwriteMessage);

    // The temporary file is deleted by its destructor unless it replaced the
    // target, so a failed write never touches the old file.
    const juce::TemporaryFile temporary (target);

    {
        // The stream lives only inside this block, so it is closed before its file is moved over
        // the target.
        auto stream = how.openStream (temporary.getFile());

        if (stream == nullptr)
            return fail (how.writeFailedMessage);

        CheckedWriter writer (*stream);
        bool written = how.writeContent (writer);
        // Flushing first makes buffered writes reach the file, so their failures show in
        // succeeded() and in the file stream's status.
        writer.flush();
        written = written && writer.succeeded();

        if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get()))
            written = written && fileStream->getStatus().wasOk();

        if (! written)
            return fail (how.writeFailedMessage);
    }

    // The new file keeps the old one's permissions: a file the user kept
    // private must not become readable by everyone through a save.
    if (struct stat info; ::stat (target.getFullPathName().toRawUTF8(), &info) == 0)
        ::chmod (temporary.getFile().getFullPathName().toRawUTF8(), info.st_mode & 07777);

    // If the move fails, the old file stays and the temporary file's destructor deletes the new
    // content.
    if (! temporary.overwriteTargetFileWithTemporary())
        return fail (how.cannotOverwriteMessage);

    return true;
}
