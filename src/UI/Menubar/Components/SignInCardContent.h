#pragma once

#include "Networking/Account/SignInState.h"

#include <QString>
#include <QUrl>

// Everything the sign-in card shows for one state of the sign-in flow: which layout,
// every text and every spoken text. Texts of other layouts stay empty.
struct SignInCardContent {
    enum class Layout {
        // Nothing is going on: the card is not shown.
        Hidden,
        // A login request is being created.
        Progress,
        // The code, its copy button and the way to cancel.
        Code,
        SignedIn,
        // A message with "Try again".
        Retry,
    };
    enum class RetryAction { None, RetryConnection, StartAgain };

    Layout layout = Layout::Hidden;
    QString progressText;
    QString codeCaption;
    QString userCode;
    QString codeAccessibleName;
    QString copyText;
    QString copyAccessibleName;
    QString waitingText;
    QString entryText;
    QString cancelText;
    QString signedInText;
    QString retryMessage;
    QString retryText;
    RetryAction retryAction = RetryAction::None;

    // `entryAddress` is where the code can be typed in by hand ("host/link").
    static SignInCardContent make(const SignInState &state, bool isCopied, const QString &entryAddress);

    // The code sign by sign (user-perceived characters), joined with single spaces, so a
    // screen reader does not read it as a word.
    static QString spelledOut(const QString &code);

    // The code-entry page of the service as people type it: host (and a port other than
    // the scheme's), "/link", no scheme.
    static QString entryAddress(const QUrl &service);

    bool operator==(const SignInCardContent &) const = default;
};
