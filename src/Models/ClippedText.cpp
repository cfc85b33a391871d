#include "Models/ClippedText.h"

#include <QChar>

QString clippedText(const QString &text, int limit)
{
    QString out;
    if (limit <= 0)
        return out;
    out.reserve(std::min<qsizetype>(text.size(), qsizetype(limit) * 2));
    int kept = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size && kept < limit; ++i) {
        const QChar unit = text.at(i);
        char32_t scalar = unit.unicode();
        qsizetype units = 1;
        if (unit.isHighSurrogate()) {
            if (i + 1 >= size || !text.at(i + 1).isLowSurrogate())
                continue;
            scalar = QChar::surrogateToUcs4(unit, text.at(i + 1));
            units = 2;
        } else if (unit.isLowSurrogate()) {
            continue;
        }
        const QChar::Category category = QChar::category(scalar);
        if (category != QChar::Other_Control && category != QChar::Other_Format) {
            out.append(text.constData() + i, units);
            ++kept;
        }
        i += units - 1;
    }
    return out;
}
