#pragma once

#include "Platform/Scheduler.h"
#include "UI/Menubar/Components/SignInCardContent.h"
#include "UI/Menubar/Components/SignInCodeCopier.h"

#include <QObject>
#include <QPointer>
#include <QString>

class SignInFlow;

// The sign-in card's view of the sign-in flow: which layout shows, its texts and spoken
// texts, and its buttons. The card binds to these and calls the invokables; the state
// itself stays the flow's. Main thread only.
class SignInCardPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY contentChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY contentChanged)
    Q_PROPERTY(bool showsCode READ showsCode NOTIFY contentChanged)
    Q_PROPERTY(bool showsSignedIn READ showsSignedIn NOTIFY contentChanged)
    Q_PROPERTY(bool showsRetry READ showsRetry NOTIFY contentChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY contentChanged)
    Q_PROPERTY(QString codeCaption READ codeCaption NOTIFY contentChanged)
    Q_PROPERTY(QString userCode READ userCode NOTIFY contentChanged)
    Q_PROPERTY(QString codeAccessibleName READ codeAccessibleName NOTIFY contentChanged)
    Q_PROPERTY(QString copyText READ copyText NOTIFY contentChanged)
    Q_PROPERTY(QString copyAccessibleName READ copyAccessibleName NOTIFY contentChanged)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY contentChanged)
    Q_PROPERTY(QString entryText READ entryText NOTIFY contentChanged)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY contentChanged)
    Q_PROPERTY(QString signedInText READ signedInText NOTIFY contentChanged)
    Q_PROPERTY(QString retryMessage READ retryMessage NOTIFY contentChanged)
    Q_PROPERTY(QString retryText READ retryText NOTIFY contentChanged)

public:
    struct Dependencies {
        // The copier's reset timer. Empty: the continuous clock's.
        Scheduler scheduler;
        // Empty: the desktop clipboard.
        SignInCodeCopier::Write write;
        // Where the code can be typed in by hand. Empty: from the flow's service address.
        QString entryAddress;
    };

    explicit SignInCardPresenter(SignInFlow &flow, Dependencies dependencies = {}, QObject *parent = nullptr);
    ~SignInCardPresenter() override;

    const SignInCardContent &content() const { return m_content; }
    SignInCodeCopier &copier() { return *m_copier; }

    bool shown() const { return m_content.layout != SignInCardContent::Layout::Hidden; }
    bool showsProgress() const { return m_content.layout == SignInCardContent::Layout::Progress; }
    bool showsCode() const { return m_content.layout == SignInCardContent::Layout::Code; }
    bool showsSignedIn() const { return m_content.layout == SignInCardContent::Layout::SignedIn; }
    bool showsRetry() const { return m_content.layout == SignInCardContent::Layout::Retry; }
    QString progressText() const { return m_content.progressText; }
    QString codeCaption() const { return m_content.codeCaption; }
    QString userCode() const { return m_content.userCode; }
    QString codeAccessibleName() const { return m_content.codeAccessibleName; }
    QString copyText() const { return m_content.copyText; }
    QString copyAccessibleName() const { return m_content.copyAccessibleName; }
    QString waitingText() const { return m_content.waitingText; }
    QString entryText() const { return m_content.entryText; }
    QString cancelText() const { return m_content.cancelText; }
    QString signedInText() const { return m_content.signedInText; }
    QString retryMessage() const { return m_content.retryMessage; }
    QString retryText() const { return m_content.retryText; }

    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void cancel();
    // "Try again": the connection alone after a failed connection, otherwise a new sign-in.
    // Returns at once; the card follows the flow's state.
    Q_INVOKABLE void retry();
    // The dropdown closed: a code shown next time starts with "Copy code".
    Q_INVOKABLE void panelClosed();

signals:
    void contentChanged();

private:
    void refresh();

    QPointer<SignInFlow> m_flow;
    QString m_entryAddress;
    SignInCodeCopier *m_copier = nullptr;
    SignInCardContent m_content;
};
