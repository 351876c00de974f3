/*
 * Buffers writes to the wrapped stream in a 16,384-byte array and keeps a flag that turns false at
 * the first failed write to that stream and stays false.
 */
#include "Formats/CheckedWriter.h"

#include <cstring>

bool CheckedWriter::write (const void* data, size_t size)
{
    if (used + size > sizeof (buffer))
    {
        writeBuffer();

        // A piece larger than the buffer goes straight through once the buffer has been emptied,
        // so the bytes keep their order.
        if (size > sizeof (buffer))
        {
            ok = destination.write (data, size) && ok;
            return ok;
        }
    }

    std::memcpy (buffer + used, data, size);
    used += size;
    return ok;
}

bool CheckedWriter::writeByte (char byte)
{
    if (used == sizeof (buffer))
        writeBuffer();

    buffer[used++] = byte;
    return ok;
}

void CheckedWriter::flush()
{
    writeBuffer();
    destination.flush();
}

void CheckedWriter::writeBuffer()
{
    if (used > 0)
        ok = destination.write (buffer, used) && ok;

    // The buffer is emptied even when the write failed; the failure lives on in ok.
    used = 0;
}
