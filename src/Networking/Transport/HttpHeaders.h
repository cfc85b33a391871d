#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <optional>

// HTTP header fields in the order they are sent or were received. Names compare
// case-insensitively.
struct HttpHeaders {
    QList<QPair<QByteArray, QByteArray>> fields;

    // The value of the first field of that name.
    std::optional<QByteArray> value(QByteArrayView name) const;
    int count(QByteArrayView name) const;
    void append(QByteArray name, QByteArray value) { fields.append({std::move(name), std::move(value)}); }

    // Whether the text is an HTTP token, as a field name must be.
    static bool isToken(QByteArrayView text);

    bool operator==(const HttpHeaders &) const = default;
};
