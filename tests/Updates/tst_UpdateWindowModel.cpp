/*
 * Checks what the update window would show in each state, without making the window. Each row
 * names a kind; the test puts it into a state with fixed versions, notes and failure text, and
 * compares the model made from it in texts, progress and buttons. All fields of the state are
 * filled whatever the kind, so a model that shows one of them in the wrong state is caught. The
 * alert for a required update is built apart from this and only read, not shown.
 */
#include "Updates/UpdateRequired.h"
#include "Updates/UpdateWindowModel.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

// Lets Kind be a column type, since addColumn and QFETCH go through Qt's metatype system. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(UpdateWindowState::Kind)

namespace {

// Buttons as "text|on" / "text|off", a "*" marking the default one.
QStringList buttonRows(const UpdateWindowModel &model)
{
    QStringList rows;
    // Keeps the model's order, so comparing the rows also fixes the order of the buttons. An
    // enabled default reads "OK|on*", a disabled plain one "Install Update|off".
    for (const UpdateWindowModel::ButtonRow &row : model.buttons)
        rows.append(row.text + (row.enabled ? "|on" : "|off") + (row.isDefault ? "*" : ""));
    return rows;
}

} // namespace

class TestUpdateWindowModel : public QObject {
    Q_OBJECT
private slots:
    void textsAndButtonsPerState_data()
    {
        QTest::addColumn<UpdateWindowState::Kind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<QStringList>("buttons");
        using Kind = UpdateWindowState::Kind;
        QTest::newRow("hidden") << Kind::Hidden << ""
                                << "" << false << QStringList{};
        QTest::newRow("checking") << Kind::Checking << "Checking for updates\u2026"
                                  << "" << true << QStringList{"Cancel|on"};
        QTest::newRow("up to date") << Kind::UpToDate << "You\u2019re up to date!"
                                    << "Wendelbrook 1.0 is currently the newest version available." << false
                                    << QStringList{"OK|on*"};
        QTest::newRow("check failed") << Kind::CheckFailed << "Update Error"
                                      << "why" << false << QStringList{"OK|on*"};
        QTest::newRow("found")
            << Kind::Found << "A new version of Wendelbrook is available!"
            << "Wendelbrook 1.4 is now available\u2014you have 1.0. Would you like to install it now?" << false
            << QStringList{"Skip This Version|on", "Remind Me Later|on", "Install Update|on*"};
        // The text and the three buttons stay as they were when the version was found, but all are
        // off and none is the default while the installation runs.
        QTest::newRow("installing")
            << Kind::Installing << "Installing Wendelbrook 1.4\u2026"
            << "Wendelbrook 1.4 is now available\u2014you have 1.0. Would you like to install it now?" << true
            << QStringList{"Skip This Version|off", "Remind Me Later|off", "Install Update|off"};
        QTest::newRow("install failed") << Kind::InstallFailed << "Wendelbrook 1.4 was not installed"
                                        << "why" << false << QStringList{"OK|on*"};
    }
    void textsAndButtonsPerState()
    {
        QFETCH(UpdateWindowState::Kind, kind);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, progress);
        QFETCH(QStringList, buttons);
        UpdateWindowState state;
        state.kind = kind;
        state.currentVersion = QStringLiteral("1.0");
        state.item.version = QStringLiteral("1.4");
        // The markup has to come through unchanged, as the model's notes are compared with this
        // same text.
        state.item.notes = QStringLiteral("<b>Faster</b> sync");
        // Set for every kind, though only the two failure rows expect it as their body.
        state.failure = QStringLiteral("why");
        const UpdateWindowModel model = UpdateWindowModel::from(state);
        QCOMPARE(model.visible, kind != UpdateWindowState::Kind::Hidden);
        QCOMPARE(model.title, title);
        QCOMPARE(model.body, body);
        QCOMPARE(model.showsProgress, progress);
        QCOMPARE(buttonRows(model), buttons);
        // Notes belong to a version on offer, so the other kinds must leave them empty although
        // the state holds some.
        const bool hasNotes = kind == UpdateWindowState::Kind::Found || kind == UpdateWindowState::Kind::Installing;
        QCOMPARE(model.notes, hasNotes ? state.item.notes : QString());
    }

    void updateRequiredAlert()
    {
        // The caller owns the box; it is destroyed when the test ends.
        const std::unique_ptr<QMessageBox> alert = UpdateRequired::makeAlert();
        QCOMPARE(alert->text(), QStringLiteral("Update required"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral(
                     "This version of Wendelbrook is no longer supported. Install the latest version to continue."));
        const QList<QAbstractButton *> buttons = alert->buttons();
        QStringList texts;
        for (QAbstractButton *button : buttons)
            texts.append(button->text());
        QCOMPARE(texts, (QStringList{"Install Update", "Quit"}));
        QCOMPARE(alert->defaultButton()->text(), QStringLiteral("Install Update"));
        // Making the alert must not show it: that step is left to whoever asked for it.
        QVERIFY(!alert->isVisible());
    }
};

// A QMessageBox is a widget and needs a QApplication, which this main sets up.
QTEST_MAIN(TestUpdateWindowModel)
#include "tst_UpdateWindowModel.moc"
