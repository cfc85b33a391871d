// The camera error's equality, which the session relies on when it tells the cases apart,
// and the engine an application without a media back end runs with.

#include "Video/NoCameraVideoEngine.h"
#include "Video/VideoCameraError.h"
#include "Video/VideoEngineFactory.h"

#include "support/AwaitBlocking.h"

#include <QTest>

// Qt Test stores the values of a data column by their metatype, so the type has to be declared
// here before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(VideoCameraError)

class tst_VideoEngineInterfaces : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with cameraErrorEquality() by the _data suffix and runs that test once
    // for each row; the values of a row must follow the order of the columns.
    void cameraErrorEquality_data()
    {
        QTest::addColumn<VideoCameraError>("a");
        QTest::addColumn<VideoCameraError>("b");
        QTest::addColumn<bool>("equal");

        // The base of the comparisons: sameCapture is a separate object with equal contents, and
        // each of the other three differs from it in exactly one field, so a failing row points at
        // the field that was compared wrongly.
        const AppError capture(QStringLiteral("gst-resource-error-quark"), 3, QStringLiteral("busy"));
        const AppError sameCapture(QStringLiteral("gst-resource-error-quark"), 3, QStringLiteral("busy"));
        const AppError otherCode(QStringLiteral("gst-resource-error-quark"), 4, QStringLiteral("busy"));
        const AppError otherDetail(QStringLiteral("gst-resource-error-quark"), 3, QStringLiteral("gone"));
        const AppError otherDomain(QStringLiteral("gst-core-error-quark"), 3, QStringLiteral("busy"));

        QTest::newRow("start failed, equal errors")
            << VideoCameraError::startFailed(capture) << VideoCameraError::startFailed(sameCapture) << true;
        QTest::newRow("start failed, other code")
            << VideoCameraError::startFailed(capture) << VideoCameraError::startFailed(otherCode) << false;
        QTest::newRow("start failed, other detail")
            << VideoCameraError::startFailed(capture) << VideoCameraError::startFailed(otherDetail) << false;
        QTest::newRow("start failed, other domain")
            << VideoCameraError::startFailed(capture) << VideoCameraError::startFailed(otherDomain) << false;
        // Both sides carry the same error, so only the kind of failure can make them unequal.
        QTest::newRow("negotiation vs start, same error")
            << VideoCameraError::negotiationFailed(capture) << VideoCameraError::startFailed(capture) << false;
        QTest::newRow("negotiation, equal errors")
            << VideoCameraError::negotiationFailed(capture) << VideoCameraError::negotiationFailed(sameCapture) << true;
        QTest::newRow("denied") << VideoCameraError::denied() << VideoCameraError::denied() << true;
        QTest::newRow("failed vs no camera") << VideoCameraError::failed() << VideoCameraError::noCamera() << false;
        QTest::newRow("no camera vs start failed")
            << VideoCameraError::noCamera() << VideoCameraError::startFailed(capture) << false;
    }

    void cameraErrorEquality()
    {
        QFETCH(VideoCameraError, a);
        QFETCH(VideoCameraError, b);
        QFETCH(bool, equal);
        // Compared both ways round, since each row gives its pair in one order only.
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
    }

    void noCameraEngineGrantsAccessButHasNoCameraOrLinks()
    {
        NoCameraVideoEngine engine;
        engine.stopCamera(); // never started: nothing to do
        QVERIFY(engine.cameraTrack());
        // Two calls must hand out the same track, not a new one each time.
        QCOMPARE(engine.cameraTrack().get(), engine.cameraTrack().get());
        QVERIFY(awaitBlocking(engine.requestAccess()));
        // The failure of the start arrives as an exception out of awaitBlocking; QFAIL is reached
        // only if none was thrown.
        try {
            awaitBlocking(engine.startCamera());
            QFAIL("the start succeeded");
        } catch (const VideoCameraError &error) {
            QVERIFY(error == VideoCameraError::noCamera());
        }
        QVERIFY(!engine.makeLink({}, VideoLinkEvents{}));
    }

    void theDefaultFactoryIsReplaceable()
    {
        // The first call returns the factory, the second makes an engine. The factory set is
        // shared state, so this check has to come before setDefaultFactory.
        QVERIFY(dynamic_cast<NoCameraVideoEngine *>(VideoEngines::defaultFactory()().get()));
        auto mine = std::make_shared<NoCameraVideoEngine>();
        // The lambda holds its own reference and returns the same engine at each call, which lets
        // the pointers be compared.
        VideoEngines::setDefaultFactory([mine] { return mine; });
        QCOMPARE(VideoEngines::defaultFactory()().get(), mine.get());
        VideoEngines::setDefaultFactory({});
        // The local mine still keeps its engine alive, so a new engine cannot reuse that address
        // and the comparison is meaningful.
        QVERIFY(VideoEngines::defaultFactory()().get() != mine.get());
    }
};

QTEST_GUILESS_MAIN(tst_VideoEngineInterfaces)
#include "tst_VideoEngineInterfaces.moc"
