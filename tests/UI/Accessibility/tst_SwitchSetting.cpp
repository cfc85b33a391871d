// Switches, check boxes and checkable buttons that show a setting: every way a user toggles
// one (the pointer, the keyboard, a screen reader's Toggle and Press) asks the setting once
// for the other value, and the control shows what the setting says, also when it refuses or
// answers later.

#include "support/AccessibleTree.h"
#include "support/QmlScene.h"

#include <QTest>

namespace {

// A setting as the views' content objects offer one: a notifying value and an invokable
// that asks for a change, which it may refuse or make later.
class FakeSetting : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)

public:
    bool refuses = false;
    QList<bool> asked;

    bool value() const { return m_value; }
    void setValue(bool value)
    {
        m_value = value;
        emit valueChanged();
    }
    Q_INVOKABLE void ask(bool on)
    {
        asked << on;
        if (!refuses)
            setValue(on);
    }

signals:
    void valueChanged();

private:
    bool m_value = false;
};

// One of each kind of control the views show a setting with.
struct Kind {
    const char *name;
    const char *type;
    // Besides the setting.
    const char *properties;
};
const Kind kKinds[]{
    {"templateSwitch", "T.Switch", "implicitWidth: 26; implicitHeight: 15"},
    {"switch", "Switch", ""},
    {"checkBox", "CheckBox", ""},
    {"checkableButton", "Button", "checkable: true"},
};

QByteArray sceneOfEveryKind()
{
    QByteArray qml = "import QtQuick\n"
                     "import QtQuick.Controls\n"
                     "import QtQuick.Templates as T\n"
                     "import Wendelbrook.Models\n"
                     "Column {\n"
                     "    id: root\n"
                     "    property QtObject theme\n"
                     "    required property QtObject setting\n"
                     "    spacing: 4\n";
    for (const Kind &kind : kKinds) {
        qml += QByteArray("    ") + kind.type
            + " {\n"
              "        objectName: \""
            + kind.name
            + "\"\n"
              "        text: objectName\n"
              "        Accessible.name: text\n"
              "        "
            + kind.properties
            + "\n"
              "        SwitchSetting.value: root.setting.value\n"
              "        SwitchSetting.onRequested: on => root.setting.ask(on)\n"
              "    }\n";
    }
    return qml + "}\n";
}

QStringList kindNames()
{
    QStringList names;
    for (const Kind &kind : kKinds)
        names << QString::fromLatin1(kind.name);
    return names;
}

struct Controls {
    FakeSetting setting;
    QmlScene scene{QmlScene::Source{sceneOfEveryKind()},
                   {{QStringLiteral("setting"), QVariant::fromValue<QObject *>(&setting)}}};

    // What the control shows, on the screen and to a screen reader.
    static bool shown(QQuickItem *control) { return control->property("checked").toBool(); }
    static bool spoken(QQuickItem *control) { return QAccessible::queryAccessibleInterface(control)->state().checked; }

    void toggle(QQuickItem *control, const QString &way)
    {
        if (way == QLatin1String("click")) {
            scene.click(control);
        } else if (way == QLatin1String("Space")) {
            scene.window.requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(&scene.window));
            control->forceActiveFocus();
            QVERIFY(control->hasActiveFocus());
            QTest::keyClick(&scene.window, Qt::Key_Space);
        } else {
            QVERIFY2(AccessibleTree::act(control, way), qPrintable(way));
        }
    }
};

} // namespace

class tst_SwitchSetting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AccessibleTree::activate(); }

    void everyWayOfTogglingAsksTheSettingOnce_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("refuses");
        const QStringList ways{QStringLiteral("click"), QStringLiteral("Space"),
                               QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()};
        for (const QString &control : kindNames()) {
            for (const QString &way : ways) {
                for (const bool refuses : {false, true}) {
                    QTest::addRow("%s by %s%s", qPrintable(control), qPrintable(way), refuses ? ", refused" : "")
                        << control << way << refuses;
                }
            }
        }
    }
    void everyWayOfTogglingAsksTheSettingOnce()
    {
        QFETCH(QString, control);
        QFETCH(QString, way);
        QFETCH(bool, refuses);
        Controls c;
        QVERIFY2(c.scene.item, qPrintable(c.scene.errors));
        QQuickItem *item = c.scene.find(control);
        QVERIFY(item);
        c.setting.refuses = refuses;

        c.toggle(item, way);
        QCOMPARE(c.setting.asked, QList<bool>{true});
        QCOMPARE(c.setting.value(), !refuses);
        QCOMPARE(Controls::shown(item), !refuses);
        QCOMPARE(Controls::spoken(item), !refuses);
        if (refuses)
            return;
        // And back.
        c.toggle(item, way);
        QCOMPARE(c.setting.asked, (QList<bool>{true, false}));
        QVERIFY(!c.setting.value());
        QVERIFY(!Controls::shown(item));
        QVERIFY(!Controls::spoken(item));
    }

    // A setting that takes its time (a camera that starts, a change the service confirms):
    // the control shows what the setting says at every moment, whoever changed it.
    void showsTheSettingWhateverChangesIt()
    {
        Controls c;
        QVERIFY2(c.scene.item, qPrintable(c.scene.errors));
        c.setting.refuses = true;
        const QStringList names = kindNames();
        for (const QString &name : names)
            QVERIFY2(AccessibleTree::act(c.scene.find(name), QAccessibleActionInterface::toggleAction()),
                     qPrintable(name));
        QCOMPARE(c.setting.asked, QList<bool>(names.size(), true));
        const auto showAll = [&c, &names](bool on) {
            for (const QString &name : names) {
                QQuickItem *item = c.scene.find(name);
                if (Controls::shown(item) != on || Controls::spoken(item) != on)
                    return false;
            }
            return true;
        };
        QVERIFY(showAll(false));

        c.setting.setValue(true);
        QVERIFY(showAll(true));
        c.setting.setValue(false);
        QVERIFY(showAll(false));
        // Shown, not asked for.
        QCOMPARE(c.setting.asked.size(), names.size());
    }
};

QTEST_MAIN(tst_SwitchSetting)
#include "tst_SwitchSetting.moc"
