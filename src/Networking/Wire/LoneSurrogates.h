#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// JSON may escape half of a UTF-16 surrogate pair with no other half ("\ud800", or a low
// half first). That is no character, and both JSON readers refuse the whole text for it:
// one such name in a lobby's picture made the picture unreadable for as long as its owner
// stayed. Each lone half is rewritten as the escape of U+FFFD, the replacement character,
// which has the same length, so everything around it reads as sent.
//
// Nothing when the text holds no lone half (the usual case, found with one scan for
// backslashes). `roomAfter` bytes are reserved after the copy for readers that read ahead.
std::optional<QByteArray> withLoneSurrogatesReplaced(QByteArrayView json, qsizetype roomAfter = 0);
