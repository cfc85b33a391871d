#include "Networking/Account/PendingLink.h"

#include <QTest>

class TestPendingLink : public QObject {
    Q_OBJECT
private slots:
    void onlyLatestLinkBeforeReadyIsOpenedOnce()
    {
        QList<QUrl> opened;
        PendingLink link([&](const QUrl &url) { opened.append(url); });
        link.deliver(QUrl(QStringLiteral("wendelbrook://open/first")));
        link.deliver(QUrl(QStringLiteral("wendelbrook://open/second")));
        QVERIFY(opened.isEmpty());
        QVERIFY(link.url().has_value());

        link.markReady();
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("wendelbrook://open/second"))});
        QVERIFY(!link.url().has_value());

        link.markReady();
        QCOMPARE(opened.size(), 1);
    }

    void linksAfterReadyOpenAtOnce()
    {
        QList<QUrl> opened;
        PendingLink link([&](const QUrl &url) { opened.append(url); });
        link.markReady();
        QVERIFY(opened.isEmpty());
        link.deliver(QUrl(QStringLiteral("wendelbrook://open")));
        link.deliver(QUrl(QStringLiteral("wendelbrook://open?again")));
        QCOMPARE(opened.size(), 2);
        QVERIFY(!link.url().has_value());
    }
};

QTEST_GUILESS_MAIN(TestPendingLink)
#include "tst_PendingLink.moc"
