// The application's questions as message boxes: each opens as wide as its title needs in a
// title bar, whatever its own text would make it, and reports the button that answered it.

#include "UI/Menubar/ViewModel/QuitConfirmation.h"
#include "UI/Windows/Question.h"
#include "Updates/UpdateRequired.h"

#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using MakeBox = std::function<std::unique_ptr<QMessageBox>()>;
Q_DECLARE_METATYPE(MakeBox)

namespace {

QAbstractButton *buttonNamed(const QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestQuestion : public QObject {
    Q_OBJECT

private slots:
    void opensWideEnoughForItsTitle_data()
    {
        QTest::addColumn<MakeBox>("make");
        QTest::addColumn<QString>("answer");
        QTest::newRow("quit") << MakeBox(&QuitConfirmation::makeAlert) << "Cancel";
        QTest::newRow("update required") << MakeBox(&UpdateRequired::makeAlert) << "Quit";
        // Wider than the least width of any question, by its title alone.
        QTest::newRow("long title") << MakeBox([] {
            return std::make_unique<QMessageBox>(
                QMessageBox::Warning,
                QStringLiteral("Wendelbrook could not be moved into the folder of your applications"),
                QStringLiteral("Moving failed."), QMessageBox::Ok);
        }) << "OK";
    }

    void opensWideEnoughForItsTitle()
    {
        QFETCH(MakeBox, make);
        QFETCH(QString, answer);
        const std::unique_ptr<QMessageBox> box = make();
        const int least = Question::leastWidth(box->windowTitle(), QApplication::font());
        QVERIFY(least >= Question::kLeastWidth);

        bool shown = false;
        int width = 0;
        QAbstractButton *pressed = buttonNamed(*box, answer);
        QVERIFY(pressed);
        QTimer::singleShot(0, box.get(), [&] {
            shown = waitUntil([&] { return box->isVisible(); });
            width = box->width();
            pressed->click();
        });
        Question::ask(*box);

        QVERIFY(shown);
        QVERIFY2(width >= least, qPrintable(QStringLiteral("%1 px wide, %2 needed").arg(width).arg(least)));
        QCOMPARE(box->clickedButton(), pressed);
        QVERIFY(!box->isVisible());
    }
};

QTEST_MAIN(TestQuestion)
#include "tst_Question.moc"
