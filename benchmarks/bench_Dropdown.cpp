// How fast the dropdown answers: from a tray activation (the controller showing the panel)
// to the panel's first frame, warm (the panel made at launch, as the app does) and cold
// (made on the spot); and one second of the friends list with 1,000 friends: the model's
// tick and the frame it causes. Runs offscreen with the software renderer, the slowest
// path the panel can take.

#include "Models/User.h"
#include "Networking/Account/KeychainStorage.h"
#include "Networking/Account/OAuthManager.h"
#include "Preferences/UserDefaults.h"
#include "UI/Menubar/Components/ContactsListContent.h"
#include "UI/Menubar/DropdownRootContent.h"
#include "UI/Menubar/MenubarPanel.h"
#include "UI/Menubar/MenubarQmlTypes.h"
#include "UI/Menubar/MenubarViewModel.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr QRect kScreen(0, 0, 1920, 1080);

// Waits for the window's next frame; false when none came within a second.
bool waitForFrame(QQuickWindow &window)
{
    QEventLoop loop;
    bool framed = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        framed = true;
        loop.quit();
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return framed;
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
        MenubarQmlTypes::registerAll();
        MenubarViewModel::Environment environment;
        environment.userDefaults = &defaults;
        environment.socketProvider = []() -> PhoenixSocketProtocol * { return nullptr; };
        environment.openURL = [](const QUrl &) { };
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
        panel->positionBelow(std::nullopt);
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
    dropdown.show();
    waitForFrame(*dropdown.panel);
    for (auto _ : state) {
        state.PauseTiming();
        dropdown.panel->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        dropdown.show();
        if (!waitForFrame(*dropdown.panel))
            state.SkipWithError("no frame");
    }
}
BENCHMARK(BM_TrayActivationToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColdPanelToFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto dropdown = std::make_unique<Dropdown>();
        state.ResumeTiming();
        dropdown->makePanel();
        dropdown->show();
        if (!waitForFrame(*dropdown->panel))
            state.SkipWithError("no frame");
        state.PauseTiming();
        dropdown.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdPanelToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// One second of the shown list: every friend's countdown moves, and the three rows and
// the count are drawn again.
void BM_FriendsListSecondWith1000Friends(benchmark::State &state)
{
    Dropdown dropdown;
    dropdown.makePanel();
    dropdown.show();
    waitForFrame(*dropdown.panel);
    ContactsListContent *list = dropdown.friends();
    if (!list) {
        state.SkipWithError("no friends list");
        return;
    }
    // Ticks come from here, not from the list's own timer.
    list->friends()->stopTimer();
    QDateTime now = QDateTime::currentDateTimeUtc();
    list->friends()->presenceDidUpdate(UserList(friendsList(1000, now)), true);
    waitForFrame(*dropdown.panel);
    for (auto _ : state) {
        now = now.addSecs(1);
        list->friends()->tick(now);
        if (!waitForFrame(*dropdown.panel))
            state.SkipWithError("no frame");
    }
}
BENCHMARK(BM_FriendsListSecondWith1000Friends)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
