// Two users in one shared session, each with the real picture-in-picture panel over a
// video session on a fake engine, talking through a relay that plays the service: both
// panels show the other's video with the own camera inset, and consent for a member in a
// public space is given from the panel.

#include "UI/PiP/PiPPanel.h"
#include "UI/PiP/PiPPresenter.h"
#include "UI/QmlTypes/QmlTypes.h"

#include "support/QuickItems.h"
#include "support/Screenshots.h"
#include "support/VideoRelay.h"

#include <QQuickItem>
#include <QTest>

using namespace VideoRelay;

namespace {

struct PanelSide : Side {
    PanelSide(Relay &relay, const QString &id)
        : Side(relay, id)
        , presenter(session, [] { return std::optional<QString>(); })
    {
    }

    PiPPresenter presenter;

    PiPPanel *panel() const { return static_cast<PiPPanel *>(presenter.panel()); }
    QList<QQuickItem *> shown(const QString &name) const { return QuickItems::shown(panel()->rootItem(), name); }
};

// Both sides linked, and each side's video arrived at the other.
void connectPanels(Relay &relay, PanelSide &a, PanelSide &b)
{
    QVERIFY2(linkUp(relay, a, b), qPrintable(relay.log.join(u'\n')));
    for (PanelSide *side : {&a, &b}) {
        side->engine->openLinks().front()->deliverVideo();
        relay.settle();
    }
    for (PanelSide *side : {&a, &b}) {
        QVERIFY(side->panel());
        QVERIFY(QTest::qWaitForWindowExposed(side->panel()));
        side->panel()->grabWindow();
    }
}

} // namespace

class PiPSessionRelayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Screenshots::useSoftwareRenderer();
        // As the application does at start, before any window loads a view.
        QmlTypes::registerAll();
    }

    void eachPanelShowsTheOtherWithTheOwnInset()
    {
        Relay relay;
        PanelSide a(relay, QStringLiteral("1"));
        PanelSide b(relay, QStringLiteral("2"));
        connectPanels(relay, a, b);
        if (QTest::currentTestFailed())
            return;

        for (const PanelSide *side : {&a, &b}) {
            const QString other = side == &a ? b.id : a.id;
            QVERIFY(side->panel()->isVisible());
            QCOMPARE(side->panel()->size(), QSize(168, 128));
            const QList<QQuickItem *> tiles = side->shown(QStringLiteral("pipTileView"));
            QCOMPARE(tiles.size(), 1);
            QCOMPARE(tiles.first()->property("name").toString(), other);
            QCOMPARE(side->shown(QStringLiteral("pipOwnInset")).size(), 1);
            QCOMPARE(side->shown(QStringLiteral("pipOwnVideo")).size(), 1);
            QVERIFY(side->shown(QStringLiteral("pipConsentCard")).isEmpty());
        }
    }

    void consentForAPublicMemberIsGivenFromThePanel()
    {
        Relay relay;
        PanelSide a(relay, QStringLiteral("1"));
        PanelSide b(relay, QStringLiteral("2"));
        b.session.setPublic(true);
        connectPanels(relay, a, b);
        if (QTest::currentTestFailed())
            return;

        // B sits in a public space: A is asked before its video goes; B is asked nothing.
        QVERIFY(b.shown(QStringLiteral("pipConsentCard")).isEmpty());
        const QList<QQuickItem *> cards = a.shown(QStringLiteral("pipConsentCard"));
        QCOMPARE(cards.size(), 1);
        const auto link = a.engine->openLinks().front();
        QCOMPARE(link->sending(), std::optional<bool>(false));

        QQuickItem *send = QuickItems::find(cards.first(), QStringLiteral("pipConsentSend"));
        QVERIFY(send);
        const QPoint centre = send->mapToScene(QPointF(send->width() / 2, send->height() / 2)).toPoint();
        QTest::mouseClick(a.panel(), Qt::LeftButton, {}, centre);
        relay.settle();
        a.panel()->grabWindow();
        QCOMPARE(link->sending(), std::optional<bool>(true));
        QVERIFY(a.shown(QStringLiteral("pipConsentCard")).isEmpty());
        QCOMPARE(a.panel()->size(), QSize(168, 128));
    }
};

QTEST_MAIN(PiPSessionRelayTest)
#include "tst_PiPSessionRelay.moc"
