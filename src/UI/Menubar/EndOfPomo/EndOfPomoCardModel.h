#pragma once

#include "UI/Menubar/EndOfPomo/EndOfPomoView.h"

#include <QObject>
#include <QPointer>
#include <QString>

// What the "Session complete" card shows and where its buttons go. The task question
// appears while the prompt has one open; otherwise the dismiss button does. Main thread
// only.
class EndOfPomoCardModel : public QObject {
    Q_OBJECT
    // The TaskOutcomePrompt the task card binds to; null without one.
    Q_PROPERTY(QObject *prompt READ prompt NOTIFY promptChanged)
    Q_PROPERTY(bool showsQuestion READ showsQuestion NOTIFY questionChanged)
    Q_PROPERTY(bool showsDismissButton READ showsDismissButton NOTIFY questionChanged)
    Q_PROPERTY(QString titleText READ titleText CONSTANT)
    Q_PROPERTY(QString dismissText READ dismissText CONSTANT)

public:
    explicit EndOfPomoCardModel(EndOfPomoView view, QObject *parent = nullptr);

    QObject *prompt() const;
    bool showsQuestion() const;
    bool showsDismissButton() const { return !showsQuestion(); }
    static QString titleText() { return QStringLiteral("Session complete"); }
    static QString dismissText() { return QStringLiteral("Dismiss"); }

    Q_INVOKABLE void answer(bool achieved);
    // The dismiss button, Escape and the task card's skip.
    Q_INVOKABLE void dismiss();

signals:
    void promptChanged();
    void questionChanged();

private:
    EndOfPomoView m_view;
};
