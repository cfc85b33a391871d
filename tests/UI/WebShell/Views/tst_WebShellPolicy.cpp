// The web window's navigation rules as tables: which URLs are the web app, its login
// page, and what main-frame navigations, new-window requests, finished loads and renderer
// crashes lead to.

#include "UI/WebShell/Views/WebShellPolicy.h"

#include <QTest>

using Decision = WebShellPolicy::Decision;

namespace {

// Has no path and no explicit port, so the rows below show that an address belongs to the app by
// scheme, host and effective port.
const QUrl kApp(QStringLiteral("https://app.example"));

// Turns a decision into one text for the tables. An external one includes its URL, so the rows
// also check that the address is passed on unchanged.
QString describe(const Decision &decision)
{
    switch (decision.kind) {
    case Decision::Kind::Allow:
        return QStringLiteral("allow");
    case Decision::Kind::Cancel:
        return QStringLiteral("cancel");
    case Decision::Kind::Reauthenticate:
        return QStringLiteral("reauthenticate");
    case Decision::Kind::OpenExternally:
        return QStringLiteral("external ") + decision.url.toString();
    case Decision::Kind::Fail:
        switch (decision.failure) {
        case WebShellFailure::Looped:
            return QStringLiteral("fail looped");
        case WebShellFailure::RateLimited:
            return QStringLiteral("fail rateLimited");
        case WebShellFailure::Unavailable:
            return QStringLiteral("fail unavailable");
        }
    }
    // Reached only with a kind or failure outside the cases above, and equal to no expected text.
    return {};
}

} // namespace

// One table for each question the policy answers. The same address can get different answers: an
// app page is allowed in the main frame, sent to the browser as a new window and reloaded after a
// crash. A change to how the app's origin or login page is recognised therefore shows in several
// tables.
class tst_WebShellPolicy : public QObject {
    Q_OBJECT

private slots:
    // Three outcomes are told apart by address: pages of the app stay, its login page asks for a
    // new sign-in, and the rest goes to the browser or is cancelled, depending on the scheme.
    void mainFrame_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("decision");

        QTest::newRow("about:blank") << "about:blank"
                                     << "allow";
        QTest::newRow("about:srcdoc") << "about:srcdoc"
                                      << "allow";
        QTest::newRow("app page") << "https://app.example/dashboard"
                                  << "allow";
        QTest::newRow("app root") << "https://app.example"
                                  << "allow";
        // QUrl lowers the case of a host when it parses it, so this is the same origin.
        QTest::newRow("host in upper case") << "https://APP.Example/history"
                                            << "allow";
        // QUrl::port() gives 443 here but -1 for the app's own address; the two match only when
        // the scheme's default port is filled in.
        QTest::newRow("explicit default port") << "https://app.example:443/x"
                                               << "allow";
        QTest::newRow("login") << "https://app.example/users/log-in"
                               << "reauthenticate";
        // Any trailing slashes are ignored, so this is still the login page.
        QTest::newRow("login, trailing slashes") << "https://app.example/users/log-in//"
                                                 << "reauthenticate";
        // Only the path decides; the query and the fragment play no part.
        QTest::newRow("login with query") << "https://app.example/users/log-in?next=/x#f"
                                          << "reauthenticate";
        // The path has to match as a whole: a page below the login page is an ordinary app page.
        QTest::newRow("below login") << "https://app.example/users/log-in/help"
                                     << "allow";
        // Unlike the host, the path is compared with its case.
        QTest::newRow("login in other case") << "https://app.example/Users/Log-In"
                                             << "allow";
        // The scheme belongs to the origin, so the app's own host over http counts as another
        // site.
        QTest::newRow("same host over http") << "http://app.example/x"
                                             << "external http://app.example/x";
        QTest::newRow("other port") << "https://app.example:8443/x"
                                    << "external https://app.example:8443/x";
        QTest::newRow("other origin") << "https://elsewhere.example/a"
                                      << "external https://elsewhere.example/a";
        // The origin is checked before the login path, or any site could set off a new sign-in
        // with a page of that name.
        QTest::newRow("other origin's login") << "https://elsewhere.example/users/log-in"
                                              << "external https://elsewhere.example/users/log-in";
        // Besides http and https, mail addresses are the one scheme in this table that is handed
        // to the system.
        QTest::newRow("mailto") << "mailto:help@app.example"
                                << "external mailto:help@app.example";
        // This and the rows below are schemes that are neither shown in the window nor handed to
        // another program.
        QTest::newRow("tel") << "tel:+15551234"
                             << "cancel";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "cancel";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "cancel";
        QTest::newRow("data") << "data:text/html,hi"
                              << "cancel";
    }

    void mainFrame()
    {
        QFETCH(QString, url);
        QFETCH(QString, decision);
        // The policy keeps nothing from row to row: a new one is built for each address.
        QCOMPARE(describe(WebShellPolicy(kApp).decideMainFrame(QUrl(url))), decision);
    }

    void localServiceOnHttp()
    {
        // A local build's service on the loopback address: its own port decides.
        const WebShellPolicy policy(QUrl(QStringLiteral("http://127.0.0.1:4000")));
        // Plain http is accepted here because the app's own address uses it; no scheme is
        // preferred as such.
        QCOMPARE(describe(policy.decideMainFrame(QUrl(QStringLiteral("http://127.0.0.1:4000/dashboard")))),
                 QStringLiteral("allow"));
        QCOMPARE(describe(policy.decideMainFrame(QUrl(QStringLiteral("http://127.0.0.1:4001/dashboard")))),
                 QStringLiteral("external http://127.0.0.1:4001/dashboard"));
        // The same host and port with another scheme is still another origin.
        QCOMPARE(describe(policy.decideMainFrame(QUrl(QStringLiteral("https://127.0.0.1:4000/")))),
                 QStringLiteral("external https://127.0.0.1:4000/"));
    }

    void aFileAppAddressIsNotEveryFile()
    {
        // The build's fallback address, should it ever reach the policy, must not make
        // every local file "the app".
        const WebShellPolicy policy(QUrl::fromLocalFile(QStringLiteral("/")));
        QVERIFY(policy.isApp(QUrl(QStringLiteral("file:///"))));
        QVERIFY(!policy.isApp(QUrl(QStringLiteral("https://app.example/"))));
        // Files have no port and their scheme has no default one, so the answer is empty rather
        // than a made-up number.
        QCOMPARE(WebShellPolicy::port(QUrl(QStringLiteral("file:///x"))), std::nullopt);
    }

    void ports_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("port");
        QTest::newRow("https") << "https://a.example/" << 443;
        QTest::newRow("http") << "http://a.example/" << 80;
        QTest::newRow("explicit") << "http://a.example:8080/" << 8080;
        // The -1 stands for no value: only http and https get a default, although ftp has a
        // well-known port of its own.
        QTest::newRow("other scheme") << "ftp://a.example/" << -1;
    }

    void ports()
    {
        QFETCH(QString, url);
        QFETCH(int, port);
        // -1 can stand for an empty answer because no real port is negative.
        QCOMPARE(WebShellPolicy::port(QUrl(url)).value_or(-1), port);
    }

    // A new window never opens inside the application: each address either goes out to the browser
    // or mail program or is dropped.
    void newWindows_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("decision");
        // Allowed in the main frame, but a page of the app asked for as a new window opens in the
        // browser.
        QTest::newRow("app page goes to the browser") << "https://app.example/people"
                                                      << "external https://app.example/people";
        QTest::newRow("other origin") << "http://elsewhere.example/"
                                      << "external http://elsewhere.example/";
        QTest::newRow("mailto") << "mailto:a@b.example"
                                << "external mailto:a@b.example";
        // An empty text makes an empty QUrl, which has nothing to open.
        QTest::newRow("no URL") << ""
                                << "cancel";
        // The main frame allows this address; as a new window it would only open an empty page
        // elsewhere.
        QTest::newRow("about:blank") << "about:blank"
                                     << "cancel";
        QTest::newRow("file") << "file:///tmp/x"
                              << "cancel";
    }

    void newWindows()
    {
        QFETCH(QString, url);
        QFETCH(QString, decision);
        QCOMPARE(describe(WebShellPolicy(kApp).decideNewWindow(QUrl(url))), decision);
    }

    // Only the answer to the redeem address is judged by its status. Other pages are shown
    // whatever their status, so the app's own error pages stay visible.
    void responses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("decision");
        // The address whose answer tells whether the window's session was opened; it must match
        // the path the policy compares with.
        const QString redeem = QStringLiteral("https://app.example/mac/web-session");
        // The one failing status that leads back to a new sign-in; 429 has a failure of its own,
        // and the other errors tried here count as unavailable.
        QTest::newRow("redeem 401") << redeem << 401 << "reauthenticate";
        QTest::newRow("redeem 429") << redeem << 429 << "fail rateLimited";
        QTest::newRow("redeem 400") << redeem << 400 << "fail unavailable";
        QTest::newRow("redeem 500") << redeem << 500 << "fail unavailable";
        QTest::newRow("redeem 200") << redeem << 200 << "allow";
        // The last status below the errors: failures begin at 400, so 399 passes while the 400 row
        // above fails.
        QTest::newRow("redeem 399") << redeem << 399 << "allow";
        QTest::newRow("other app page 500") << "https://app.example/dashboard" << 500 << "allow";
        // The same 401 that asks for a new sign-in at the redeem address changes nothing on
        // another page.
        QTest::newRow("other app page 401") << "https://app.example/history" << 401 << "allow";
        // The path has to match as a whole, as with the login page.
        QTest::newRow("redeem path below") << "https://app.example/mac/web-session/x" << 500 << "allow";
        // The right path on another origin is not the app's redeem address, so its status is
        // ignored.
        QTest::newRow("other origin's redeem path") << "https://elsewhere.example/mac/web-session" << 401 << "allow";
    }

    void responses()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QString, decision);
        QCOMPARE(describe(WebShellPolicy(kApp).decideResponse(QUrl(url), status)), decision);
    }

    // Reloading is only for ordinary pages of the app. An address on the app's origin is not
    // enough, as the login and redeem rows show.
    void crashRecovery_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("app page") << "https://app.example/dashboard" << true;
        QTest::newRow("no page") << "" << false;
        QTest::newRow("login page") << "https://app.example/users/log-in" << false;
        // This page came from a post, and loading its address again would not bring that page
        // back.
        QTest::newRow("redeem post") << "https://app.example/mac/web-session" << false;
        QTest::newRow("other origin") << "https://elsewhere.example/" << false;
        // The main frame allows about:blank, but it is not a page of the app, so nothing is worth
        // reloading.
        QTest::newRow("about") << "about:blank" << false;
    }

    void crashRecovery()
    {
        QFETCH(QString, url);
        QFETCH(bool, reloads);
        QCOMPARE(WebShellPolicy(kApp).reloadsAfterCrash(QUrl(url)), reloads);
    }
};

// The policy works on URLs alone, so no window or web engine is needed to test it.
QTEST_GUILESS_MAIN(tst_WebShellPolicy)
#include "tst_WebShellPolicy.moc"
