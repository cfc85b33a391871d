/*
 * Checks how a pomo's state, the tray style and a few flags become one presentation value, and
 * which words that value is given for accessibility. The value is nested: a logo, ring or timer
 * sits at the core, and break, shared and update marks wrap it. The tables first test the core
 * alone through unbadged(), then the whole composition through make(), then the spoken text of
 * values built by hand. Comparisons of whole values rely on their equality operator, which has a
 * test of its own at the end.
 */
#include "UI/Menubar/StatusItem/StatusItemPresentation.h"

#include <QTest>

#include <limits>

using P = StatusItemPresentation;
using Pomo = StatusItemPresentation::Pomo;

// Needed for the table columns that hold whole presentations and pomos, so that rows can be
// written with the same factory functions the code offers.
Q_DECLARE_METATYPE(StatusItemPresentation)
Q_DECLARE_METATYPE(StatusItemPresentation::Pomo)

namespace {
// Fixes the activity state to Active so that rows vary just the pomo and the flags. The four bools
// sit side by side and convert silently, so their order must match the call below.
P make(const Pomo &pomo, TrayStyle style, bool update, bool friendFocusing, bool shared, bool onBreak)
{
    return P::make(ActivityState::Active, pomo, style, update, friendFocusing, shared, onBreak);
}
} // namespace

class TestStatusItemPresentation : public QObject {
    Q_OBJECT
private slots:
    // Minutes and seconds are each padded to two digits, and the fraction is dropped: 59.9 gives
    // 00:59. Minutes do not roll over into hours, so 6000 seconds read 100:00. Negative and NaN
    // input both end at 00:00.
    void countdownText_data()
    {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<QString>("text");
        QTest::newRow("default pomo") << 1500.0 << "25:00";
        QTest::newRow("truncated, not rounded") << 59.9 << "00:59";
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("negative") << -3.0 << "00:00";
        QTest::newRow("two-digit minutes") << 5999.0 << "99:59";
        QTest::newRow("minutes unbounded") << 6000.0 << "100:00";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "00:00";
    }
    void countdownText()
    {
        QFETCH(double, remaining);
        QFETCH(QString, text);
        const P p = P::unbadged(Pomo::running(remaining, 1500), TrayStyle::Countdown);
        QCOMPARE(p.kind(), P::Kind::Timer);
        QCOMPARE(p.text(), text);
    }

    // Progress is the part already done, 1 - remaining / total: 60 of 100 left gives 0.4. The
    // result is held within 0 and 1, so -50 left (1.5) becomes 1 and 150 left (-0.5) becomes 0. A
    // total of zero and a NaN must be caught apart, as dividing by or clamping them gives no
    // usable number.
    void ringProgress_data()
    {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("progress");
        QTest::newRow("just started") << 100.0 << 100.0 << 0.0;
        QTest::newRow("done") << 0.0 << 100.0 << 1.0;
        QTest::newRow("partway") << 60.0 << 100.0 << 0.4;
        QTest::newRow("total zero") << 0.0 << 0.0 << 0.0;
        QTest::newRow("overrun clamps to one") << -50.0 << 100.0 << 1.0;
        QTest::newRow("more left than total clamps to zero") << 150.0 << 100.0 << 0.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 100.0 << 0.0;
    }
    void ringProgress()
    {
        QFETCH(double, remaining);
        QFETCH(double, total);
        QFETCH(double, progress);
        const P p = P::unbadged(Pomo::running(remaining, total), TrayStyle::Ring);
        QCOMPARE(p.kind(), P::Kind::Ring);
        // QCOMPARE compares doubles with a relative tolerance, which absorbs the rounding in 1 -
        // 0.6. Against an expected 0 that tolerance is no help, so those rows need an exact zero.
        QCOMPARE(p.progress(), progress);
    }

    // Shows which flags count in which state. Without a running timer, break and shared are
    // dropped; with one, the friend flag is. The update flag applies to both and forms the
    // outermost layer.
    void composition_data()
    {
        QTest::addColumn<Pomo>("pomo");
        QTest::addColumn<int>("flags"); // 1 update, 2 friend, 4 shared, 8 break
        QTest::addColumn<P>("expected");
        QTest::addColumn<QString>("spoken");
        const P timer = P::timer(QStringLiteral("04:59"));
        // 15 is 1 + 2 + 4 + 8, all flags at once.
        QTest::newRow("stopped, every flag")
            << Pomo::stopped() << 15 << P::badged(P::friendFocusing()) << "A friend is focusing, update available";
        QTest::newRow("completed, break and shared ignored on the logo") << Pomo::completed() << 12 << P::logo() << "";
        // 299 seconds are 4 × 60 + 59, hence the 04:59 of the timer above. The nesting order
        // matters for equality: break innermost, then shared, then the badge.
        QTest::newRow("running, every flag") << Pomo::running(299, 300) << 15 << P::badged(P::shared(P::onBreak(timer)))
                                             << "Break, 4 minutes 59 seconds left, shared session, update available";
        QTest::newRow("friend mark only without a timer")
            << Pomo::running(299, 300) << 2 << timer << "4 minutes 59 seconds left";
        QTest::newRow("update on a countdown")
            << Pomo::running(299, 300) << 1 << P::badged(timer) << "4 minutes 59 seconds left, update available";
        QTest::newRow("update alone") << Pomo::stopped() << 1 << P::badged(P::logo()) << "Update available";
    }
    void composition()
    {
        QFETCH(Pomo, pomo);
        QFETCH(int, flags);
        QFETCH(P, expected);
        QFETCH(QString, spoken);
        // Each mask yields zero or the bit's own value, and any non-zero value converts to true.
        const P p = make(pomo, TrayStyle::Countdown, flags & 1, flags & 2, flags & 4, flags & 8);
        QVERIFY(p == expected);
        QCOMPARE(p.accessibilityValue().value_or(QString()), spoken);
    }

    // A break replaces the word Session on a ring, and the shared note is appended after a comma.
    // Countdown text is split into minutes and seconds, a zero part is left out unless both are
    // zero, and one minute is singular.
    void spokenValues_data()
    {
        QTest::addColumn<P>("presentation");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("ring") << P::ring(0.5) << "Session 50 percent done";
        QTest::newRow("break ring") << P::onBreak(P::ring(0.5)) << "Break 50 percent done";
        QTest::newRow("shared ring") << P::shared(P::ring(0.4)) << "Session 40 percent done, shared session";
        QTest::newRow("countdown") << P::timer(QStringLiteral("25:00")) << "25 minutes left";
        QTest::newRow("one minute five") << P::timer(QStringLiteral("01:05")) << "1 minute 5 seconds left";
        QTest::newRow("nothing left") << P::timer(QStringLiteral("00:00")) << "0 seconds left";
        QTest::newRow("not two numbers spoken as written") << P::timer(QStringLiteral("soon")) << "soon";
        // The minutes are the largest signed 64-bit number, so turning them into seconds would
        // overflow; the text is spoken unchanged instead.
        QTest::newRow("huge minutes spoken as written")
            << P::timer(QStringLiteral("9223372036854775807:00")) << "9223372036854775807:00";
        QTest::newRow("break of the logo") << P::onBreak(P::logo()) << "Break";
        QTest::newRow("shared of the logo") << P::shared(P::logo()) << "Shared session";
    }
    void spokenValues()
    {
        QFETCH(P, presentation);
        QFETCH(QString, spoken);
        QCOMPARE(presentation.accessibilityValue().value_or(QString()), spoken);
    }

    // A break wrapper is looked through, so its answer depends on what it holds: true for a timer,
    // false for a ring. A shared or update wrapper makes the answer false even around a timer.
    void countdownKinds()
    {
        const P timer = P::timer(QStringLiteral("01:00"));
        QVERIFY(timer.isCountdown());
        QVERIFY(P::onBreak(timer).isCountdown());
        QVERIFY(!P::shared(timer).isCountdown());
        QVERIFY(!P::badged(timer).isCountdown());
        QVERIFY(!P::onBreak(P::ring(0.2)).isCountdown());
    }

    // Equality has to reach through the wrappers: two badged rings differ when their inner
    // progress does, and the same logo under different wrappers is unequal. For a running pomo the
    // total counts as well as the time left.
    void equalityIsStructural()
    {
        QVERIFY(P::badged(P::ring(0.25)) == P::badged(P::ring(0.25)));
        QVERIFY(!(P::badged(P::ring(0.25)) == P::badged(P::ring(0.5))));
        QVERIFY(!(P::shared(P::logo()) == P::badged(P::logo())));
        QVERIFY(Pomo::running(1, 2) == Pomo::running(1, 2));
        QVERIFY(!(Pomo::running(1, 2) == Pomo::running(1, 3)));
        QVERIFY(!(Pomo::completed() == Pomo::stopped()));
    }
};

// No application object is created, so slots added here must not need an event loop, fonts or a
// display.
QTEST_APPLESS_MAIN(TestStatusItemPresentation)
#include "tst_StatusItemPresentation.moc"
