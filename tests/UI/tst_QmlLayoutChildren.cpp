// Every view the application serves, read as text: no Repeater puts its delegates straight
// into a Qt Quick layout. Qt 6.4's layouts lay out again, at any change of their own size,
// the children they measured at their last polish, and a window that is not shown polishes
// nothing; delegates a repeater freed meanwhile are then used after they are gone (the
// dropdown crashed so when the user's break ran out behind it). A list in a layout stands
// in a ModelRows, whose column forgets a row the moment it goes.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

namespace {

// The text with comments and string literals blanked (line breaks kept), so that their
// braces and words do not count.
QString codeOf(const QString &text)
{
    QString code = text;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        const QChar next = i + 1 < code.size() ? code[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            while (i < code.size() && code[i] != u'\n')
                code[i++] = u' ';
        } else if (c == u'/' && next == u'*') {
            for (; i < code.size() && !(code[i] == u'*' && i + 1 < code.size() && code[i + 1] == u'/'); ++i) {
                if (code[i] != u'\n')
                    code[i] = u' ';
            }
            if (i + 1 < code.size())
                code[i] = code[i + 1] = u' ';
            ++i;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            code[i] = u' ';
            for (++i; i < code.size() && code[i] != c; ++i) {
                if (code[i] == u'\\' && i + 1 < code.size())
                    code[i++] = u' ';
                if (code[i] != u'\n')
                    code[i] = u' ';
            }
            if (i < code.size())
                code[i] = u' ';
        }
    }
    return code;
}

// An object declaration's type before an opening brace ("Rectangle {", "delegate: Row {",
// "component Header: RowLayout {"); empty for the braces of scripts and grouped properties.
QString typeBefore(const QString &code, qsizetype brace)
{
    qsizetype end = brace;
    while (end > 0 && code[end - 1].isSpace())
        --end;
    qsizetype start = end;
    while (start > 0 && (code[start - 1].isLetterOrNumber() || code[start - 1] == u'_' || code[start - 1] == u'.'))
        --start;
    const QString name = code.mid(start, end - start);
    const QString last = name.section(u'.', -1);
    return !last.isEmpty() && last[0].isUpper() ? last : QString();
}

struct Declarations {
    // The type each object declaration opens, in order, with its line and its parent's index.
    struct Object {
        QString type;
        int line = 0;
        int parent = -1;
    };
    QList<Object> objects;
    // Inline components: their name and the type they are made of.
    QHash<QString, QString> components;
};

Declarations declarationsOf(const QString &text)
{
    static const QRegularExpression component(QStringLiteral("component\\s+(\\w+)\\s*:\\s*$"));
    const QString code = codeOf(text);
    Declarations found;
    // The object each open brace belongs to; -1 for a brace of a script or grouped property,
    // which is then passed through to the object around it.
    QList<int> open;
    int line = 1;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] == u'\n') {
            ++line;
        } else if (code[i] == u'{') {
            const QString type = typeBefore(code, i);
            if (type.isEmpty()) {
                open.append(open.isEmpty() ? -1 : open.last());
                continue;
            }
            found.objects.append({type, line, open.isEmpty() ? -1 : open.last()});
            open.append(int(found.objects.size() - 1));
            const qsizetype lineStart = code.lastIndexOf(u'\n', i) + 1;
            const QString head = code.mid(lineStart, i - lineStart).trimmed();
            const QRegularExpressionMatch named = component.match(head.left(head.size() - type.size()).trimmed());
            if (named.hasMatch())
                found.components.insert(named.captured(1), type);
        } else if (code[i] == u'}' && !open.isEmpty()) {
            open.removeLast();
        }
    }
    return found;
}

// The repeaters of `text` whose parent is a layout, as "file:line". `rootTypes` gives each
// file-level type (a file name without ".qml") the type its root is made of.
QStringList repeatersInLayouts(const QString &file, const QString &text, const QHash<QString, QString> &rootTypes)
{
    const Declarations found = declarationsOf(text);
    const auto isLayout = [&](QString type) {
        for (int hops = 0; hops < 8; ++hops) {
            if (type.endsWith(QLatin1String("Layout")))
                return true;
            const QString made = found.components.value(type, rootTypes.value(type));
            if (made.isEmpty() || made == type)
                return false;
            type = made;
        }
        return false;
    };
    QStringList offenders;
    for (const Declarations::Object &object : found.objects) {
        if (object.type == QLatin1String("Repeater") && object.parent >= 0
            && isLayout(found.objects[object.parent].type))
            offenders.append(file + u':' + QString::number(object.line));
    }
    return offenders;
}

QString rootTypeOf(const QString &text)
{
    const QList<Declarations::Object> objects = declarationsOf(text).objects;
    return objects.isEmpty() ? QString() : objects.first().type;
}

} // namespace

class QmlLayoutChildrenTest : public QObject {
    Q_OBJECT

private slots:
    void theCheckSeesThroughTheWaysOfWritingIt_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<QStringList>("offenders");

        QTest::newRow("in a layout") << "ColumnLayout {\n  Label {}\n  Repeater { model: 3 }\n}"
                                     << QStringList{"T.qml:3"};
        QTest::newRow("in a column in a layout")
            << "ColumnLayout {\n  Column {\n    Repeater { model: 3 }\n  }\n}" << QStringList{};
        QTest::newRow("in a delegate's layout")
            << "ListView {\n  delegate: RowLayout {\n    Repeater {}\n  }\n}" << QStringList{"T.qml:3"};
        QTest::newRow("in an inline component made of a layout")
            << "Item {\n  component Rows: GridLayout {}\n  Rows {\n    Repeater {}\n  }\n}" << QStringList{"T.qml:4"};
        QTest::newRow("in a view whose root is a layout")
            << "Item {\n  FormRows {\n    Repeater {}\n  }\n}" << QStringList{"T.qml:3"};
        QTest::newRow("script and text braces")
            << "Row {\n  // ColumnLayout {\n  function f() { if (x) { return \"RowLayout {\" } }\n"
               "  Repeater { model: f() }\n}"
            << QStringList{};
    }

    void theCheckSeesThroughTheWaysOfWritingIt()
    {
        QFETCH(QString, qml);
        QFETCH(QStringList, offenders);
        const QHash<QString, QString> roots{{QStringLiteral("FormRows"), QStringLiteral("ColumnLayout")}};
        QCOMPARE(repeatersInLayouts(QStringLiteral("T.qml"), qml, roots), offenders);
    }

    void noRepeaterFillsALayout()
    {
        QHash<QString, QString> files;
        QDirIterator views(QStringLiteral(":/qt/qml/Wendelbrook"), {QStringLiteral("*.qml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (views.hasNext()) {
            QFile file(views.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            files.insert(views.fileName(), QString::fromUtf8(file.readAll()));
        }
        // The views themselves, and the list they are to keep out of layouts.
        QVERIFY(files.contains(QStringLiteral("MenubarDropdownView.qml")));
        QVERIFY(files.value(QStringLiteral("ModelRows.qml")).contains(QLatin1String("Repeater")));

        QHash<QString, QString> rootTypes;
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            rootTypes.insert(file.key().chopped(4), rootTypeOf(file.value()));
        QStringList offenders;
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            offenders += repeatersInLayouts(file.key(), file.value(), rootTypes);
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(u", ")));
    }
};

QTEST_GUILESS_MAIN(QmlLayoutChildrenTest)
#include "tst_QmlLayoutChildren.moc"
