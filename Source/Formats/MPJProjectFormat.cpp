/*
 * Holds the one shared key table, and starts each format reading and writing the current schema
 * version.
 */
#include "Formats/MPJProjectFormat.h"

#include "Formats/MPJDocumentKeys.h"

namespace MPJDocument
{
const Keys& keys()
{
    static const Keys instance;
    return instance;
}
} // namespace MPJDocument

MPJProjectFormat::MPJProjectFormat()
{
    fileVersion = MPJSchema::writtenVersion;
    writeVersion = MPJSchema::writtenVersion;
}
