#pragma once

#include <QByteArray>

// The input of a program that another program talks to through a pipe, read without
// blocking as a socket notifier reports it readable.
namespace PipeInput {

// Appends what `fd` (non-blocking) holds now to `buffer`, in one read where it can. False
// once the other end has closed it, or reading it failed: nothing more will come.
bool readAvailable(int fd, QByteArray &buffer);

} // namespace PipeInput
