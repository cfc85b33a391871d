/*
 * Walks the text once, scalar by scalar, dropping control and format characters and stopping at
 * the limit; a copy is built only from the first removed character on.
 */
#include "Models/ClippedText.h"

#include <QChar>

#include <algorithm>

namespace {

bool isControlOrFormat(char32_t scalar)
{
    if (scalar < 0x80)
        return scalar < 0x20 || scalar == 0x7f;
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

QString clippedText(const QString &text, int limit)
{
    QString out;
    if (limit <= 0)
        return out;
    const QChar *units = text.constData();
    const qsizetype size = text.size();
    // Until the first unit that goes, the clean text is the text itself.
    bool copying = false;
    int kept = 0;
    qsizetype i = 0;
    while (i < size && kept < limit) {
        const QChar unit = units[i];
        char32_t scalar = unit.unicode();
        qsizetype length = 1;
        bool keep = true;
        // A valid pair counts as one scalar and is stepped over whole, so the cut cannot split it.
        if (unit.isHighSurrogate() && i + 1 < size && units[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(unit, units[i + 1]);
            length = 2;
        } else if (unit.isSurrogate()) {
            keep = false;
        }
        keep = keep && !isControlOrFormat(scalar);
        if (keep) {
            if (copying)
                out.append(units + i, length);
            ++kept;
        } else if (!copying) {
            // A scalar takes at most two units, hence the doubled limit, widened first so that it
            // cannot overflow int.
            out.reserve(std::min<qsizetype>(size, qsizetype(limit) * 2));
            out.append(units, i);
            copying = true;
        }
        i += length;
    }
    if (copying)
        return out;
    // Nothing was removed: "abcdef" with limit 3 stops at i = 3 and gives "abc".
    return i == size ? text : text.first(i);
}
