// The cleaner for texts from presence and replies: which scalars go, and that the limit
// counts Unicode scalars rather than UTF-16 units or characters.

#include "Models/ClippedText.h"

#include <QTest>

namespace {

// Takes code points rather than QChar values, so an astral scalar such as 0x1F600 is written as
// one number; fromUcs4 turns it into its surrogate pair.
QString scalars(std::initializer_list<char32_t> codes)
{
    QString out;
    for (char32_t code : codes)
        out += QString::fromUcs4(&code, 1);
    return out;
}

QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// One flag on screen, but two scalars and four UTF-16 units, so it tells the three ways of
// counting apart.
const QString kFlagFrance = scalars({0x1F1EB, 0x1F1F7});
// Three emoji held together by two U+200D joiners: five scalars, of which the cleaner has to keep
// three.
const QString kFamily = scalars({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});

} // namespace

class ClippedTextTest : public QObject {
    Q_OBJECT

private slots:
    void clips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain text stays") << "Write the report" << 200 << "Write the report";
        QTest::newRow("newline and tab go") << "Ann\nBee\tCole" << 100 << "AnnBeeCole";
        // The literal is split because a hex escape takes in the hex digits that follow it: in one
        // piece, \x1bb would be a single escape instead of an escape character and a b.
        QTest::newRow("carriage return, escape, delete") << QString("a\r\x1b"
                                                                    "b\x7f"
                                                                    "c")
                                                         << 100 << "abc";
        QTest::newRow("C1 control goes") << QString("a") + QChar(0x85) + "b" << 100 << "ab";
        QTest::newRow("right-to-left override goes")
            << QString("evil") + QChar(0x202E) + "txt.exe" << 100 << "eviltxt.exe";
        QTest::newRow("zero-width space and BOM go")
            << QString("a") + QChar(0x200B) + "b" + QChar(0xFEFF) << 100 << "ab";
        QTest::newRow("zero-width joiners go, the emoji falls apart")
            << kFamily << 100 << scalars({0x1F468, 0x1F469, 0x1F467});
        // U+E0041 does not fit in one QChar. Its category can be found only from the whole scalar,
        // as its two units are just surrogates.
        QTest::newRow("tag characters (Cf, astral) go") << QString("a") + scalars({0xE0041}) + "b" << 100 << "ab";
        QTest::newRow("250 letters, limit 200") << repeated("x", 250) << 200 << repeated("x", 200);
        // Filtering comes before counting: if the 50 newlines used up half the limit, only 50 of
        // the 120 letters would be left instead of 100.
        QTest::newRow("controls do not count toward the limit")
            << repeated("\n", 50) + repeated("y", 120) << 100 << repeated("y", 100);
        // Each emoji is two UTF-16 units: a unit count would keep only 100 of them.
        QTest::newRow("astral scalars count once")
            << repeated(scalars({0x1F600}), 200) << 200 << repeated(scalars({0x1F600}), 200);
        // 199 letters and the first regional indicator fill the limit of 200, so the second
        // indicator is cut even though the two show as one flag.
        QTest::newRow("cut inside a flag keeps its first scalar")
            << repeated("z", 199) + kFlagFrance << 200 << repeated("z", 199) + scalars({0x1F1EB});
        QTest::newRow("combining mark counts as a scalar")
            << QString("e") + QChar(0x0301) + "f" << 2 << QString("e") + QChar(0x0301);
        // A surrogate without its partner is no Unicode scalar. It is dropped, not replaced by
        // U+FFFD.
        QTest::newRow("lone high surrogate goes") << QString("a") + QChar(0xD83D) + "b" << 100 << "ab";
        QTest::newRow("lone low surrogate goes") << QString("a") + QChar(0xDE00) + "b" << 100 << "ab";
        QTest::newRow("trailing high surrogate goes") << QString("a") + QChar(0xD83D) << 100 << "a";
        QTest::newRow("empty") << "" << 100 << "";
        QTest::newRow("limit 0") << "abc" << 0 << "";
        // A limit below zero acts like zero and gives an empty text.
        QTest::newRow("negative limit") << "abc" << -3 << "";
    }

    void clips()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(clippedText(text, limit), expected);
    }

    // Every name of a lobby passes here as it is read: a text that is already clean and
    // short comes back sharing its storage, no copy per person.
    void cleanTextIsNotCopied_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shared");
        QTest::newRow("plain") << "Ada Lovelace" << true;
        QTest::newRow("not ASCII") << QString::fromUcs4(U"Zo\u00eb \U0001F600") << true;
        QTest::newRow("exactly the limit") << repeated("x", 100) << true;
        QTest::newRow("over the limit") << repeated("x", 101) << false;
        QTest::newRow("with a control") << "Ada\n" << false;
    }

    void cleanTextIsNotCopied()
    {
        QFETCH(QString, text);
        QFETCH(bool, shared);
        // Equal addresses mean that both strings use one buffer. constData does not detach, so the
        // check itself cannot cause a copy.
        QCOMPARE(clippedText(text, 100).constData() == text.constData(), shared);
    }
};

QTEST_GUILESS_MAIN(ClippedTextTest)
#include "tst_ClippedText.moc"
