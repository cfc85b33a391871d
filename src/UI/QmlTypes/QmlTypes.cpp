/*
 * Registers the C++ types that the application's QML files use, all under one URI and version 1.0.
 * Types that QML may instantiate are registered as creatable; those that C++ makes and hands over
 * are registered as uncreatable, with a text saying where they come from. A QML file that uses one
 * of these types can load only after its registration, so this has to run before such a file is
 * loaded. Repeated calls do nothing.
 */
#include "UI/QmlTypes/QmlTypes.h"

#include "UI/Accessibility/QuickAccessibility.h"
#include "UI/Menubar/Components/ContactRowsModel.h"
#include "UI/Menubar/Components/ContactsListContent.h"
#include "UI/Menubar/Components/ContactsViewModel.h"
#include "UI/Menubar/Components/MenuScreenContent.h"
#include "UI/Menubar/Components/PanelMenuButtonContent.h"
#include "UI/Menubar/Components/Screens/QuickActionsContent.h"
#include "UI/Menubar/Components/Screens/SessionEndContent.h"
#include "UI/Menubar/Components/Session/BreakTimerSectionContent.h"
#include "UI/Menubar/Components/Session/SessionMembersListContent.h"
#include "UI/Menubar/Components/Session/VideoControlsCardContent.h"
#include "UI/Menubar/Components/Session/YourTimerSectionContent.h"
#include "UI/Menubar/Panel/DropdownRootContent.h"
#include "UI/Menubar/ViewModel/MenubarPresentationState.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "Video/Session/VideoMemberMarks.h"
#include "UI/Menubar/ViewModel/PodReadyCheck.h"
#include "UI/PodReady/PodReadyCardContent.h"
#include "UI/PiP/PiPComponentTexts.h"
#include "UI/PiP/PiPQmlStyle.h"
#include "UI/PiP/PiPTileModel.h"
#include "UI/PiP/PiPViewContent.h"
#include "UI/PiP/SymbolIcon.h"
#include "UI/PiP/VideoTrackRef.h"
#include "UI/PiP/VideoViews/VideoFramePainter.h"
#include "UI/PiP/VideoViews/VideoTrackAttachment.h"
#include "Video/Session/VideoSession.h"
#include "UI/Views/AccountPreferencesContent.h"
#include "UI/Views/AudioPreferencesContent.h"
#include "UI/Views/GeneralPreferencesContent.h"
#include "UI/Views/TimerPreferencesContent.h"
#include "UI/Views/UpdatesPreferencesContent.h"
#include "UI/Welcome/WelcomeModel.h"

#include <QtQml>

namespace QmlTypes {

void registerAll()
{
    // Lives for the whole process, so the registrations are shared by however many QML engines are
    // made.
    static bool registered = false;
    if (registered)
        return;
    // Set before the work starts, so a call made while the registrations are still running returns
    // at once too.
    registered = true;

    // QML files find these types by this URI and the names below; changing either breaks the
    // imports and uses that rely on them.
    const char *uri = kUri;
    QuickAccessibility::install();
    // QML can name an uncreatable type, for instance as a property's type, and use its
    // enumerations, but writing MenubarViewModel { } is an error that shows the text given here.
    qmlRegisterUncreatableType<MenubarViewModel>(uri, 1, 0, "MenubarViewModel",
                                                 QStringLiteral("made by the menu-bar controller"));
    // Registered through its meta-object instead of as a class, since QML needs just its
    // enumeration values and there is no object to make.
    qmlRegisterUncreatableMetaObject(MenubarPresentationState::staticMetaObject, uri, 1, 0, "MenubarPresentationState",
                                     QStringLiteral("an enumeration"));
    // The preferences window, for one, makes its own theme and passes it to its root item as the
    // "theme" property.
    qmlRegisterUncreatableType<MenubarQmlTheme>(uri, 1, 0, "MenubarQmlTheme", QStringLiteral("given by the panel"));
    qmlRegisterUncreatableType<VideoMemberMarks>(uri, 1, 0, "VideoMemberMarks", QStringLiteral("the video session's"));

    // Root view, idle screen, menu screen, friends list.
    qmlRegisterUncreatableType<DropdownRootContent>(uri, 1, 0, "DropdownRootContent",
                                                    QStringLiteral("made with the panel"));
    // A type registered this way is constructed by the QML engine, so it must keep a constructor
    // that can be called without arguments; anything else it needs has to arrive through
    // properties or setters.
    qmlRegisterType<MenuScreenContent>(uri, 1, 0, "MenuScreenContent");
    qmlRegisterType<PanelMenuButtonContent>(uri, 1, 0, "PanelMenuButtonContent");
    qmlRegisterType<ContactsListContent>(uri, 1, 0, "ContactsListContent");
    // The two models below are reached through objects that already exist; registering them lets
    // QML refer to them by type without making a second one.
    qmlRegisterUncreatableType<ContactsViewModel>(uri, 1, 0, "ContactsViewModel",
                                                  QStringLiteral("owned by the friends list"));
    qmlRegisterUncreatableType<ContactRowsModel>(uri, 1, 0, "ContactRowsModel",
                                                 QStringLiteral("owned by the friends list"));

    // Session area: timer section, ring, members, break section.
    qmlRegisterType<YourTimerSectionContent>(uri, 1, 0, "YourTimerSectionContent");
    qmlRegisterType<BreakTimerSectionContent>(uri, 1, 0, "BreakTimerSectionContent");
    qmlRegisterType<SessionMembersListContent>(uri, 1, 0, "SessionMembersListContent");

    // Task declaration and session end screens.
    qmlRegisterType<QuickActionsContent>(uri, 1, 0, "QuickActionsContent");
    qmlRegisterType<SessionEndContent>(uri, 1, 0, "SessionEndContent");

    // Pod ready card.
    qmlRegisterUncreatableType<PodReadyCheck>(uri, 1, 0, "PodReadyCheck",
                                              QStringLiteral("made by the menu-bar controller"));
    // Its constructor needs a check, which QML could not supply. PodReadyPanel makes it and passes
    // it to the card as the "content" property.
    qmlRegisterUncreatableType<PodReadyCardContent>(uri, 1, 0, "PodReadyCardContent",
                                                    QStringLiteral("made by the pod ready panel"));

    // Picture-in-picture parts: symbols, tracks, styles, the dropdown's video card.
    qmlRegisterType<SymbolIcon>(uri, 1, 0, "SymbolIcon");
    // This is the type of VideoTrackAttachment's track property: QML receives a reference from C++
    // and passes it on, but cannot make one for itself.
    qmlRegisterUncreatableType<VideoTrackRef>(uri, 1, 0, "VideoTrackRef", QStringLiteral("made for a track"));
    qmlRegisterType<PiPQmlStyle>(uri, 1, 0, "PiPQmlStyle");
    qmlRegisterType<PiPComponentTexts>(uri, 1, 0, "PiPComponentTexts");
    // Uncreatable so that QML cannot start a session of its own beside the one it is given.
    qmlRegisterUncreatableType<VideoSession>(uri, 1, 0, "VideoSession", QStringLiteral("the application's one"));
    qmlRegisterType<VideoControlsCardContent>(uri, 1, 0, "VideoControlsCardContent");
    qmlRegisterType<VideoTrackAttachment>(uri, 1, 0, "VideoTrackAttachment");
    qmlRegisterType<VideoFramePainter>(uri, 1, 0, "VideoFramePainter");
    // (end of picture-in-picture parts)

    // Picture-in-picture panel and its view.
    qmlRegisterUncreatableType<PiPViewContent>(uri, 1, 0, "PiPViewContent", QStringLiteral("made by the panel"));
    // Both panel types are made in C++, so the view's QML works on the panel's objects and not on
    // fresh, empty ones.
    qmlRegisterUncreatableType<PiPTileModel>(uri, 1, 0, "PiPTileModel", QStringLiteral("made by the panel"));
    // (end of picture-in-picture panel)

    // Welcome and preferences.
    qmlRegisterUncreatableType<WelcomeModel>(uri, 1, 0, "WelcomeModel", QStringLiteral("made by the welcome window"));
    // The order of these lines has no effect on the tabs; their titles and order come from
    // PreferencesWindow::tabTitles().
    qmlRegisterType<GeneralPreferencesContent>(uri, 1, 0, "GeneralPreferencesContent");
    qmlRegisterType<AccountPreferencesContent>(uri, 1, 0, "AccountPreferencesContent");
    qmlRegisterType<TimerPreferencesContent>(uri, 1, 0, "TimerPreferencesContent");
    qmlRegisterType<AudioPreferencesContent>(uri, 1, 0, "AudioPreferencesContent");
    // Created by QML without an updater; PreferencesWindow looks it up after loading and sets one,
    // so its code has to cope with the time before that.
    qmlRegisterType<UpdatesPreferencesContent>(uri, 1, 0, "UpdatesPreferencesContent");
}

} // namespace QmlTypes
