/*
 * Checks that InternetDateTime reads a strict form of date text and writes one fixed form. The
 * parse table pairs each text with the instant it must give, in milliseconds since the epoch, or
 * with a marker for text that must be refused. The last test formats a time that has an offset and
 * parses the result, which ties the two functions together.
 */
#include "Networking/Wire/InternetDateTime.h"

#include <QtTest/QTest>

#include <optional>

class TestInternetDateTime : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        // The marker is itself a valid instant, one millisecond before the epoch, so no row may
        // expect that time as a result. The row before the epoch uses -1000 and stays clear of it.
        QTest::addColumn<qint64>("expectedMillis"); // -1: no date

        const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("whole seconds, Z") << "2024-05-01T10:00:00Z" << base;
        QTest::newRow("zero fraction reads the same instant") << "2024-05-01T10:00:00.000Z" << base;
        QTest::newRow("milliseconds") << "2024-05-01T10:00:00.123Z" << base + 123;
        // The digits are a decimal fraction, not a count of milliseconds: .5 is 500 ms, not 5.
        QTest::newRow("one fractional digit") << "2024-05-01T10:00:00.5Z" << base + 500;
        // Cut, not rounded: .123999 gives 123, though 124 would be nearer.
        QTest::newRow("microseconds are cut to the millisecond") << "2024-05-01T10:00:00.123999Z" << base + 123;
        QTest::newRow("positive offset") << "2024-05-01T12:00:00+02:00" << base;
        // A negative offset is added to reach UTC: 05:30 plus 4:30 is 10:00, and the fraction is
        // kept.
        QTest::newRow("negative offset with fraction") << "2024-05-01T05:30:00.250-04:30" << base + 250;
        // 23:00 plus 11 hours is 10:00 on the next day, which also moves the month from April to
        // May.
        QTest::newRow("offset crosses the date") << "2024-04-30T23:00:00-11:00" << base;
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z"
                                  << QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("before the epoch") << "1969-12-31T23:59:59Z" << qint64(-1000);
        QTest::newRow("end of a year")
            << "1999-12-31T23:59:59.999Z"
            << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();

        // From here on each text must be refused. Most rows change one detail of an accepted text,
        // so a failure points at the rule that gave way.
        QTest::newRow("blank for T") << "2024-05-01 10:00:00Z" << qint64(-1);
        QTest::newRow("lower-case t") << "2024-05-01t10:00:00Z" << qint64(-1);
        QTest::newRow("date only") << "2024-05-01" << qint64(-1);
        QTest::newRow("no zone") << "2024-05-01T10:00:00" << qint64(-1);
        QTest::newRow("offset without colon") << "2024-05-01T10:00:00+0200" << qint64(-1);
        QTest::newRow("offset hours only") << "2024-05-01T10:00:00+02" << qint64(-1);
        QTest::newRow("no seconds") << "2024-05-01T10:00Z" << qint64(-1);
        QTest::newRow("dot without digits") << "2024-05-01T10:00:00.Z" << qint64(-1);
        QTest::newRow("comma fraction") << "2024-05-01T10:00:00,5Z" << qint64(-1);
        QTest::newRow("30 February") << "2023-02-30T10:00:00Z" << qint64(-1);
        QTest::newRow("29 February of a common year") << "2023-02-29T10:00:00Z" << qint64(-1);
        QTest::newRow("month 13") << "2024-13-01T10:00:00Z" << qint64(-1);
        QTest::newRow("hour 24") << "2024-05-01T24:00:00Z" << qint64(-1);
        QTest::newRow("leap second") << "2016-12-31T23:59:60Z" << qint64(-1);
        QTest::newRow("trailing text") << "2024-05-01T10:00:00Zjunk" << qint64(-1);
        QTest::newRow("leading blank") << " 2024-05-01T10:00:00Z" << qint64(-1);
        QTest::newRow("basic form without dashes") << "20240501T100000Z" << qint64(-1);
        QTest::newRow("two-digit year") << "24-05-01T10:00:00Z" << qint64(-1);
        // These characters are digits in Unicode, so a check with QChar::isDigit would let them
        // through; only 0 to 9 may count.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٢٠٢٤-05-01T10:00:00Z") << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("unix seconds as text") << "1714557600" << qint64(-1);
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expectedMillis);

        const std::optional<QDateTime> parsed = InternetDateTime::parse(text);
        if (expectedMillis == -1) {
            // The message may be built even when the check passes, and then parsed is empty; the
            // conditional keeps it from being dereferenced.
            QVERIFY2(!parsed, qPrintable(parsed ? parsed->toString(Qt::ISODateWithMs) : QString()));
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->toMSecsSinceEpoch(), expectedMillis);
        // Checked apart from the instant, because the milliseconds would be equal with any offset.
        QCOMPARE(parsed->timeSpec(), Qt::UTC);
    }

    void formatIsUtcWithMillisecondsAndReadsBack()
    {
        // 7200 seconds is two hours, so 12:00 here is 10:00 in UTC. The 7 ms show that the
        // fraction is padded to three digits.
        const QDateTime local(QDate(2024, 5, 1), QTime(12, 0, 0, 7), Qt::OffsetFromUTC, 7200);
        const QString text = InternetDateTime::format(local);
        QCOMPARE(text, QStringLiteral("2024-05-01T10:00:00.007Z"));
        // QDateTime compares instants, so the UTC result equals the original with its offset.
        QCOMPARE(InternetDateTime::parse(text), std::optional<QDateTime>(local));
    }
};

QTEST_GUILESS_MAIN(TestInternetDateTime)
#include "tst_InternetDateTime.moc"
