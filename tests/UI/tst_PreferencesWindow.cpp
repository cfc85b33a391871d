// The preferences window and its five tabs, driven as a user does: each control writes
// its setting at once and shows what the store reads back through its limits.
#include "Config/AppConfig.h"
#include "Networking/Account/OAuthManager.h"
#include "Preferences/LoginItemService.h"
#include "Preferences/PreferencesManager.h"
#include "Preferences/PreferencesObserver.h"
#include "Settings/UserDefaults.h"
#include "Platform/AppError.h"
#include "Services/PresencePrivacyModel.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/PreferencesWindow.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Views/AccountPreferencesContent.h"
#include "UI/Views/UpdatesPreferencesContent.h"
#include "Updates/AppUpdater.h"
#include "Updates/UpdateChecking.h"
#include "support/AccessibleTree.h"
#include "support/AwaitBlocking.h"
#include "support/QuickItems.h"
#include "support/ScreenWindow.h"
#include "support/Screenshots.h"
#include "support/ScriptedPushSocket.h"
#include "support/SigningOutAccount.h"
#include "support/WaitUntil.h"

#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <functional>
#include <memory>

using Answer = ScriptedPushSocket::Answer;

namespace {

// Shared between the fake service and the test. The service is moved into the PreferencesManager,
// so the test keeps this state to read what the desktop recorded and to make a later change fail.
struct LoginState {
    bool enabled = false;
    // While true, a change throws before anything is written, so `enabled` keeps the value it had.
    bool refuse = false;
};

// Takes the desktop's place behind PreferencesManager. It reports that no approval is needed, so a
// change either succeeds at once or throws, depending on the shared state.
class FakeLoginItemService : public LoginItemService {
public:
    explicit FakeLoginItemService(std::shared_ptr<LoginState> state)
        : m_state(std::move(state))
    {
    }
    bool isEnabled() const override { return m_state->enabled; }
    bool needsApproval() const override { return false; }
    void openApprovalSettings() override { }
    void setEnabled(bool enabled) override
    {
        // The throw has to come before the assignment. A refused change must leave the recorded
        // state alone, because generalSwitchShowsWhatTheDesktopRecorded checks that the switch
        // goes back to it.
        if (m_state->refuse)
            throw AppError(QStringLiteral("FakeLoginItem"), 1, QStringLiteral("refused"));
        m_state->enabled = enabled;
    }

private:
    std::shared_ptr<LoginState> m_state;
};

// Keeps the changed keys in the order they arrive, repeats included, so a test can check how many
// writes happened as well as which ones. The keys come without the store's prefix: `pomoDuration`
// here is `wendelbrook.pomoDuration` in the defaults.
class KeyRecorder : public QObject, public PreferencesObserver {
public:
    QStringList heard;
    void preferenceDidChange(const QString &key) override { heard << key; }
};

// Counts the requested checks instead of contacting anything. `canCheck` starts true, which is
// what makes the check button enabled in the tests that use this class.
class FakeChecker : public UpdateChecking {
public:
    bool canCheck = true;
    int checks = 0;
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
    void getLatestVersion() override { }
};

// Settings, login state and observer for one test. The members are built in the order declared,
// and that order matters: the defaults need the folder's path, and the preferences need both the
// defaults and the login state.
struct Store {
    QTemporaryDir folder;
    // The file lies in a fresh temporary folder, so a test begins with nothing stored and leaves
    // the settings of the person running it alone.
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    std::shared_ptr<LoginState> login = std::make_shared<LoginState>();
    PreferencesManager preferences{defaults, std::make_unique<FakeLoginItemService>(login)};
    KeyRecorder observer;

    // The observer hears changes made through `preferences`. A value put straight into `defaults`
    // is not recorded, so tests can seed settings first and still compare `heard` with an exact
    // list.
    Store() { preferences.addObserver(&observer); }
    // Reads the raw value under the full prefixed key, past the limits that PreferencesManager
    // applies. A key that was never written gives an invalid QVariant, which the "nothing" rows
    // compare against.
    QVariant stored(const char *key) const { return defaults.object(QString::fromLatin1(key)); }
};

// One tab in an offscreen window the width of the preferences' tab area.
struct Tab {
    ScreenWindow screen;
    // `extra` carries further initial properties for the view, such as `account` and `privacy`.
    // The view keeps a pointer into the store, so the Store has to be declared before the Tab and
    // outlive it.
    Tab(const QString &file, Store &store, QVariantMap extra = {})
        : screen(file, withStore(store, std::move(extra)), 450)
    {
    }
    static QVariantMap withStore(Store &store, QVariantMap extra)
    {
        // The pointer is wrapped as a plain QObject pointer so that QML can take it as a property
        // value. The insert replaces an entry of the same name in `extra`.
        extra.insert(QStringLiteral("preferences"), QVariant::fromValue<QObject *>(&store.preferences));
        return extra;
    }
    // Reads a property of the named item. If there is no such item the result is an invalid
    // variant, which converts to false, zero or an empty string.
    QVariant property(const QString &name, const char *property) const
    {
        QQuickItem *item = screen.find(name);
        return item ? item->property(property) : QVariant();
    }
    // Key events go to the window rather than to an item, so the item must hold the active focus
    // before the first press. A missing item fails the test and leaves this helper without
    // pressing anything.
    void focusAndPress(const QString &name, Qt::Key key, int times = 1)
    {
        QQuickItem *item = screen.find(name);
        QVERIFY2(item, qPrintable(name));
        item->forceActiveFocus();
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&screen.window, key);
    }
    // Returns an empty text when the window matches the reference image and a description of the
    // failure otherwise, so callers test for emptiness and print the same text.
    QString picture(const QString &name)
    {
        // Before the window is exposed it may not have drawn anything yet, and the comparison
        // would look at an unfinished picture.
        waitUntil([this] { return screen.window.isExposed(); });
        return Screenshots::compareWithReference(screen.window, QStringLiteral("preferences"), name);
    }
};

// The shown items under `item` (itself included) for which `accept` holds.
QList<QQuickItem *> shownItems(QQuickItem *item, const std::function<bool(QQuickItem *)> &accept)
{
    // Collected depth first, a parent before its children and siblings in child order.
    // everyTabInTheAppsStyle relies on this order when it pairs the first header with the first
    // card, the second with the second, and so on.
    QList<QQuickItem *> found;
    // A hidden item ends the walk for its whole subtree. In Qt Quick the children of an invisible
    // item are invisible too, so nothing shown is missed.
    if (!item || !item->isVisible())
        return found;
    if (accept(item))
        found.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        found += shownItems(child, accept);
    return found;
}

// Several items may share one object name, as the header of each section does, so this returns all
// of them in the walk's order where ScreenWindow::find gives a single item.
QList<QQuickItem *> shownNamed(QQuickItem *item, const QString &name)
{
    return shownItems(item, [&name](QQuickItem *candidate) { return candidate->objectName() == name; });
}

// The real window, signed in and with the user's privacy known, so that every section shows.
struct OpenWindow {
    // The constructor's argument decides what happens before the window is built and what happens
    // while it is already showing a tab. The window refers to the members above it, so they are
    // declared first.
    Store store;
    FakeChecker checker;
    SigningOutAccount account;
    ScriptedPushSocket socket;
    PresencePrivacyModel privacy;
    // Declared last so that it is destroyed first, while the store, checker, account and privacy
    // model it was given still exist.
    std::unique_ptr<PreferencesWindow> window;

    // The special cases are negative so that they can't collide with a tab index. Zero and up mean
    // "sign in while that tab shows", which the constructor tests with `>= 0`.
    static constexpr int kSignedIn = -1;
    static constexpr int kPrivacyWhileGeneralShows = -2;
    // `signInOnTab`: the window opens signed out and the token comes while it shows that tab,
    // as when a sign-in finishes with the window left open. kPrivacyWhileGeneralShows: signed
    // in, and the service reports the user's privacy while the window shows General.
    explicit OpenWindow(int signInOnTab = kSignedIn)
    {
        // In these two cases the token is stored, and waited for, before the window exists, so its
        // first layout already sees a signed-in account.
        if (signInOnTab == kSignedIn || signInOnTab == kPrivacyWhileGeneralShows)
            awaitBlocking(account.manager()->storeToken(QStringLiteral("tok")));
        socket.setStandingAnswer(std::nullopt);
        // The lambda captures this object, so the fixture has to stay at the address where it was
        // built.
        privacy.socketProvider = [this] { return &socket; };
        // With any other argument, including a tab index, the privacy is known before the window
        // is built. A late sign-in then changes just one thing behind the shown tab.
        if (signInOnTab != kPrivacyWhileGeneralShows)
            reportPrivacy();
        window = std::make_unique<PreferencesWindow>(store.preferences, checker, store.defaults,
                                                     PreferencesWindow::Account{account.manager(), &privacy});
        window->present();
        // The token comes once the tab has been laid out, otherwise the change would fall into the
        // first layout and test nothing new. With an argument of 0 the window opens signed out,
        // shows General, and then the account signs in.
        if (signInOnTab >= 0 && show(signInOnTab))
            awaitBlocking(account.manager()->storeToken(QStringLiteral("tok")));
        // The same order for the privacy: General must be laid out first, so that the Account
        // tab's caption changes its height while that tab is hidden.
        if (signInOnTab == kPrivacyWhileGeneralShows && show(0))
            reportPrivacy();
    }
    // The service reports the user's privacy: the presence caption grows to two lines.
    void reportPrivacy()
    {
        // An update with a user id and a default PresencePrivacy is enough for the model to count
        // the privacy as known, which enables the Appear offline switch.
        LobbyPresence lobby;
        lobby.currentUserId = QStringLiteral("1");
        lobby.privacy = PresencePrivacy{};
        privacy.lobbyDidUpdate(lobby);
    }
    QQuickView *view() const { return window->window(); }
    QQuickItem *root() const { return view()->rootObject(); }
    // Shows tab `index` and waits until it is laid out.
    bool show(int index)
    {
        // Looks up the tab container and sets its index directly instead of clicking a tab.
        // Returns false if the container is missing or if the window is not exposed or laid out
        // within Qt's time limit, so callers wrap it in QVERIFY.
        QQuickItem *tabs = ScreenWindow::find(root(), QStringLiteral("preferencesTabs"));
        if (!tabs)
            return false;
        tabs->setProperty("currentIndex", index);
        // The exposure comes first, then the polish pass. Qt Quick layouts place their items
        // during polish, so geometry read before it could still belong to the earlier tab.
        return QTest::qWaitForWindowExposed(view()) && QQuickTest::qWaitForPolish(view());
    }
};

} // namespace

// Each slot builds its own store and view, so no setting carries over from one test to the next. A
// slot ending in `_data` supplies the rows for the slot of the same name, which then runs once for
// each row.
class PreferencesWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test runs initTestCase once, before the other slots. The renderer has to be chosen
        // here because Qt Quick fixes that choice when the first window is made.
        Screenshots::useSoftwareRenderer();
        AccessibleTree::activate();
        // As the application does at start, before any window loads a view.
        QmlTypes::registerAll();
    }

    // The captions and the account's state line reach a screen reader, not only the
    // controls and the section headers.
    void aScreenReaderReachesEachTabsTexts_data()
    {
        QTest::addColumn<QString>("file");
        // These are names of properties on the tab's content object, not the texts themselves. The
        // test reads the current text from each property, so the wording can change without
        // touching the rows.
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("account") << "AccountPreferencesView.qml" << QStringList{"statusText", "accountCaption"};
        QTest::newRow("timer") << "TimerPreferencesView.qml" << QStringList{"endOfPomoCaption"};
        QTest::newRow("updates") << "UpdatesPreferencesView.qml" << QStringList{"channelCaption", "supportCaption"};
    }
    void aScreenReaderReachesEachTabsTexts()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, texts);
        Store store;
        Tab tab(file, store);
        QVERIFY(QTest::qWaitForWindowExposed(&tab.screen.window));
        // The tab's content object holds the texts it shows.
        QStringList shown;
        for (const QString &name : texts) {
            // Held in a variable because `constData()` points into it. A temporary would be gone
            // by the time the loop uses the pointer.
            const QByteArray property = name.toLatin1();
            // Searches all descendants and takes the first one whose class declares the property,
            // so the test needs to know neither the content object's name nor its type.
            for (QObject *child : tab.screen.item->findChildren<QObject *>()) {
                if (child->metaObject()->indexOfProperty(property.constData()) >= 0) {
                    shown.append(child->property(property.constData()).toString());
                    break;
                }
            }
        }
        // A property that no object declares adds nothing to `shown`. Without this count a renamed
        // property would drop out of the check unnoticed.
        QCOMPARE(shown.size(), texts.size());
        // `unreached` gives back the texts that no accessible element carries, so a failure prints
        // exactly the ones a screen reader would miss.
        QCOMPARE(AccessibleTree::unreached(tab.screen.window, shown), QStringList());
    }

    // Every word a tab shows or speaks is this desktop's: a tray, never another platform's
    // menu bar, Dock, notch or Command key.
    void everyTabSpeaksOfThisDesktop_data()
    {
        QTest::addColumn<QString>("file");
        // The file name is also the row's name, so a failure says which tab used the foreign word.
        for (const char *file : {"GeneralPreferencesView.qml", "AccountPreferencesView.qml", "TimerPreferencesView.qml",
                                 "AudioPreferencesView.qml", "UpdatesPreferencesView.qml"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }
    void everyTabSpeaksOfThisDesktop()
    {
        QFETCH(QString, file);
        Store store;
        Tab tab(file, store);
        QVERIFY(QTest::qWaitForWindowExposed(&tab.screen.window));
        const QStringList names = AccessibleTree::names(tab.screen.window);
        // With an empty list the loop below would pass without having looked at anything.
        QVERIFY(!names.isEmpty());
        // The match ignores case and finds the word inside longer ones, so "Docking" would fail as
        // well. The last entry is the Command key's sign, which is not Latin-1 and needs fromUtf8.
        for (const QString &name : names)
            for (const char *word : {"menu bar", "menubar", "dock", "notch", "command", "\u2318"})
                QVERIFY2(!name.contains(QString::fromUtf8(word), Qt::CaseInsensitive), qPrintable(name));
    }

    // The stored value is in seconds, the slider in minutes from 5 to 60. 100 seconds is under two
    // minutes and shows as 5; 7200 seconds is 120 minutes and shows as 60.
    void timerShowsTheClampedLengthWithoutRewritingIt_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("slider");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("nothing") << QVariant() << 25.0 << "25min"
                                 << "25 minutes";
        QTest::newRow("below the range") << QVariant(100.0) << 5.0 << "5min"
                                         << "5 minutes";
        QTest::newRow("above the range") << QVariant(7200.0) << 60.0 << "60min"
                                         << "60 minutes";
        // Zero and negative lengths are not raised to the minimum of 5. They count as no setting
        // at all and give the default of 25 minutes.
        QTest::newRow("zero") << QVariant(0.0) << 25.0 << "25min"
                              << "25 minutes";
        QTest::newRow("negative") << QVariant(-60.0) << 25.0 << "25min"
                                  << "25 minutes";
        // 1530 seconds is 25.5 minutes. The slider keeps the half, while the label and the spoken
        // text drop it and say 25.
        QTest::newRow("fraction dropped") << QVariant(1530.0) << 25.5 << "25min"
                                          << "25 minutes";
    }
    void timerShowsTheClampedLengthWithoutRewritingIt()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, slider);
        QFETCH(QString, label);
        QFETCH(QString, spoken);
        Store store;
        // An invalid variant means the key stays absent, which is different from storing an empty
        // value.
        if (stored.isValid())
            store.defaults.set(QStringLiteral("wendelbrook.pomoDuration"), stored);
        Tab tab(QStringLiteral("TimerPreferencesView.qml"), store);
        QCOMPARE(tab.screen.text(QStringLiteral("durationLabel")), label);
        QCOMPARE(tab.screen.spokenHint(QStringLiteral("durationSlider")), spoken);
        QCOMPARE(tab.screen.spokenName(QStringLiteral("durationSlider")), QStringLiteral("Duration"));
        // The slider snaps to its steps; a stored fraction stands between two of them.
        QCOMPARE(tab.property(QStringLiteral("durationSlider"), "value").toDouble(), slider);
        // Showing a value must not store it. The 7200 seconds that appear as 60 minutes are still
        // 7200 in the store, and no observer was told of a change.
        QCOMPARE(store.stored("wendelbrook.pomoDuration"), stored);
        QVERIFY(store.observer.heard.isEmpty());
    }

    void movingTheSliderStoresSecondsAtOnce()
    {
        Store store;
        Tab tab(QStringLiteral("TimerPreferencesView.qml"), store);
        // From the default of 25 minutes, four steps of 5 lead to 45 minutes, stored as 45 × 60 =
        // 2700 seconds.
        tab.focusAndPress(QStringLiteral("durationSlider"), Qt::Key_Right, 4);
        QCOMPARE(store.stored("wendelbrook.pomoDuration"), QVariant(2700.0));
        // One notification for each press shows that every step was written by itself, not just
        // the final position.
        QCOMPARE(store.observer.heard, QStringList(4, QStringLiteral("pomoDuration")));
        QCOMPARE(tab.screen.text(QStringLiteral("durationLabel")), QStringLiteral("45min"));
        QCOMPARE(tab.screen.spokenHint(QStringLiteral("durationSlider")), QStringLiteral("45 minutes"));
        // The ends hold.
        tab.focusAndPress(QStringLiteral("durationSlider"), Qt::Key_Right, 5);
        // Five more steps from 45 would reach 70 minutes. The value stops at 60, stored as 3600
        // seconds.
        QCOMPARE(store.stored("wendelbrook.pomoDuration"), QVariant(3600.0));
    }

    // Whichever way a slider moves (the pointer, a key, a screen reader's Increase and
    // Decrease or its Value interface), the setting is written at once, and the slider, its
    // label and what a screen reader reads show what the store kept.
    void everyWayOfMovingASliderWritesTheSetting_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("slider");
        // The name of a branch in the test below: "value", "drag", "Left", "Right", "Increase" or
        // "Decrease". The column after it matters for "value" and "drag" alone.
        QTest::addColumn<QString>("way");
        // A Value interface's value, or where along the groove a drag ends (0 to 1).
        QTest::addColumn<double>("to");
        // For the duration this is in seconds while the next column is in minutes, so 1800 belongs
        // to 30. For the volume both are the same fraction.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("shown");
        QTest::addColumn<QString>("label");
        const QString timer = QStringLiteral("TimerPreferencesView.qml");
        const QString audio = QStringLiteral("AudioPreferencesView.qml");
        // The duration starts at 25 minutes, the volume at half.
        QTest::newRow("duration, Increase") << timer << "durationSlider"
                                            << "Increase" << 0.0 << QVariant(1800.0) << 30.0 << "30min";
        QTest::newRow("duration, Decrease") << timer << "durationSlider"
                                            << "Decrease" << 0.0 << QVariant(1200.0) << 20.0 << "20min";
        QTest::newRow("duration, value") << timer << "durationSlider"
                                         << "value" << 40.0 << QVariant(2400.0) << 40.0 << "40min";
        // 47 lies between the steps 45 and 50 and goes to the nearer one, so 45 minutes, or 2700
        // seconds, are stored and shown.
        QTest::newRow("duration, value between steps") << timer << "durationSlider"
                                                       << "value" << 47.0 << QVariant(2700.0) << 45.0 << "45min";
        // 90 is beyond the slider's maximum, so the value ends at 60 instead of being rejected.
        QTest::newRow("duration, value past the end") << timer << "durationSlider"
                                                      << "value" << 90.0 << QVariant(3600.0) << 60.0 << "60min";
        QTest::newRow("duration, key") << timer << "durationSlider"
                                       << "Left" << 0.0 << QVariant(1200.0) << 20.0 << "20min";
        QTest::newRow("duration, drag") << timer << "durationSlider"
                                        << "drag" << 1.0 << QVariant(3600.0) << 60.0 << "60min";
        // The volume is kept as a float, and 0.6f widened to double is not equal to 0.6. The
        // expected value has to take the same route through float or the comparison fails. Keys
        // and actions move the volume by 0.1.
        QTest::newRow("volume, Increase") << audio << "volumeSlider"
                                          << "Increase" << 0.0 << QVariant(0.6f) << double(0.6f) << "60%";
        QTest::newRow("volume, Decrease") << audio << "volumeSlider"
                                          << "Decrease" << 0.0 << QVariant(0.4f) << double(0.4f) << "40%";
        QTest::newRow("volume, value") << audio << "volumeSlider"
                                       << "value" << 0.25 << QVariant(0.25f) << 0.25 << "25%";
        QTest::newRow("volume, key") << audio << "volumeSlider"
                                     << "Right" << 0.0 << QVariant(0.6f) << double(0.6f) << "60%";
        QTest::newRow("volume, drag") << audio << "volumeSlider"
                                      << "drag" << 0.0 << QVariant(0.0f) << 0.0 << "0%";
    }
    void everyWayOfMovingASliderWritesTheSetting()
    {
        QFETCH(QString, file);
        QFETCH(QString, slider);
        QFETCH(QString, way);
        QFETCH(double, to);
        QFETCH(QVariant, stored);
        QFETCH(double, shown);
        QFETCH(QString, label);
        Store store;
        // With nothing stored the volume is at 100 percent, where Increase has no room to move.
        // Half leaves room both ways; the duration rows are not affected by it.
        store.defaults.set(QStringLiteral("wendelbrook.soundVolume"), 0.5);
        Tab tab(file, store);
        QQuickItem *item = tab.screen.find(slider);
        QVERIFY(item);
        // The observer hears the bare key, while the store uses the prefixed one, so the test
        // needs both forms.
        const QString key =
            slider == QLatin1String("durationSlider") ? QStringLiteral("pomoDuration") : QStringLiteral("soundVolume");
        const QByteArray storedKey = "wendelbrook." + key.toLatin1();

        if (way == QLatin1String("value")) {
            // Goes through Qt's accessible value interface, as assistive software does, rather
            // than setting the item's property, which would not show that this route writes the
            // setting.
            QAccessibleValueInterface *value = QAccessible::queryAccessibleInterface(item)->valueInterface();
            QVERIFY(value);
            value->setCurrentValue(to);
        } else if (way == QLatin1String("drag")) {
            // The events are sent to window positions, so the window has to be exposed before the
            // drag begins.
            QVERIFY(QTest::qWaitForWindowExposed(&tab.screen.window));
            // The handle travels along the width without the paddings. A `to` of 0 is at the left
            // padding, and 1 is at the item's width less the right padding.
            const double padding = item->property("leftPadding").toDouble();
            const double groove = item->width() - padding - item->property("rightPadding").toDouble();
            const QPoint start = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            const QPoint end = item->mapToScene(QPointF(padding + to * groove, item->height() / 2)).toPoint();
            QTest::mousePress(&tab.screen.window, Qt::LeftButton, {}, start);
            // The way is split in two moves, so the slider gets movement while the button is down
            // and not a single jump to the end.
            QTest::mouseMove(&tab.screen.window, (start + end) / 2);
            QTest::mouseMove(&tab.screen.window, end);
            // Written while the handle is held, not only when it is let go.
            QCOMPARE(store.stored(storedKey.constData()), stored);
            // Released where the last move ended, so letting go adds no movement, and the checks
            // after the branches can expect the same stored value.
            QTest::mouseRelease(&tab.screen.window, Qt::LeftButton, {}, end);
        } else if (way == QLatin1String("Left") || way == QLatin1String("Right")) {
            tab.focusAndPress(slider, way == QLatin1String("Left") ? Qt::Key_Left : Qt::Key_Right);
        } else {
            // The last branch takes any name not handled above, and whatever is not "Increase" is
            // performed as Decrease. A new way of moving needs a branch of its own before this
            // one.
            const QString action = way == QLatin1String("Increase") ? QAccessibleActionInterface::increaseAction()
                                                                    : QAccessibleActionInterface::decreaseAction();
            QVERIFY(AccessibleTree::act(item, action));
        }
        QCOMPARE(store.stored(storedKey.constData()), stored);
        // `contains` instead of an exact list, because a drag may write more than once on its way.
        QVERIFY(store.observer.heard.contains(key));
        // The setting, the item and the accessible interface are compared separately. A slider
        // could store the right value and still show or report the position the user asked for,
        // such as 47 instead of 45.
        QCOMPARE(item->property("value").toDouble(), shown);
        QCOMPARE(QAccessible::queryAccessibleInterface(item)->valueInterface()->currentValue().toDouble(), shown);
        // Cuts the six letters of "Slider" and adds "Label", so `durationSlider` leads to
        // `durationLabel`. A slider's label has to follow this naming to be found.
        QCOMPARE(tab.screen.text(slider.chopped(6) + QStringLiteral("Label")), label);
    }

    // A screen reader is told each slider's ends and step.
    void aScreenReaderIsToldTheSlidersRange_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("slider");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("step");
        QTest::newRow("duration") << "TimerPreferencesView.qml"
                                  << "durationSlider" << 5.0 << 60.0 << 5.0;
        // Continuous.
        QTest::newRow("volume") << "AudioPreferencesView.qml"
                                << "volumeSlider" << 0.0 << 1.0 << 0.0;
    }
    // The range is read from the accessible interface and not from the item's own properties,
    // since that is what assistive software receives.
    void aScreenReaderIsToldTheSlidersRange()
    {
        QFETCH(QString, file);
        QFETCH(QString, slider);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, step);
        Store store;
        Tab tab(file, store);
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(tab.screen.find(slider));
        QVERIFY(element);
        QCOMPARE(element->role(), QAccessible::Slider);
        QAccessibleValueInterface *value = element->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toDouble(), minimum);
        QCOMPARE(value->maximumValue().toDouble(), maximum);
        QCOMPARE(value->minimumStepSize().toDouble(), step);
    }

    void timerPickersReadLeniently_andStoreRawValues()
    {
        Store store;
        // The stored form is the lower-case `ring`, so "Ring" is not recognised and the picker
        // falls back to Countdown. The other picker has nothing stored and shows its default,
        // Interrupting.
        store.defaults.set(QStringLiteral("wendelbrook.trayStyle"), QStringLiteral("Ring"));
        Tab tab(QStringLiteral("TimerPreferencesView.qml"), store);
        QVERIFY(tab.property(QStringLiteral("trayStyle.Countdown"), "checked").toBool());
        QVERIFY(tab.property(QStringLiteral("endOfPomoStyle.Interrupting"), "checked").toBool());
        tab.screen.click(QStringLiteral("trayStyle.Ring"));
        tab.screen.click(QStringLiteral("endOfPomoStyle.Gentle"));
        QCOMPARE(store.stored("wendelbrook.trayStyle"), QVariant(QStringLiteral("ring")));
        QCOMPARE(store.stored("wendelbrook.endOfPomoStyle"), QVariant(QStringLiteral("gentle")));
        // Two entries, one for each click. The value seeded above went straight to the defaults
        // and is not among them.
        QCOMPARE(store.observer.heard, (QStringList{"trayStyle", "endOfPomoStyle"}));
        QVERIFY(tab.property(QStringLiteral("trayStyle.Ring"), "checked").toBool());
        QVERIFY(!tab.property(QStringLiteral("trayStyle.Countdown"), "checked").toBool());
        // Taken after the clicks, so the reference shows Ring and Gentle as the chosen segments.
        QVERIFY2(tab.picture(QStringLiteral("timer")).isEmpty(), qPrintable(tab.picture(QStringLiteral("timer"))));
    }

    void audioLabelDropsTheFractionWhileTheSpokenValueRounds_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("nothing") << QVariant() << "100%"
                                 << "100 percent";
        // 0.425 is 42.5 percent: the label cuts it to 42, and the spoken value rounds it to 43.
        QTest::newRow("0.425") << QVariant(0.425) << "42%"
                               << "43 percent";
        // As a float 0.29 is slightly less, about 0.28999999, so cutting gives 28 while rounding
        // still gives 29.
        QTest::newRow("0.29 as a float") << QVariant(0.29) << "28%"
                                         << "29 percent";
        // Zero is a real volume and is shown as such, unlike a duration of zero, which falls back
        // to the default.
        QTest::newRow("silent") << QVariant(0.0) << "0%"
                                << "0 percent";
    }
    void audioLabelDropsTheFractionWhileTheSpokenValueRounds()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, label);
        QFETCH(QString, spoken);
        Store store;
        if (stored.isValid())
            store.defaults.set(QStringLiteral("wendelbrook.soundVolume"), stored);
        Tab tab(QStringLiteral("AudioPreferencesView.qml"), store);
        QCOMPARE(tab.screen.text(QStringLiteral("volumeLabel")), label);
        QCOMPARE(tab.screen.spokenName(QStringLiteral("volumeSlider")), QStringLiteral("Volume"));
        QCOMPARE(tab.screen.spokenHint(QStringLiteral("volumeSlider")), spoken);
        // Opening the tab leaves the value as it was stored, whatever its precision.
        QCOMPARE(store.stored("wendelbrook.soundVolume"), stored);
    }

    void audioControlsWriteThroughTheStore()
    {
        Store store;
        Tab tab(QStringLiteral("AudioPreferencesView.qml"), store);
        // With an empty store the completion sound is on, the tick is off and no device is chosen.
        // The picture is taken before the first click, so its reference shows these defaults.
        QVERIFY(tab.property(QStringLiteral("completionSound"), "checked").toBool());
        QVERIFY(!tab.property(QStringLiteral("tickSound"), "checked").toBool());
        QCOMPARE(tab.screen.text(QStringLiteral("deviceName")), QStringLiteral("System default"));
        QVERIFY2(tab.picture(QStringLiteral("audio")).isEmpty(), qPrintable(tab.picture(QStringLiteral("audio"))));

        tab.screen.click(QStringLiteral("completionSound"));
        QCOMPARE(store.stored("wendelbrook.playCompletionSound"), QVariant(false));
        QVERIFY(!tab.property(QStringLiteral("completionSound"), "checked").toBool());
        // A press at the groove's left end drags the volume to nothing.
        QQuickItem *volume = tab.screen.find(QStringLiteral("volumeSlider"));
        // The groove begins after the left padding, so the press lands on the point that stands
        // for zero, halfway down the slider.
        const QPointF leftEnd =
            volume->mapToScene(QPointF(volume->property("leftPadding").toDouble(), volume->height() / 2));
        QTest::mouseClick(&tab.screen.window, Qt::LeftButton, {}, leftEnd.toPoint());
        QCOMPARE(store.stored("wendelbrook.soundVolume").toDouble(), 0.0);
        QCOMPARE(tab.screen.text(QStringLiteral("volumeLabel")), QStringLiteral("0%"));

        // Something else stored a device: it is only ever called "Custom".
        store.defaults.set(QStringLiteral("wendelbrook.audioDeviceID"), 73);
        // Writing to the defaults directly notifies nobody. This change through the manager does,
        // and the tab then reads the device again as well.
        store.preferences.setPlayTickSound(true);
        QCOMPARE(tab.screen.text(QStringLiteral("deviceName")), QStringLiteral("Custom"));
        // The row is spoken as one element that joins the label and the value, so a listener hears
        // which device is meant.
        QCOMPARE(tab.screen.spokenName(QStringLiteral("deviceRow")), QStringLiteral("Output device, Custom"));
    }

    void generalSwitchShowsWhatTheDesktopRecorded()
    {
        Store store;
        Tab tab(QStringLiteral("GeneralPreferencesView.qml"), store);
        QVERIFY(!tab.property(QStringLiteral("launchAtLogin"), "checked").toBool());
        QCOMPARE(tab.property(QStringLiteral("launchAtLogin"), "ToolTip.text").toString(), QString());
        QCOMPARE(tab.screen.spokenHint(QStringLiteral("launchAtLogin")),
                 QStringLiteral("Automatically start Wendelbrook when you log in"));
        QVERIFY2(tab.picture(QStringLiteral("general")).isEmpty(), qPrintable(tab.picture(QStringLiteral("general"))));
        tab.screen.click(QStringLiteral("launchAtLogin"));
        // Checked in the service's state as well as on the switch, because the switch would flip
        // on a click even if the change had not reached the desktop.
        QVERIFY(store.login->enabled);
        QVERIFY(tab.property(QStringLiteral("launchAtLogin"), "checked").toBool());

        // The next click asks to turn launch at login off, and the service throws. The recorded
        // state stays on, and the switch must return to on although the click had just moved it.
        store.login->refuse = true;
        tab.screen.click(QStringLiteral("launchAtLogin"));
        QVERIFY(store.login->enabled);
        QVERIFY(tab.property(QStringLiteral("launchAtLogin"), "checked").toBool());
    }

    // A screen reader's Toggle or Press (AT-SPI's actions, as switch access uses them too)
    // changes the setting as a click does, and the control shows what was stored; the
    // chosen segment of a picker stays chosen.
    void aScreenReaderTogglesEachSetting_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("action");
        // A property of the preferences (launch at login is the desktop's), or a stored key.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("shown");
        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QString press = QAccessibleActionInterface::pressAction();
        const QString audio = QStringLiteral("AudioPreferencesView.qml");
        const QString general = QStringLiteral("GeneralPreferencesView.qml");
        const QString timer = QStringLiteral("TimerPreferencesView.qml");
        // The completion sound is on in an empty store, so one toggle gives false. The tick sound
        // starts off, so the same action gives true in its row.
        QTest::newRow("completion sound, Toggle")
            << audio << "completionSound" << toggle << "playCompletionSound" << QVariant(false) << false;
        QTest::newRow("completion sound, Press")
            << audio << "completionSound" << press << "playCompletionSound" << QVariant(false) << false;
        QTest::newRow("tick sound, Toggle")
            << audio << "tickSound" << toggle << "playTickSound" << QVariant(true) << true;
        QTest::newRow("launch at login, Toggle")
            << general << "launchAtLogin" << toggle << "launchAtLogin" << QVariant(true) << true;
        QTest::newRow("launch at login, Press")
            << general << "launchAtLogin" << press << "launchAtLogin" << QVariant(true) << true;
        QTest::newRow("tray style, Press") << timer << "trayStyle.Ring" << press << "wendelbrook.trayStyle"
                                           << QVariant(QStringLiteral("ring")) << true;
        QTest::newRow("end of pomo style, Toggle")
            << timer << "endOfPomoStyle.Gentle" << toggle << "wendelbrook.endOfPomoStyle"
            << QVariant(QStringLiteral("gentle")) << true;
        // Countdown is already chosen by default. Toggling it writes `countdown` and leaves it
        // checked, where an ordinary toggle would clear the segment and leave the picker with no
        // choice.
        QTest::newRow("chosen tray style, Toggle")
            << timer << "trayStyle.Countdown" << toggle << "wendelbrook.trayStyle"
            << QVariant(QStringLiteral("countdown")) << true;
        QTest::newRow("update channel, Press")
            << "UpdatesPreferencesView.qml"
            << "channel.Alpha" << press << "wendelbrook.updateChannel" << QVariant(QStringLiteral("alpha")) << true;
    }
    void aScreenReaderTogglesEachSetting()
    {
        QFETCH(QString, file);
        QFETCH(QString, control);
        QFETCH(QString, action);
        QFETCH(QString, setting);
        QFETCH(QVariant, value);
        QFETCH(bool, shown);
        Store store;
        Tab tab(file, store);
        QQuickItem *item = tab.screen.find(control);
        QVERIFY2(item, qPrintable(control));
        QVERIFY(AccessibleTree::act(item, action));
        // A setting such as `playCompletionSound` is a property of the preferences object. A
        // prefixed name such as `wendelbrook.trayStyle` is not, so the property comes back invalid
        // and the raw stored value is compared instead.
        const QVariant property = store.preferences.property(setting.toLatin1().constData());
        QCOMPARE(property.isValid() ? property : store.stored(setting.toLatin1().constData()), value);
        QCOMPARE(item->property("checked").toBool(), shown);
        // The accessible state is checked apart from the item's own, since a screen reader
        // announces this one after the action.
        QCOMPARE(QAccessible::queryAccessibleInterface(item)->state().checked, shown);
    }

    void updatesOffDisablesTheCheckAndSaysSo()
    {
        Store store;
        // The updater is declared before the tab so that it outlives the content object, which is
        // given a pointer to it.
        AppUpdater updater(QVariant(), &store.preferences, [] { return false; });
        QVERIFY(!updater.isRunning());
        Tab tab(QStringLiteral("UpdatesPreferencesView.qml"), store);
        // The cast gives null if the property is missing or of another type, so it is checked
        // before use.
        auto *content = qvariant_cast<UpdatesPreferencesContent *>(tab.screen.item->property("content"));
        QVERIFY(content);
        content->setUpdater(&updater);
        QVERIFY(!tab.property(QStringLiteral("checkForUpdates"), "enabled").toBool());
        // A screen reader hears the button is disabled and finds nothing to press.
        const AccessibleTree::Element check =
            AccessibleTree::find(tab.screen.window, QStringLiteral("Check for Updates\u2026"));
        QCOMPARE(check.role, QAccessible::Button);
        QVERIFY(check.state.disabled);
        // An element without actions gives switch access and screen readers nothing to trigger,
        // which matches the disabled state.
        QCOMPARE(check.actions, QStringList());
        QVERIFY(tab.screen.isShown(QStringLiteral("updatesOff")));
        QCOMPARE(tab.screen.text(QStringLiteral("updatesOff")), QStringLiteral("Updates are off in this build."));
        // The version and the build number are joined as "version (build)", both taken from
        // AppConfig, so the check survives a new release.
        QCOMPARE(tab.screen.text(QStringLiteral("about.Version:")),
                 AppConfig::version() + QStringLiteral(" (") + AppConfig::buildNumber() + QStringLiteral(")"));
        // Nothing is stored yet, so Stable is the channel for a missing value.
        QVERIFY(tab.property(QStringLiteral("channel.Stable"), "checked").toBool());
        QVERIFY2(tab.picture(QStringLiteral("updates-off")).isEmpty(),
                 qPrintable(tab.picture(QStringLiteral("updates-off"))));

        // The channel is still stored, and Stable is written back rather than removed.
        tab.screen.click(QStringLiteral("channel.Alpha"));
        QCOMPARE(store.stored("wendelbrook.updateChannel"), QVariant(QStringLiteral("alpha")));
        tab.screen.click(QStringLiteral("channel.Stable"));
        QCOMPARE(store.stored("wendelbrook.updateChannel"), QVariant(QStringLiteral("stable")));
        // Each of the two clicks is heard, including the return to Stable, although Stable was
        // also what the tab showed at the start.
        QCOMPARE(store.observer.heard.count(QStringLiteral("updateChannel")), 2);
    }

    void aRunningUpdaterChecksOnRequest()
    {
        Store store;
        // "nightly" is not a channel the tab offers. It is read as Stable, as a missing value is.
        store.defaults.set(QStringLiteral("wendelbrook.updateChannel"), QStringLiteral("nightly"));
        FakeChecker checker;
        Tab tab(QStringLiteral("UpdatesPreferencesView.qml"), store);
        auto *content = qvariant_cast<UpdatesPreferencesContent *>(tab.screen.item->property("content"));
        // Replaces the updater on a tab that is already loaded. The button and the "updates are
        // off" notice have to follow without the tab being opened again.
        content->setUpdater(&checker);
        QVERIFY(tab.property(QStringLiteral("channel.Stable"), "checked").toBool());
        QVERIFY(!tab.screen.isShown(QStringLiteral("updatesOff")));
        const AccessibleTree::Element check =
            AccessibleTree::find(tab.screen.window, QStringLiteral("Check for Updates\u2026"));
        QVERIFY(!check.state.disabled);
        QVERIFY(check.actions.contains(QAccessibleActionInterface::pressAction()));
        tab.screen.click(QStringLiteral("checkForUpdates"));
        // One click asks for exactly one check.
        QCOMPARE(checker.checks, 1);
    }

    void supportAddressMakesAMailLink_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("address") << "help@wendelbrook.com"
                                 << "mailto:help@wendelbrook.com";
        // Spaces alone are treated like an empty address. Both give an empty URL instead of a mail
        // link without a recipient.
        QTest::newRow("blank") << "  "
                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void supportAddressMakesAMailLink()
    {
        QFETCH(QString, address);
        QFETCH(QString, url);
        // The function is static, so the rule is tested without a tab or a store.
        QCOMPARE(UpdatesPreferencesContent::supportURL(address).toString(), url);
    }

    void accountRowFollowsTheAccountManager()
    {
        SigningOutAccount account;
        PresencePrivacyModel privacy;
        // The content object is driven directly, without QML, so these checks cover what it offers
        // to the view. accountMarkFollowsTheState covers how the view shows it.
        AccountPreferencesContent content;
        content.setAccountObject(account.manager());
        content.setPrivacyObject(&privacy);
        int signIns = 0;
        // Counts the requests instead of starting a sign-in. While signed out, each press of the
        // account button calls this again, so two presses give two.
        content.setBeginSignIn([&signIns] { ++signIns; });

        QCOMPARE(content.statusText(), QStringLiteral("Not logged in"));
        QCOMPARE(content.statusSymbol(), QStringLiteral("person.circle"));
        QVERIFY(!content.statusSymbolPositive());
        QCOMPARE(content.buttonTitle(), QStringLiteral("Log in"));
        QVERIFY(!content.presenceShown());
        content.pressAccountButton();
        content.pressAccountButton();
        QCOMPARE(signIns, 2);

        // Nothing tells the content to refresh. The new status, symbol and title show that it
        // follows the account manager by itself.
        awaitBlocking(account.manager()->storeToken(QStringLiteral("tok")));
        QCOMPARE(content.statusText(), QStringLiteral("Logged in"));
        QCOMPARE(content.statusSymbol(), QStringLiteral("checkmark.circle.fill"));
        QVERIFY(content.statusSymbolPositive());
        QCOMPARE(content.buttonTitle(), QStringLiteral("Sign out"));
        QVERIFY(content.presenceShown());
        // The invitation to log in stays in every state, as the account section's caption.
        QCOMPARE(content.accountCaption(), QStringLiteral("Log in to sync your pomodoros and see real-time presence."));

        // Holds the sign-out halfway, so the state between signed in and signed out can be looked
        // at. Symbol, button title and presence section are all empty or hidden until `release`
        // lets it finish.
        account.hold();
        QCOMPARE(content.rowKind(), QStringLiteral("signingOut"));
        QCOMPARE(content.statusText(), QStringLiteral("Signing out\u2026"));
        QCOMPARE(content.statusSymbol(), QString());
        QVERIFY(!content.statusSymbolPositive());
        QCOMPARE(content.buttonTitle(), QString());
        QVERIFY(!content.presenceShown());
        account.release();
        // After the release the row is back at its first text, which closes the circle from signed
        // out through signed in to signed out.
        QCOMPARE(content.statusText(), QStringLiteral("Not logged in"));
    }

    void appearOfflineGoesToTheServiceAndRollsBackOnRefusal()
    {
        SigningOutAccount account;
        awaitBlocking(account.manager()->storeToken(QStringLiteral("tok")));
        ScriptedPushSocket socket;
        // With no standing answer a push stays open until the test answers it by its index. That
        // leaves time to check what the switch shows between the click and the reply.
        socket.setStandingAnswer(std::nullopt);
        PresencePrivacyModel privacy;
        privacy.socketProvider = [&socket] { return &socket; };
        QList<QUrl> opened;
        // Collects the address instead of opening a browser, so the link can be checked at the end
        // of the test.
        privacy.openURL = [&opened](const QUrl &url) { opened << url; };
        Store store;
        Tab tab(QStringLiteral("AccountPreferencesView.qml"), store,
                {{QStringLiteral("account"), QVariant::fromValue<QObject *>(account.manager())},
                 {QStringLiteral("privacy"), QVariant::fromValue<QObject *>(&privacy)}});
        QVERIFY(tab.screen.isShown(QStringLiteral("presenceSection")));
        // Before the service reported the user's privacy.
        QVERIFY(!tab.property(QStringLiteral("appearOffline"), "enabled").toBool());
        // The account is signed in and the section shows, but the model has not heard the user's
        // privacy, so the caption says why the switch is disabled.
        QCOMPARE(tab.screen.text(QStringLiteral("presenceCaption")), QStringLiteral("Connect to change this."));
        const QString appearOffline = QStringLiteral("Appear offline to everyone");
        QVERIFY(AccessibleTree::find(tab.screen.window, appearOffline).state.disabled);
        QCOMPARE(AccessibleTree::find(tab.screen.window, appearOffline).actions, QStringList());

        LobbyPresence lobby;
        lobby.currentUserId = QStringLiteral("1");
        lobby.privacy = PresencePrivacy{};
        // From here the current privacy is known. The switch becomes enabled and gains its toggle
        // action in the tab that is already open.
        privacy.lobbyDidUpdate(lobby);
        QVERIFY(tab.property(QStringLiteral("appearOffline"), "enabled").toBool());
        QVERIFY(!AccessibleTree::find(tab.screen.window, appearOffline).state.disabled);
        QVERIFY(AccessibleTree::find(tab.screen.window, appearOffline)
                    .actions.contains(QAccessibleActionInterface::toggleAction()));
        QVERIFY2(tab.picture(QStringLiteral("account")).isEmpty(), qPrintable(tab.picture(QStringLiteral("account"))));

        tab.screen.click(QStringLiteral("appearOffline"));
        // The push is not expected to have left by the time the click returns, so the test waits
        // for it before reading its contents.
        QVERIFY(waitUntil([&socket] { return socket.pushes().size() == 1; }));
        QCOMPARE(socket.pushes().at(0).event, QStringLiteral("set_appear_offline"));
        QCOMPARE(socket.pushes().at(0).payload.at(QStringLiteral("enabled")), AnyCodable(true));
        // The switch shows the new value while the push is still unanswered, and no error appears
        // yet.
        QVERIFY(tab.property(QStringLiteral("appearOffline"), "checked").toBool());
        QVERIFY(!tab.screen.isShown(QStringLiteral("presenceError")));

        socket.answer(0, Answer::refuse(QStringLiteral("rate_limited")));
        // The refusal takes the switch back to off, the value before the click, and the error text
        // names the reason the service gave.
        QVERIFY(waitUntil([&tab] { return !tab.property(QStringLiteral("appearOffline"), "checked").toBool(); }));
        QVERIFY(tab.screen.isShown(QStringLiteral("presenceError")));
        QCOMPARE(tab.screen.text(QStringLiteral("presenceError")), PresencePrivacyModel::kRateLimitedText);

        // A screen reader's Toggle goes the same way.
        QVERIFY(AccessibleTree::act(tab.screen.find(QStringLiteral("appearOffline")),
                                    QAccessibleActionInterface::toggleAction()));
        // The list of pushes keeps growing, so the second request is at index 1. It asks for
        // `true` again because the first one was rolled back.
        QVERIFY(waitUntil([&socket] { return socket.pushes().size() == 2; }));
        QCOMPARE(socket.pushes().at(1).event, QStringLiteral("set_appear_offline"));
        QCOMPARE(socket.pushes().at(1).payload.at(QStringLiteral("enabled")), AnyCodable(true));
        QVERIFY(tab.property(QStringLiteral("appearOffline"), "checked").toBool());
        // The service confirms with the value it now holds. That clears the earlier error and
        // leaves the switch on.
        socket.answer(1, Answer::ok({{QStringLiteral("appear_offline"), AnyCodable(true)}}));
        QVERIFY(waitUntil([&tab] { return !tab.screen.isShown(QStringLiteral("presenceError")); }));
        QVERIFY(tab.property(QStringLiteral("appearOffline"), "checked").toBool());

        tab.screen.click(QStringLiteral("howHidingWorks"));
        QCOMPARE(opened.size(), 1);
        // Path and host are compared separately, so the check holds for whichever server address
        // AppConfig supplies.
        QCOMPARE(opened.at(0).path(), QStringLiteral("/safety"));
        QCOMPARE(opened.at(0).host(), AppConfig::serverURL().host());
    }

    // The whole window on the Account tab, signed in, the user's privacy reported while the
    // window showed General: two sections one under the other.
    void accountTabInTheWindow()
    {
        OpenWindow open(OpenWindow::kPrivacyWhileGeneralShows);
        // Index 1 is Account. The constructor has already laid out General and reported the
        // privacy, so this is the first look at the tab after its caption grew.
        QVERIFY(open.show(1));
        open.view()->setPosition(40, 50);
        const QString failure = Screenshots::compareWithReference(*open.view(), QStringLiteral("preferences"),
                                                                  QStringLiteral("window-account"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void everyTabInTheAppsStyle_data()
    {
        // `index` is the tab to be checked, and `signInOnTab` goes to OpenWindow unchanged. They
        // differ in the rows where something changes behind another tab.
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("signInOnTab");
        // Taken from the window itself, so a tab added there gets a row here without further work.
        const QStringList titles = PreferencesWindow::tabTitles();
        for (int i = 0; i < titles.size(); ++i)
            QTest::newRow(qPrintable(titles.at(i))) << i << OpenWindow::kSignedIn;
        // Sections that change behind another tab: the window keeps the old layout there.
        QTest::newRow("Account, signed in while the window showed General") << 1 << 0;
        QTest::newRow("Account, privacy known while General showed") << 1 << OpenWindow::kPrivacyWhileGeneralShows;
    }
    // Every word in the window's face, every section's header above its own card and clear
    // of the card before it, switches and sliders in the tint.
    void everyTabInTheAppsStyle()
    {
        QFETCH(int, index);
        QFETCH(int, signInOnTab);
        OpenWindow open(signInOnTab);
        QVERIFY(open.show(index));
        QQuickItem *root = open.root();

        // Matched by class name because QQuickText belongs to Qt's private headers and can't be
        // named as a type here.
        const QList<QQuickItem *> texts =
            shownItems(root, [](QQuickItem *item) { return item->inherits("QQuickText"); });
        // Guards the loop below: if the walk found no texts, the font check would pass without
        // testing anything.
        QVERIFY(texts.size() > 3);
        for (QQuickItem *text : texts) {
            const QFont font = text->property("font").value<QFont>();
            QVERIFY2(font.family() == MenubarTheme::uiFamilyName(),
                     qPrintable(QStringLiteral("\"%1\" in %2").arg(text->property("text").toString(), font.family())));
        }

        const QList<QQuickItem *> headers = shownNamed(root, QStringLiteral("sectionHeader"));
        const QList<QQuickItem *> cards = shownNamed(root, QStringLiteral("sectionCard"));
        // Headers and cards are paired by position below. Equal counts make that pairing
        // meaningful and keep `headers.at(i)` in range.
        QCOMPARE(headers.size(), cards.size());
        QVERIFY(!cards.isEmpty());
        // Scene coordinates start at the window's top left corner, so the window is a rectangle at
        // (0, 0) and can be compared with the scene rectangles directly.
        const QRectF window(QPointF(0, 0), QSizeF(open.view()->size()));
        for (int i = 0; i < cards.size(); ++i) {
            const QRectF header = QuickItems::sceneRect(headers.at(i));
            const QRectF card = QuickItems::sceneRect(cards.at(i));
            QVERIFY2(header.bottom() <= card.top(), qPrintable(headers.at(i)->property("text").toString()));
            QVERIFY(window.contains(card));
            // A header needs at least 8 pixels below the card before it. If that card ends at 200,
            // the next header may start at 208 but not at 205. The first card has nothing above it
            // to compare with.
            if (i > 0) {
                const QRectF before = QuickItems::sceneRect(cards.at(i - 1));
                QVERIFY2(header.top() >= before.bottom() + 8,
                         qPrintable(QStringLiteral("\"%1\" at %2, the card before ends at %3")
                                        .arg(headers.at(i)->property("text").toString())
                                        .arg(header.top())
                                        .arg(before.bottom())));
            }
            // Every row inside its card (the card holds one layout of rows).
            const QList<QQuickItem *> layouts = cards.at(i)->childItems();
            for (QQuickItem *layout : layouts) {
                const QList<QQuickItem *> rows = layout->childItems();
                for (QQuickItem *row : rows) {
                    // Hidden rows are passed over, because a layout does not place them and their
                    // geometry may be out of date. For the others an empty text means the row lies
                    // inside the card.
                    const QString outside = row->isVisible() ? QuickItems::outsideOf(cards.at(i), row) : QString();
                    QVERIFY2(outside.isEmpty(), qPrintable(outside));
                }
            }
        }

        const MenubarQmlTheme theme;
        // Whether a switch is on is a property of the control, the track's parent, and it decides
        // which of the two colours is right. On a tab without switches the loop has nothing to do,
        // and the same goes for the sliders and buttons below.
        for (QQuickItem *track : shownNamed(root, QStringLiteral("switchTrack"))) {
            const bool on = track->parentItem()->property("checked").toBool();
            QCOMPARE(track->property("color").value<QColor>(), on ? theme.accentFill() : theme.settingsSwitchOff());
        }
        for (QQuickItem *fill : shownNamed(root, QStringLiteral("sliderFill")))
            QCOMPARE(fill->property("color").value<QColor>(), theme.accentFill());
        for (QQuickItem *face : shownNamed(root, QStringLiteral("buttonFace")))
            QCOMPARE(face->property("radius").toDouble(), 6.0);
    }

    // The mark before the account's state: a green check signed in, a person signed out, none
    // while signing out.
    void accountMarkFollowsTheState()
    {
        SigningOutAccount account;
        PresencePrivacyModel privacy;
        Store store;
        Tab tab(QStringLiteral("AccountPreferencesView.qml"), store,
                {{QStringLiteral("account"), QVariant::fromValue<QObject *>(account.manager())},
                 {QStringLiteral("privacy"), QVariant::fromValue<QObject *>(&privacy)}});
        // Taken from the tab's own screen, so the expected colours come from the theme the view
        // was loaded with.
        const MenubarQmlTheme &theme = tab.screen.theme;
        QCOMPARE(tab.property(QStringLiteral("accountMark"), "name").toString(), QStringLiteral("person.circle"));
        QCOMPARE(tab.property(QStringLiteral("accountMark"), "color").value<QColor>(), theme.settingsSecondaryText());
        QCOMPARE(tab.screen.text(QStringLiteral("accountStatus")), QStringLiteral("Not logged in"));
        QVERIFY2(tab.picture(QStringLiteral("account-signed-out")).isEmpty(),
                 qPrintable(tab.picture(QStringLiteral("account-signed-out"))));

        // The tab stays open while the token arrives, so the mark has to change its symbol and its
        // colour in place.
        awaitBlocking(account.manager()->storeToken(QStringLiteral("tok")));
        QCOMPARE(tab.property(QStringLiteral("accountMark"), "name").toString(),
                 QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(tab.property(QStringLiteral("accountMark"), "color").value<QColor>(), theme.settingsPositive());
        QVERIFY(tab.screen.isShown(QStringLiteral("accountMark")));

        account.hold();
        // While signing out the mark is hidden altogether, not just left without a symbol, and the
        // status text alone tells the state.
        QVERIFY(!tab.screen.isShown(QStringLiteral("accountMark")));
        QCOMPARE(tab.screen.text(QStringLiteral("accountStatus")), QStringLiteral("Signing out\u2026"));
        // Lets the held sign-out finish before the tab and the account go out of scope.
        account.release();
    }

    void oneWindowKeptWithAFixedSizeAndItsFrame()
    {
        Store store;
        FakeChecker checker;
        SigningOutAccount account;
        PresencePrivacyModel privacy;
        const PreferencesWindow::Account objects{account.manager(), &privacy};
        {
            // The inner block ends this window's life before the second one is built, as closing
            // the application would. What the second window knows must then have come from the
            // objects they share.
            PreferencesWindow window(store.preferences, checker, store.defaults, objects);
            QQuickView *view = window.window();
            QCOMPARE(view->title(), QStringLiteral("Wendelbrook Preferences"));
            // Equal minimum and maximum sizes are what keep the user from resizing the window.
            QCOMPARE(view->minimumSize(), view->maximumSize());
            // 450 is the width Tab uses for a single view. With 24 added both ways the window is
            // 474 by 604.
            QCOMPARE(view->size(), QSize(450 + 24, 580 + 24));
            // The second call meets a window that is already open. It must stay visible and on its
            // first tab.
            window.present();
            window.present();
            QVERIFY(view->isVisible());
            QQuickItem *tabs = ScreenWindow::find(view->rootObject(), QStringLiteral("preferencesTabs"));
            QCOMPARE(tabs->property("currentIndex").toInt(), 0);
            // An arbitrary position away from the origin, so that finding it again at the end
            // can't be mistaken for a default of zero.
            view->setPosition(40, 50);
            QVERIFY(waitUntil([view] { return view->isExposed(); }));
            const QString failure = Screenshots::compareWithReference(*view, QStringLiteral("preferences"),
                                                                      QStringLiteral("window-general"));
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        // A later run opens where this one was left.
        PreferencesWindow again(store.preferences, checker, store.defaults, objects);
        // Checked before `present` is called, so the position is already restored when the window
        // has been constructed.
        QCOMPARE(again.window()->position(), QPoint(40, 50));
    }
};

// Supplies `main` with the Qt application object that the windows need. The class is declared in a
// source file, so its generated meta-object code is included after it.
QTEST_MAIN(PreferencesWindowTest)
#include "tst_PreferencesWindow.moc"
