#include "UI/Menubar/Panel/PendingPolish.h"

// Qt 6.4 offers no public way to polish a window's items outside of its frames.
#include <QtQuick/private/qquickwindow_p.h>

namespace PendingPolish {

void run(QQuickWindow &window)
{
    QQuickWindowPrivate::get(&window)->polishItems();
}

} // namespace PendingPolish
