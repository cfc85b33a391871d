// "Copied" lasts until two seconds after the last copy, ends at once on stop, and a
// copier gone before its reset leaves nothing behind.

#include "UI/Menubar/Components/SignInCodeCopier.h"
#include "support/VirtualClock.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Follows the copied flag through a copier's life on a virtual clock, with a lambda in place of
// the clipboard. Each copy writes the code and starts the two-second wait anew; stop or
// destruction withdraws the pending reset. The clock's pending count shows whether a reset was
// left behind.
class SignInCodeCopierTest : public QObject {
    Q_OBJECT

private slots:
    void copiedLastsFromTheLastCopy()
    {
        VirtualClock clock;
        QStringList written;
        SignInCodeCopier copier(clock.scheduler(), [&](const QString &code) { written.append(code); });
        QCOMPARE(SignInCodeCopier::accessibilityLabel(), QStringLiteral("Copy sign-in code"));
        QVERIFY(!copier.isCopied());

        copier.copy(QStringLiteral("ABCD-EFGH"));
        QVERIFY(copier.isCopied());
        clock.advance(1500ms);
        copier.copy(QStringLiteral("ABCD-EFGH"));
        // The first copy's reset would fall here.
        clock.advance(1000ms);
        QVERIFY(copier.isCopied());
        // The second copy came at 1.5 s, which moves the end from 2 s to 3.5 s. This step reaches
        // 3.499 s, and the next one the exact end.
        clock.advance(999ms);
        QVERIFY(copier.isCopied());
        clock.advance(1ms);
        QVERIFY(!copier.isCopied());
        QCOMPARE(written, (QStringList{"ABCD-EFGH", "ABCD-EFGH"}));
        QCOMPARE(clock.pendingCount(), std::size_t(0));
    }

    void stopEndsCopiedAtOnce()
    {
        VirtualClock clock;
        SignInCodeCopier copier(clock.scheduler(), [](const QString &) {});
        QSignalSpy changes(&copier, &SignInCodeCopier::isCopiedChanged);
        copier.copy(QStringLiteral("X"));
        copier.stop();
        QVERIFY(!copier.isCopied());
        // One change for the copy and one for the stop. Neither the elapsed time nor a second stop
        // may add another.
        QCOMPARE(changes.size(), 2);
        clock.advance(5s);
        QCOMPARE(changes.size(), 2);
        copier.stop();
        QCOMPARE(changes.size(), 2);
    }

    void aCopierGoneBeforeItsResetLeavesNothing()
    {
        VirtualClock clock;
        auto copier = std::make_unique<SignInCodeCopier>(clock.scheduler(), [](const QString &) {});
        copier->copy(QStringLiteral("X"));
        copier.reset();
        // A reset still queued here would run against a destroyed copier when the clock advances.
        QCOMPARE(clock.pendingCount(), std::size_t(0));
        clock.advance(5s);
    }
};

QTEST_GUILESS_MAIN(SignInCodeCopierTest)
#include "tst_SignInCodeCopier.moc"
