#pragma once

#include <QByteArray>

// The input of a program that another program talks to through a pipe, read without
// blocking as a socket notifier reports it readable.
namespace PipeInput {

// Appends all that `fd` (non-blocking) holds now to `buffer`. False once the other end has
// closed it, or reading it failed: nothing more will come.
bool readAvailable(int fd, QByteArray &buffer);

} // namespace PipeInput
