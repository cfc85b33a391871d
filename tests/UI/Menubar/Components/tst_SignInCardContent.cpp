// What the sign-in card shows for each state of the flow, the code spelled out for screen
// readers and the address to type the code in by hand.

#include "UI/Menubar/Components/SignInCardContent.h"

#include <QTest>

using Layout = SignInCardContent::Layout;
using RetryAction = SignInCardContent::RetryAction;

// Checks the functions that turn a sign-in state into the texts and layout of the card, without
// loading any QML. Each table row gives a state, the copied flag and a complete expected content,
// which the helpers retry, code and signedIn build by filling only the fields their layout uses.
// Two smaller tables cover the parts that feed those texts: spelling out a code and shortening the
// service URL to an address. The declaration here lets the content type travel through a QVariant
// as a test column.
Q_DECLARE_METATYPE(SignInCardContent)

namespace {

// The code helper repeats this address inside its entry text, so the two must change together.
const QString kAddress = QStringLiteral("wendelbrook.com/link");

// Fields not set here keep their defaults, so the whole-value comparison also catches a text left
// over from another layout.
SignInCardContent retry(const char *message, RetryAction action)
{
    SignInCardContent content;
    content.layout = Layout::Retry;
    content.retryMessage = QString::fromUtf8(message);
    content.retryText = QStringLiteral("Try again");
    content.retryAction = action;
    return content;
}

// Only the button's visible text depends on the copied flag, so the caller passes it in. Its
// spoken name is the same before and after a copy.
SignInCardContent code(const QString &userCode, const QString &spoken, const QString &copyText)
{
    SignInCardContent content;
    content.layout = Layout::Code;
    content.codeCaption = QStringLiteral("Your sign-in code");
    content.userCode = userCode;
    content.codeAccessibleName = spoken;
    content.copyText = copyText;
    content.copyAccessibleName = QStringLiteral("Copy sign-in code");
    content.waitingText = QStringLiteral("Waiting for you to connect in your browser…");
    content.entryText = QStringLiteral("Or enter the code at wendelbrook.com/link");
    content.cancelText = QStringLiteral("Cancel");
    return content;
}

SignInCardContent signedIn(const char *text)
{
    SignInCardContent content;
    content.layout = Layout::SignedIn;
    content.signedInText = QString::fromUtf8(text);
    return content;
}

} // namespace

class SignInCardContentTest : public QObject {
    Q_OBJECT

private slots:
    void everyState_data()
    {
        QTest::addColumn<SignInState>("state");
        QTest::addColumn<bool>("isCopied");
        QTest::addColumn<SignInCardContent>("expected");

        SignInCardContent progress;
        progress.layout = Layout::Progress;
        progress.progressText = QStringLiteral("Opening your browser…");

        // Idle has to equal a default-constructed content, so a new field needs a default that
        // suits a card showing nothing.
        QTest::newRow("idle") << SignInState::idle() << false << SignInCardContent{};
        QTest::newRow("requesting") << SignInState::requesting() << false << progress;
        QTest::newRow("waiting") << SignInState::waiting(QStringLiteral("ABCD-EFGH")) << false
                                 << code(QStringLiteral("ABCD-EFGH"), QStringLiteral("Sign-in code A B C D - E F G H"),
                                         QStringLiteral("Copy code"));
        // A shorter code shows that the spoken name is worked out from the code itself: "AB-12"
        // becomes "A B - 1 2", with the hyphen kept as a sign of its own.
        QTest::newRow("waiting, copied") << SignInState::waiting(QStringLiteral("AB-12")) << true
                                         << code(QStringLiteral("AB-12"), QStringLiteral("Sign-in code A B - 1 2"),
                                                 QStringLiteral("Copied"));
        QTest::newRow("signed in with e-mail") << SignInState::signedIn(QStringLiteral("ada@example.com")) << false
                                               << signedIn("Signed in as ada@example.com");
        // An empty address counts as none, so the text never ends in "as" with nothing after it.
        QTest::newRow("signed in, empty e-mail") << SignInState::signedIn(QString()) << false << signedIn("Signed in");
        QTest::newRow("signed in, no e-mail") << SignInState::signedIn(std::nullopt) << false << signedIn("Signed in");
        // The account is already signed in, so only the connection is retried. The e-mail is
        // carried by the state but left out of the message. The failures below all start again
        // from a new code.
        QTest::newRow("connect failed") << SignInState::connectFailed(QStringLiteral("ada@example.com")) << false
                                        << retry("Signed in, but offline.", RetryAction::RetryConnection);
        QTest::newRow("expired") << SignInState::expired() << false
                                 << retry("That code has expired.", RetryAction::StartAgain);
        QTest::newRow("failed") << SignInState::failed() << false
                                << retry("Sign-in did not start.", RetryAction::StartAgain);
        QTest::newRow("rate limited") << SignInState::rateLimited() << false
                                      << retry("Too many sign-in attempts. Try again in a few minutes.",
                                               RetryAction::StartAgain);
        QTest::newRow("erase failed") << SignInState::eraseFailed() << false
                                      << retry("Couldn't clear the last account's data. Try signing in again.",
                                               RetryAction::StartAgain);
    }

    void everyState()
    {
        QFETCH(SignInState, state);
        QFETCH(bool, isCopied);
        QFETCH(SignInCardContent, expected);
        const SignInCardContent content = SignInCardContent::make(state, isCopied, kAddress);
        // Fields are compared one at a time first, so that a failure names the one that differs.
        // The last check covers those not listed, such as userCode and waitingText.
        QCOMPARE(content.layout, expected.layout);
        QCOMPARE(content.progressText, expected.progressText);
        QCOMPARE(content.codeAccessibleName, expected.codeAccessibleName);
        QCOMPARE(content.copyText, expected.copyText);
        QCOMPARE(content.signedInText, expected.signedInText);
        QCOMPARE(content.retryMessage, expected.retryMessage);
        QCOMPARE(content.retryAction, expected.retryAction);
        QVERIFY(content == expected);
    }

    void spelledOutSignBySign_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        // Spaces go only between signs, so an empty code stays empty and a single sign gains none.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one sign") << QStringLiteral("Q") << QStringLiteral("Q");
        // An accented letter written as letter plus combining mark is one sign.
        QTest::newRow("combining mark") << QStringLiteral("E\u0301X") << QStringLiteral("E\u0301 X");
        // The digit lies above U+FFFF and takes two UTF-16 units. Splitting by QChar would put a
        // space between its halves; splitting by sign turns three units into four.
        QTest::newRow("outside the basic plane") << QStringLiteral("A\U0001D7D9") << QStringLiteral("A \U0001D7D9");
    }

    void spelledOutSignBySign()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(SignInCardContent::spelledOut(code), expected);
    }

    void entryAddress_data()
    {
        QTest::addColumn<QUrl>("service");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << QUrl(QStringLiteral("https://wendelbrook.com"))
                               << QStringLiteral("wendelbrook.com/link");
        // The service's path is replaced, not extended: "/app/" gives "/link" and not "/app/link".
        QTest::newRow("with a path") << QUrl(QStringLiteral("https://wendelbrook.com/app/"))
                                     << QStringLiteral("wendelbrook.com/link");
        QTest::newRow("local service keeps its port")
            << QUrl(QStringLiteral("http://127.0.0.1:4000")) << QStringLiteral("127.0.0.1:4000/link");
        // The user name and password are dropped, as this address is shown on screen.
        QTest::newRow("no user info") << QUrl(QStringLiteral("https://me:pw@wendelbrook.com"))
                                      << QStringLiteral("wendelbrook.com/link");
    }

    void entryAddress()
    {
        QFETCH(QUrl, service);
        QFETCH(QString, expected);
        QCOMPARE(SignInCardContent::entryAddress(service), expected);
    }
};

// Only values and strings are tested, so no GUI application is needed.
QTEST_GUILESS_MAIN(SignInCardContentTest)
#include "tst_SignInCardContent.moc"
