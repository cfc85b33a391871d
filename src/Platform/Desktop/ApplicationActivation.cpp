/*
 * Turns the Qt application's state signal into a callback that can be cancelled. Each subscription
 * owns a context object, and the returned Cancel destroys it to end the connection.
 */
#include "Platform/Desktop/ApplicationActivation.h"

#include <QGuiApplication>

#include <memory>

ObserveActivation ApplicationActivation::system()
{
    return [](std::function<void()> onActive) -> Cancel {
        // Looked up at each subscription, not when system() is called, so the observer may be made
        // before the application object.
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (!app)
            return [] {};
        // The context ends the connection: no call arrives after cancel.
        auto context = std::make_shared<std::unique_ptr<QObject>>(std::make_unique<QObject>());
        QObject::connect(app, &QGuiApplication::applicationStateChanged, context->get(),
                         [onActive = std::move(onActive)](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive)
                                 onActive();
                         });
        // Calling this twice is harmless, as the second reset() finds an empty pointer.
        return [context] { context->reset(); };
    };
}
