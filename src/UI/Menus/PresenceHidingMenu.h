#pragma once

#include "Models/PresencePrivacy.h"

#include <QString>

#include <optional>

class PresencePrivacyModel;
class QAction;
class QMenu;

// The friend row's context-menu toggle that hides the user's presence from that friend. It
// shows the model's privacy as published, so an optimistic change shows at once and a
// rolled-back one flips back; it is disabled while no privacy is known. Every flip sends
// its own request.
class PresenceHidingMenu {
public:
    static inline const QString kTitle = QStringLiteral("Hide my presence from this person");

    struct Toggle {
        QString title;
        bool checked = false;
        bool enabled = false;

        friend bool operator==(const Toggle &, const Toggle &) = default;
    };

    static Toggle toggle(const std::optional<PresencePrivacy> &privacy, const QString &contactId);

    // Adds the toggle for `contactId` to `menu`; it follows the model while the menu lives.
    static QAction *addTo(QMenu &menu, PresencePrivacyModel &model, const QString &contactId);
};
