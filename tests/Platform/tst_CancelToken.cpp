/*
 * Exercises cancellation through tokens whose copies share one state, and through the
 * registrations that tie callbacks to it. Each test builds its own token, so none depends on
 * another's order. Callbacks run inside cancel(), so results are checked straight after it, with
 * no event loop turn.
 */
#include "Platform/CancelToken.h"
#include "Platform/CancelledError.h"

#include <QStringList>
#include <QTest>

class TestCancelToken : public QObject {
    Q_OBJECT

private slots:
    void copiesShareOneStateAndCallbacksRunOnceInOrder()
    {
        CancelToken token;
        const CancelToken copy = token;
        QStringList order;
        // The registration has to stay in a variable: once dropped, its callback is no longer
        // called.
        auto first = token.onCancel([&] { order << "first"; });
        auto second = copy.onCancel([&] { order << "second"; });
        QVERIFY(!copy.isCancelled());

        copy.cancel();
        QVERIFY(token.isCancelled());
        QCOMPARE(order, (QStringList{"first", "second"}));
        // Cancelling again through the other copy must not run the callbacks twice, so the count
        // stays 2.
        token.cancel();
        QCOMPARE(order.size(), 2);
        QVERIFY(token == copy);
        QVERIFY(!(token == CancelToken()));
    }

    void registeringOnACancelledTokenRunsAtOnce()
    {
        CancelToken token;
        token.cancel();
        bool ran = false;
        auto registration = token.onCancel([&] { ran = true; });
        QVERIFY(ran);
    }

    void droppedRegistrationIsNotCalled()
    {
        CancelToken token;
        bool ran = false;
        {
            auto registration = token.onCancel([&] { ran = true; });
        }
        auto kept = token.onCancel([] {});
        kept.reset();
        token.cancel();
        QVERIFY(!ran);
    }

    void callbackMayDropALaterRegistrationAndRegisterNewOnes()
    {
        CancelToken token;
        QStringList order;
        // Declared ahead of the callback that captures them by reference, so they outlive its
        // registration.
        CancelToken::Registration later;
        CancelToken::Registration added;
        auto first = token.onCancel([&] {
            order << "first";
            later.reset();
            // The token is already cancelled here, so this callback runs at once, while "later"
            // was dropped before its turn.
            added = token.onCancel([&] { order << "added"; });
        });
        later = token.onCancel([&] { order << "later"; });
        token.cancel();
        QCOMPARE(order, (QStringList{"first", "added"}));
    }

    void registrationOutlivingItsTokenIsHarmless()
    {
        CancelToken::Registration registration;
        {
            CancelToken token;
            registration = token.onCancel([] {});
        }
        // The token is gone by now; dropping the registration must still work.
        registration.reset();
    }

    void throwIfCancelledThrowsCancelledError()
    {
        CancelToken token;
        // Not cancelled yet, so this returns; a throw here would miss the try below.
        token.throwIfCancelled();
        token.cancel();
        try {
            token.throwIfCancelled();
            QFAIL("no exception");
        } catch (const CancelledError &error) {
            QCOMPARE(error.domain(), QStringLiteral("CancelledError"));
            QCOMPARE(error.code(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestCancelToken)
#include "tst_CancelToken.moc"
