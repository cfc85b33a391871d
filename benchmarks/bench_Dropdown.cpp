// How fast the dropdown answers: from a tray activation (the controller showing the panel)
// to the first frame the panel draws and presents, warm (the panel already made), cold (made
// on the spot) and first (made on the spot in a process that has run no QML yet, as the
// application's first open after launch); and one second of the friends list with 1,000
// friends: the model's tick and the frame it causes. A frame counts only when the scene
// graph rendered it (afterRendering) and it was presented (frameSwapped), timed from before
// the activation. With a display (run it under `xvfb-run -a`) the panel is a real xcb window;
// without one it runs offscreen. Either way it is drawn as the application draws it.

#include "Models/User.h"
#include "Networking/Account/KeychainStorage.h"
#include "Networking/Account/OAuthManager.h"
#include "Settings/UserDefaults.h"
#include "UI/Menubar/Components/ContactsListContent.h"
#include "UI/Menubar/Panel/DropdownRootContent.h"
#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Theme/QuickRendering.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr QRect kScreen(0, 0, 1920, 1080);

// Milliseconds from before `action` to the first frame the window renders and presents after
// it; nothing when none came within a second. The frame may come inside the action itself
// (an expose renders at once on some render loops) or from a render thread.
std::optional<double> msToRenderedFrame(QQuickWindow &window, const std::function<void()> &action)
{
    std::atomic<bool> rendered = false;
    std::atomic<qint64> presentedAt = -1;
    QElapsedTimer clock;
    QEventLoop loop;
    const auto rendering = QObject::connect(
        &window, &QQuickWindow::afterRendering, &window, [&] { rendered = true; }, Qt::DirectConnection);
    const auto presenting = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            if (!rendered || presentedAt >= 0)
                return;
            presentedAt = clock.nsecsElapsed();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    clock.start();
    action();
    if (presentedAt < 0) {
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(rendering);
    QObject::disconnect(presenting);
    if (presentedAt < 0)
        return std::nullopt;
    return double(presentedAt) / 1e6;
}

// Lets the event loop run what a hide or a teardown left to do.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitForFrame(
    QQuickWindow &window, const std::function<void()> &action = [] {})
{
    return msToRenderedFrame(window, action).has_value();
}

// Times the first rendered frame after `action` as the iteration's time.
void timeFrame(benchmark::State &state, QQuickWindow &window, const std::function<void()> &action)
{
    const std::optional<double> ms = msToRenderedFrame(window, action);
    if (!ms) {
        state.SkipWithError("no frame");
        return;
    }
    state.SetIterationTime(*ms / 1000.0);
}

QList<User> friendsList(int count, const QDateTime &now)
{
    QList<User> users;
    for (int i = 0; i < count; ++i) {
        User user{QString::number(100000 + i), QStringLiteral("Friend %1").arg(100000 + i), PresenceState{}};
        if (i % 3 == 0) {
            user.presence.pomoId = QStringLiteral("pomo-%1").arg(i);
            user.presence.masterUserId = user.id;
            user.presence.pomoStartedAt = now.addSecs(-600);
            user.presence.pomoEndsAt = now.addSecs(900 + i);
            user.presence.taskLabel = QStringLiteral("Task %1").arg(i);
        } else if (i % 3 == 1) {
            user.presence.isOnline = false;
        } else {
            user.presence.breakEndsAt = now.addSecs(300 + i);
        }
        users.append(user);
    }
    return users;
}

// Signed in, without asking the desktop's secret store.
class HeldToken : public KeychainStorage {
public:
    QCoro::Task<> store(QString) override { co_return; }
    QCoro::Task<std::optional<QString>> retrieve() override { co_return QStringLiteral("token"); }
    QCoro::Task<> remove() override { co_return; }
};

// The panel with its real root over a view model that reaches no service.
struct Dropdown {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    OAuthManager oauth{OAuthManager::Dependencies{std::make_shared<HeldToken>(), &defaults, {}, {}}};
    std::unique_ptr<MenubarViewModel> viewModel;
    std::unique_ptr<DropdownRootContent> content;
    MenubarQmlTheme theme;
    QQmlEngine engine;
    std::unique_ptr<MenubarPanel> panel;

    Dropdown()
    {
        QmlTypes::registerAll();
        MenubarViewModel::Environment environment;
        environment.userDefaults = &defaults;
        environment.socketProvider = []() -> PhoenixSocketProtocol * { return nullptr; };
        environment.openURL = [](const QUrl &) {};
        viewModel = std::make_unique<MenubarViewModel>(environment);
        DropdownRootContent::Dependencies dependencies;
        dependencies.oauthManager = &oauth;
        content = std::make_unique<DropdownRootContent>(*viewModel, dependencies);
    }

    void makePanel()
    {
        MenubarPanel::Environment environment;
        environment.pointer = [] { return QPoint(960, 0); };
        environment.availableArea = [](QPoint) { return kScreen; };
        panel = std::make_unique<MenubarPanel>(
            engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/MenubarDropdownView.qml")),
            QVariantMap{{QStringLiteral("content"), QVariant::fromValue<QObject *>(content.get())},
                        {QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}},
            environment);
    }

    // What the controller does on a tray activation.
    void show()
    {
        panel->positionBelow(std::nullopt, MenubarPanelHosting::Opening::TrayClick);
        panel->orderFront();
    }

    ContactsListContent *friends() const
    {
        QQuickItem *section = panel->rootItem()->findChild<QQuickItem *>(QStringLiteral("contactsListSection"));
        return section ? qobject_cast<ContactsListContent *>(section->property("content").value<QObject *>()) : nullptr;
    }
};

void BM_TrayActivationToFirstFrame(benchmark::State &state)
{
    Dropdown dropdown;
    dropdown.makePanel();
    waitForFrame(*dropdown.panel, [&] { dropdown.show(); });
    for (auto _ : state) {
        dropdown.panel->hide();
        // Whatever the hiding leaves to do is done before the next activation.
        settle();
        timeFrame(state, *dropdown.panel, [&] { dropdown.show(); });
    }
}
BENCHMARK(BM_TrayActivationToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

// The first activation after launch: the panel was made at launch but has never been shown,
// so its scene graph (and on xcb its graphics context) comes with this frame.
void BM_FirstActivationToFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        auto dropdown = std::make_unique<Dropdown>();
        dropdown->makePanel();
        settle();
        timeFrame(state, *dropdown->panel, [&] { dropdown->show(); });
        dropdown.reset();
        settle();
    }
}
BENCHMARK(BM_FirstActivationToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_ColdPanelToFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        auto dropdown = std::make_unique<Dropdown>();
        std::optional<double> ms;
        QElapsedTimer clock;
        clock.start();
        dropdown->makePanel();
        const double made = double(clock.nsecsElapsed()) / 1e6;
        ms = msToRenderedFrame(*dropdown->panel, [&] { dropdown->show(); });
        if (!ms)
            state.SkipWithError("no frame");
        else
            state.SetIterationTime((made + *ms) / 1000.0);
        dropdown.reset();
        settle();
    }
}
BENCHMARK(BM_ColdPanelToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The application makes the dropdown on its first open. In a fresh process that open also
// makes the QML engine and loads Qt Quick Controls and every view's compiled code, which the
// cold panel above only pays in its first iteration: each iteration is a child process
// (this program with --first-open) that times one such open and prints it.
double firstOpenInThisProcess()
{
    QElapsedTimer clock;
    clock.start();
    auto dropdown = std::make_unique<Dropdown>();
    dropdown->makePanel();
    const double made = double(clock.nsecsElapsed()) / 1e6;
    const std::optional<double> ms = msToRenderedFrame(*dropdown->panel, [&] { dropdown->show(); });
    return ms ? made + *ms : -1;
}

void BM_FirstOpenInAFreshProcess(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-open")});
        bool timed = false;
        double ms = -1;
        if (child.waitForFinished(30000))
            ms = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble(&timed);
        if (!timed || ms < 0) {
            state.SkipWithError("no frame in the child process");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_FirstOpenInAFreshProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// One second of the shown list: every friend's countdown moves, and the three rows and
// the count are drawn again.
void BM_FriendsListSecondWith1000Friends(benchmark::State &state)
{
    Dropdown dropdown;
    dropdown.makePanel();
    waitForFrame(*dropdown.panel, [&] { dropdown.show(); });
    ContactsListContent *list = dropdown.friends();
    if (!list) {
        state.SkipWithError("no friends list");
        return;
    }
    // Seconds come from here, not from the list's own timer, and take the timer's path.
    list->friends()->stopTimer();
    QDateTime now = QDateTime::currentDateTimeUtc();
    waitForFrame(*dropdown.panel, [&] { list->friends()->presenceDidUpdate(UserList(friendsList(1000, now)), true); });
    for (auto _ : state) {
        now = now.addSecs(1);
        timeFrame(state, *dropdown.panel, [&] { list->friends()->timerFired(now); });
    }
}
BENCHMARK(BM_FriendsListSecondWith1000Friends)->Unit(benchmark::kMillisecond)->UseManualTime();

// The model's part alone.
void BM_FriendsTickWith1000Friends(benchmark::State &state)
{
    ContactsListContent list;
    QDateTime now = QDateTime::currentDateTimeUtc();
    list.friends()->presenceDidUpdate(UserList(friendsList(1000, now)), true);
    for (auto _ : state) {
        now = now.addSecs(1);
        list.friends()->tick(now);
    }
}
BENCHMARK(BM_FriendsTickWith1000Friends)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Drawn as the application draws its windows.
    QuickRendering::configure();
    if (app.arguments().contains(QStringLiteral("--first-open"))) {
        std::printf("%.3f\n", firstOpenInThisProcess());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
