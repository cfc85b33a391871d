#pragma once

#include "Models/SessionState.h"
#include "UI/Menubar/Components/Session/SessionAreaContent.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

class MenubarViewModel;

// What the break screen shows over the dropdown's view model: whose break it is, the
// countdown with its ring and spoken value, the pod members' answers, and what END does.
// Every text is read afresh from the view model whenever it publishes.
class BreakTimerSectionContent : public SessionAreaContent {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString endSpokenLabel READ endSpokenLabel NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY ticked)
    Q_PROPERTY(double sweepDegrees READ sweepDegrees NOTIFY ticked)
    Q_PROPERTY(QString timerSpokenLabel READ timerSpokenLabel CONSTANT)
    Q_PROPERTY(QString timerSpokenValue READ timerSpokenValue NOTIFY ticked)
    // One map per pod member in the order received: name, answer ("ready", "sitOut" or
    // "none"), answerText (what is written) and spokenValue.
    Q_PROPERTY(QVariantList members READ members NOTIFY changed)

public:
    static constexpr auto kTimerLabel = "Break time left";

    explicit BreakTimerSectionContent(QObject *parent = nullptr);

    QString title() const;
    QString endSpokenLabel() const;
    QString timeText() const;
    double sweepDegrees() const;
    QString timerSpokenLabel() const { return QString::fromLatin1(kTimerLabel); }
    QString timerSpokenValue() const;
    QVariantList members() const;

    // A pod break leaves the pod (the service is told in the background); anything else
    // ends the user's own break at once, which does nothing outside one.
    Q_INVOKABLE void end();

    // "Your break" for the own break, "<host>’s break" for a pod break, empty otherwise.
    static QString title(const SessionState &state);
    // What END is called for a screen reader in each state; `podHostId` is the pod the
    // user follows, if any.
    static QString endSpokenLabel(const SessionState &state, const std::optional<QString> &podHostId);

signals:

private:
};
