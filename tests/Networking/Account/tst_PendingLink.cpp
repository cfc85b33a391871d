/*
 * Checks that links delivered too early are held back, a newer one replacing the older, until
 * markReady() passes the survivor to the callback, and that later links go straight through
 * without being kept.
 */
#include "Networking/Account/PendingLink.h"

#include <QTest>

class TestPendingLink : public QObject {
    Q_OBJECT
private slots:
    void onlyLatestLinkBeforeReadyIsOpenedOnce()
    {
        QStringList opened;
        PendingLink link([&](const QString &text) { opened.append(text); });
        link.deliver(QStringLiteral("wendelbrook://open/first"));
        link.deliver(QStringLiteral("wendelbrook://Open/second"));
        QVERIFY(opened.isEmpty());
        QVERIFY(link.link().has_value());

        link.markReady();
        // Held as written: the router reads scheme and host from the text.
        QCOMPARE(opened, QStringList{QStringLiteral("wendelbrook://Open/second")});
        QVERIFY(!link.link().has_value());

        // The held link was cleared when it was handed over, so a repeated markReady() has nothing
        // to open again.
        link.markReady();
        QCOMPARE(opened.size(), 1);
    }

    void linksAfterReadyOpenAtOnce()
    {
        QStringList opened;
        PendingLink link([&](const QString &text) { opened.append(text); });
        link.markReady();
        QVERIFY(opened.isEmpty());
        link.deliver(QStringLiteral("wendelbrook://open"));
        link.deliver(QStringLiteral("wendelbrook://open?again"));
        QCOMPARE(opened.size(), 2);
        QVERIFY(!link.link().has_value());
    }
};

QTEST_GUILESS_MAIN(TestPendingLink)
#include "tst_PendingLink.moc"
