#pragma once

#include <QString>

#include <optional>

// What a negotiation message between two video peers carries.
enum class VideoSignalKind { Answer, Bye, Ice, Offer };

// "answer", "bye", "ice", "offer".
QString videoSignalKindText(VideoSignalKind kind);
// An exact, case-sensitive match of one of the four texts; nothing otherwise.
std::optional<VideoSignalKind> videoSignalKindFromText(const QString &text);
