// The join reply's relay and discovery servers as the peer connection takes them.

#include "Video/WebRTC/WebRTCIceConfig.h"

#include <QTest>

namespace {

VideoIceServer server(QStringList urls, std::optional<QString> username = std::nullopt,
                      std::optional<QString> credential = std::nullopt)
{
    return VideoIceServer{std::move(urls), std::move(username), std::move(credential)};
}

} // namespace

class WebRTCIceConfigTest : public QObject {
    Q_OBJECT

private slots:
    void stunUri_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("uri"); // empty: unusable

        QTest::newRow("host and port") << "stun:stun.example.net:3478"
                                       << "stun://stun.example.net:3478";
        QTest::newRow("host only") << "stun:stun.example.net"
                                   << "stun://stun.example.net";
        QTest::newRow("already in URI form") << "stun://stun.example.net:19302"
                                             << "stun://stun.example.net:19302";
        QTest::newRow("upper-case scheme") << "STUN:10.0.0.1:3478"
                                           << "stun://10.0.0.1:3478";
        QTest::newRow("IPv6 literal") << "stun:[2001:db8::1]:3478"
                                      << "stun://[2001:db8::1]:3478";
        QTest::newRow("TLS discovery is not supported") << "stuns:stun.example.net:5349"
                                                        << "";
        QTest::newRow("a relay is no discovery server") << "turn:turn.example.net"
                                                        << "";
        QTest::newRow("no host") << "stun:"
                                 << "";
        QTest::newRow("port without host") << "stun::3478"
                                           << "";
        QTest::newRow("user info smuggled into the host") << "stun:evil@host"
                                                          << "";
        QTest::newRow("no scheme") << "stun.example.net"
                                   << "";
    }
    void stunUri()
    {
        QFETCH(QString, url);
        QFETCH(QString, uri);
        QCOMPARE(WebRTCIceConfig::stunUri(url).value_or(QString()), uri);
    }

    void turnUri_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QString>("uri"); // empty: unusable

        QTest::newRow("plain") << "turn:turn.example.net:3478"
                               << "alice"
                               << "secret"
                               << "turn://alice:secret@turn.example.net:3478";
        QTest::newRow("transport kept") << "turn:turn.example.net:3478?transport=udp"
                                        << "u"
                                        << "p"
                                        << "turn://u:p@turn.example.net:3478?transport=udp";
        QTest::newRow("TLS relay over tcp") << "turns:turn.example.net:5349?transport=TCP"
                                            << "u"
                                            << "p"
                                            << "turns://u:p@turn.example.net:5349?transport=tcp";
        QTest::newRow("other query items dropped") << "turn:h?foo=bar&transport=tcp"
                                                   << "u"
                                                   << "p"
                                                   << "turn://u:p@h?transport=tcp";
        QTest::newRow("unknown transport dropped") << "turn:h?transport=sctp"
                                                   << "u"
                                                   << "p"
                                                   << "turn://u:p@h";
        // Time-limited credentials are "expiry:name" with a base64 password: every
        // character that means something in a URI must arrive encoded.
        QTest::newRow("credentials percent-encoded")
            << "turn:h:3478"
            << "1700000000:alice@example.com"
            << "a+b/c=d:e@f?g#h% i"
            << "turn://1700000000%3Aalice%40example.com:a%2Bb%2Fc%3Dd%3Ae%40f%3Fg%23h%25%20i@h:3478";
        QTest::newRow("non-ASCII user name") << "turn:h" << QStringLiteral("zoë") << "p"
                                             << "turn://zo%C3%AB:p@h";
        QTest::newRow("empty credentials still written") << "turn:h"
                                                         << ""
                                                         << ""
                                                         << "turn://:@h";
        QTest::newRow("discovery URL is no relay") << "stun:h"
                                                   << "u"
                                                   << "p"
                                                   << "";
        QTest::newRow("path in the address") << "turn:h/x"
                                             << "u"
                                             << "p"
                                             << "";
        QTest::newRow("fragment in the address") << "turn:h#x"
                                                 << "u"
                                                 << "p"
                                                 << "";
    }
    void turnUri()
    {
        QFETCH(QString, url);
        QFETCH(QString, username);
        QFETCH(QString, credential);
        QFETCH(QString, uri);
        QCOMPARE(WebRTCIceConfig::turnUri(url, username, credential).value_or(QString()), uri);
    }

    void fromServers()
    {
        const WebRTCIceConfig config = WebRTCIceConfig::from({
            server({"turn:relay-a:3478"}), // no credentials: skipped
            server({"stuns:secure:5349", "stun:first:3478"}),
            server({"stun:second:3478", "turn:relay-b:3478?transport=udp", "turns:relay-b:5349"}, QStringLiteral("u"),
                   QStringLiteral("p")),
            server({"turn:relay-c"}, QStringLiteral("u")), // no credential: skipped
        });
        QCOMPARE(config.stunServer, std::optional<QString>(QStringLiteral("stun://first:3478")));
        QCOMPARE(config.turnServers,
                 (QStringList{"turn://u:p@relay-b:3478?transport=udp", "turns://u:p@relay-b:5349"}));
    }

    void noServersGiveAnEmptyConfig() { QCOMPARE(WebRTCIceConfig::from({}), WebRTCIceConfig{}); }
};

QTEST_GUILESS_MAIN(WebRTCIceConfigTest)
#include "tst_WebRTCIceConfig.moc"
