/*
 * Turns one sign-in state into the complete set of texts that the card shows. make() starts from a
 * default content, whose layout is hidden, and each case fills in the fields its own layout needs,
 * so nothing carries over from an earlier state. The functions are static and keep nothing between
 * calls; the result of entryAddress() is meant to be passed on to make() as its last argument.
 */
#include "UI/Menubar/Components/SignInCardContent.h"

#include "UI/Menubar/Components/SignInCodeCopier.h"

#include <QStringList>
#include <QTextBoundaryFinder>

QString SignInCardContent::spelledOut(const QString &code)
{
    QStringList signs;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, code);
    // The code "AB12" has boundaries at 1, 2, 3 and 4, which gives "A B 1 2". An empty code has
    // none and gives an empty string.
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        signs.append(code.mid(start, end - start));
        start = end;
    }
    return signs.join(QLatin1Char(' '));
}

QString SignInCardContent::entryAddress(const QUrl &service)
{
    QString address = service.host();
    const int port = service.port();
    // QUrl::port() gives -1 when the URL names no port; with port 8443 the result is
    // "host:8443/link".
    if (port != -1)
        address += QLatin1Char(':') + QString::number(port);
    return address + QStringLiteral("/link");
}

SignInCardContent SignInCardContent::make(const SignInState &state, bool isCopied, const QString &entryAddress)
{
    SignInCardContent content;
    // Sets all retry fields together, so a case cannot show a message without its button text and
    // action.
    auto retry = [&content](QString message, RetryAction action) {
        content.layout = Layout::Retry;
        content.retryMessage = std::move(message);
        content.retryText = QStringLiteral("Try again");
        content.retryAction = action;
    };
    switch (state.kind()) {
    case SignInState::Kind::Idle:
        break;
    case SignInState::Kind::Requesting:
        content.layout = Layout::Progress;
        content.progressText = QStringLiteral("Opening your browser…");
        break;
    case SignInState::Kind::Waiting:
        content.layout = Layout::Code;
        content.codeCaption = QStringLiteral("Your sign-in code");
        content.userCode = state.userCode();
        content.codeAccessibleName = QStringLiteral("Sign-in code ") + spelledOut(state.userCode());
        content.copyText = isCopied ? QStringLiteral("Copied") : QStringLiteral("Copy code");
        content.copyAccessibleName = SignInCodeCopier::accessibilityLabel();
        content.waitingText = QStringLiteral("Waiting for you to connect in your browser…");
        content.entryText = QStringLiteral("Or enter the code at ") + entryAddress;
        content.cancelText = QStringLiteral("Cancel");
        break;
    case SignInState::Kind::SignedIn: {
        content.layout = Layout::SignedIn;
        const QString email = state.emailText();
        content.signedInText = email.isEmpty() ? QStringLiteral("Signed in") : QStringLiteral("Signed in as ") + email;
        break;
    }
    // Here the sign-in itself is done, so the retry repeats the connection and asks for no new
    // code.
    case SignInState::Kind::ConnectFailed:
        retry(QStringLiteral("Signed in, but offline."), RetryAction::RetryConnection);
        break;
    case SignInState::Kind::Expired:
        retry(QStringLiteral("That code has expired."), RetryAction::StartAgain);
        break;
    case SignInState::Kind::Failed:
        retry(QStringLiteral("Sign-in did not start."), RetryAction::StartAgain);
        break;
    case SignInState::Kind::RateLimited:
        retry(QStringLiteral("Too many sign-in attempts. Try again in a few minutes."), RetryAction::StartAgain);
        break;
    case SignInState::Kind::EraseFailed:
        retry(QStringLiteral("Couldn't clear the last account's data. Try signing in again."), RetryAction::StartAgain);
        break;
    }
    return content;
}
