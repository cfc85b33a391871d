#pragma once

#include "Models/SessionState.h"
#include "UI/Menubar/Components/Session/SessionAreaContent.h"

#include <QObject>
#include <QString>

#include <optional>

class MenubarViewModel;

// The session area of the dropdown over its view model: which of its three faces shows
// (idle header, running session, break), the running session's texts, END, and the label
// editor with its own viewing → editing → saving states. The editor's state belongs to
// this object, so a new section starts with it closed and empty.
class YourTimerSectionContent : public SessionAreaContent {
    Q_OBJECT
    // "idle", "focusing" or "break".
    Q_PROPERTY(QString face READ face NOTIFY changed)
    Q_PROPERTY(QString ownershipTitle READ ownershipTitle NOTIFY changed)
    // Empty when the caption has no name of its own to cut.
    Q_PROPERTY(QString ownershipHostName READ ownershipHostName NOTIFY changed)
    Q_PROPERTY(QString objective READ objective NOTIFY changed)
    Q_PROPERTY(QString endSpokenLabel READ endSpokenLabel NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY ticked)
    Q_PROPERTY(double sweepDegrees READ sweepDegrees NOTIFY ticked)
    Q_PROPERTY(QString timerSpokenLabel READ timerSpokenLabel CONSTANT)
    Q_PROPERTY(QString timerSpokenValue READ timerSpokenValue NOTIFY ticked)
    Q_PROPERTY(QString editSpokenLabel READ editSpokenLabel CONSTANT)
    Q_PROPERTY(QString fieldSpokenLabel READ fieldSpokenLabel CONSTANT)
    // Empty while there is none.
    Q_PROPERTY(QString taskLabelError READ taskLabelError NOTIFY changed)
    Q_PROPERTY(bool isEditingLabel READ isEditingLabel NOTIFY editorChanged)
    Q_PROPERTY(bool isSavingLabel READ isSavingLabel NOTIFY editorChanged)
    Q_PROPERTY(QString labelDraft READ labelDraft WRITE setLabelDraft NOTIFY editorChanged)

public:
    explicit YourTimerSectionContent(QObject *parent = nullptr);

    QString face() const;
    QString ownershipTitle() const;
    QString ownershipHostName() const;
    QString objective() const;
    QString endSpokenLabel() const;
    QString timeText() const;
    double sweepDegrees() const;
    QString timerSpokenLabel() const;
    QString timerSpokenValue() const;
    QString editSpokenLabel() const;
    QString fieldSpokenLabel() const;
    QString taskLabelError() const;
    bool isEditingLabel() const { return m_isEditingLabel; }
    bool isSavingLabel() const { return m_isSavingLabel; }
    QString labelDraft() const { return m_labelDraft; }
    void setLabelDraft(const QString &draft);

    // Hosting: stops the own session at once, then the controller's timer. Following:
    // leaves in the background. Otherwise nothing.
    Q_INVOKABLE void end();
    // Opens the editor on the objective exactly as stored and clears the last error.
    Q_INVOKABLE void beginEditingLabel();
    // Closes the editor; nothing is sent and the draft and error stay.
    Q_INVOKABLE void cancelEditingLabel();
    // Sends the draft as it stands; one save at a time. The editor closes when the answer
    // comes, whatever it is: a failure shows as the view model's error.
    Q_INVOKABLE void saveLabel();

    // The objective as shown: trimmed, "Focus session" when that leaves nothing; empty
    // outside a session.
    static QString displayedObjective(const SessionState &state);
    // A follower's host name, trimmed; none when blank or not following.
    static std::optional<QString> ownershipHostName(const SessionState &state);
    static QString sessionOwnershipTitle(const SessionState &state);

signals:
    void editorChanged();

private:
    void setEditor(bool editing, bool saving);

    bool m_isEditingLabel = false;
    bool m_isSavingLabel = false;
    QString m_labelDraft;
};
