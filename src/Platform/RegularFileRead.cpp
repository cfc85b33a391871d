/*
 * Reads a file in one call, taking the refusal last because readAll() can still set it.
 */
#include "Platform/RegularFileRead.h"

#include "Platform/RegularFile.h"

RegularFileRead RegularFileRead::of(const QString &path, qsizetype limit)
{
    RegularFile file(path);
    RegularFileRead read;
    read.missing = file.isMissing();
    read.bytes = file.readAll(limit);
    read.refusal = file.refusalText();
    return read;
}
