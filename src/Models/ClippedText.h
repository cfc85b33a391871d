#pragma once

#include <QString>

// Names, objectives and task labels that arrive from presence or a reply are cleaned once,
// as presence is read (PresenceReading), so the store, the models and every view hold the
// short clean text and never the text as received, which may run to megabytes. Control and
// format characters (general categories Cc and Cf: line breaks, tabs, bidirectional
// overrides such as U+202E, zero-width joiners) could break the layout or disguise the
// text, so they are removed; the rest is cut to `limit` Unicode scalars. Counting scalars,
// not UTF-16 units, keeps a limit meaning the same for every script; the cut may fall
// inside a character of several scalars (a flag, a letter with a combining mark). A lone
// surrogate is no scalar and is dropped (one escaped in a received frame has already
// become U+FFFD as the frame was read, and is kept as that).
//
// A text with nothing to remove or cut is handed back as it is, sharing its storage: a
// lobby's names are nearly all such, and the views clean again what they show.
QString clippedText(const QString &text, int limit);

// The limits in use: person names, and objectives and task labels.
inline constexpr int kClippedNameLimit = 100;
inline constexpr int kClippedLabelLimit = 200;
