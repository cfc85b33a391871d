/*
 * Turns wire values into text for QtTest's failure messages, each a qstrdup copy that QtTest
 * frees.
 */
#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Channel/PhoenixMessage.h"

#include <QtTest/QTest>

// QCOMPARE finds these by argument-dependent lookup and prints the values on failure.
inline char *toString(const AnyCodable &value)
{
    return qstrdup(value.debugText().toUtf8().constData());
}

inline char *toString(const PhoenixMessage &message)
{
    const auto reference = [](const std::optional<QString> &text) {
        return text ? QStringLiteral("\"%1\"").arg(*text) : QStringLiteral("null");
    };
    // One arg() call fills all five places, so a "%1" inside a topic or payload stays as it is. A
    // missing reference prints as null without quotes.
    const QString text = QStringLiteral("[%1, %2, \"%3\", \"%4\", %5]")
                             .arg(reference(message.joinRef()), reference(message.ref()), message.topic(),
                                  message.event(), message.payloadValue().debugText());
    return qstrdup(text.toUtf8().constData());
}
