#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

class MenubarViewModel;

// The menu screen's rows and its quit question. Quitting asks first while the user is in
// a focus session; the question lives with the screen, so it starts closed each time the
// screen is built. Main thread only.
class MenuScreenContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *viewModel READ viewModelObject WRITE setViewModelObject NOTIFY viewModelChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString doneText READ doneText CONSTANT)
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
    Q_PROPERTY(bool showingQuitConfirmation READ showingQuitConfirmation NOTIFY showingQuitConfirmationChanged)
    Q_PROPERTY(QString quitTitle READ quitTitle CONSTANT)
    Q_PROPERTY(QString quitMessage READ quitMessage CONSTANT)
    Q_PROPERTY(QString quitButtonText READ quitButtonText CONSTANT)
    Q_PROPERTY(QString cancelButtonText READ cancelButtonText CONSTANT)

public:
    enum class Row { AddPeople, History, Settings, Quit };
    Q_ENUM(Row)

    explicit MenuScreenContent(QObject *parent = nullptr);

    QObject *viewModelObject() const;
    void setViewModelObject(QObject *viewModel);

    static QString title() { return QStringLiteral("wendelbrook"); }
    static QString doneText() { return QStringLiteral("Done"); }
    // Each row: title, destructive, and whether a divider runs under it.
    static QVariantList rows();
    bool showingQuitConfirmation() const { return m_showingQuitConfirmation; }
    static QString quitTitle();
    static QString quitMessage();
    static QString quitButtonText() { return QStringLiteral("Quit"); }
    static QString cancelButtonText() { return QStringLiteral("Cancel"); }

    // A web row opens its page and the panel stays; "Settings" and a quit go to the view.
    Q_INVOKABLE void activate(int row);
    Q_INVOKABLE void confirmQuit();
    Q_INVOKABLE void cancelQuit();

signals:
    void viewModelChanged();
    void showingQuitConfirmationChanged();
    void settingsTapped();
    // The application is to end now.
    void quitConfirmed();

private:
    void setShowingQuitConfirmation(bool showing);

    QPointer<MenubarViewModel> m_viewModel;
    bool m_showingQuitConfirmation = false;
};
