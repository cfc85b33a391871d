/*
 * Makes the dropdown's C++ types known to QML under one module URI and version 1.0, so a single
 * import reaches them all. It has to run before the engine loads QML that imports the module;
 * further calls do nothing.
 */
#include "UI/Menubar/MenubarQmlTypes.h"

#include "UI/Menubar/Components/ContactsListContent.h"
#include "UI/Menubar/Components/ContactsViewModel.h"
#include "UI/Menubar/Components/MenuScreenContent.h"
#include "UI/Menubar/Components/PanelMenuButtonContent.h"
#include "UI/Menubar/DropdownRootContent.h"
#include "UI/Menubar/MenubarPresentationState.h"
#include "UI/Menubar/MenubarViewModel.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "Video/VideoMemberMarks.h"

#include <QtQml>

namespace MenubarQmlTypes {

void registerAll()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    const char *uri = kUri;
    // Uncreatable: QML can name the type and use its properties and enums on an instance handed to
    // it, but cannot make one. The last argument is the error text QML reports when it tries.
    qmlRegisterUncreatableType<MenubarViewModel>(uri, 1, 0, "MenubarViewModel",
                                                 QStringLiteral("made by the menu-bar controller"));
    // Only a meta-object is registered here, no object type, which lets QML refer to the states by
    // name instead of by number.
    qmlRegisterUncreatableMetaObject(MenubarPresentationState::staticMetaObject, uri, 1, 0,
                                     "MenubarPresentationState", QStringLiteral("an enumeration"));
    qmlRegisterUncreatableType<MenubarQmlTheme>(uri, 1, 0, "MenubarQmlTheme", QStringLiteral("given by the panel"));
    qmlRegisterUncreatableType<VideoMemberMarks>(uri, 1, 0, "VideoMemberMarks", QStringLiteral("the video session's"));

    // Root view, idle screen, menu screen, friends list.
    qmlRegisterUncreatableType<DropdownRootContent>(uri, 1, 0, "DropdownRootContent",
                                                    QStringLiteral("made with the panel"));
    // These are creatable, so QML instantiates them itself as elements. That requires a default
    // constructor: whatever they need from outside has to reach them after construction.
    qmlRegisterType<MenuScreenContent>(uri, 1, 0, "MenuScreenContent");
    qmlRegisterType<PanelMenuButtonContent>(uri, 1, 0, "PanelMenuButtonContent");
    qmlRegisterType<ContactsListContent>(uri, 1, 0, "ContactsListContent");
    qmlRegisterUncreatableType<ContactsViewModel>(uri, 1, 0, "ContactsViewModel",
                                                  QStringLiteral("owned by the friends list"));

    // Session area: timer section, ring, members, break section.

    // Task declaration and session end screens.

    // Pod ready card.
}

} // namespace MenubarQmlTypes
