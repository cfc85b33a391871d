#pragma once

// Whether the application starts when the user logs in, as the desktop records it. The
// settings store keeps no copy: every read asks anew.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual bool isEnabled() const = 0;
    // True while the desktop waits for the user to approve the login item.
    virtual bool needsApproval() const = 0;
    // Shows the place where the user approves login items.
    virtual void openApprovalSettings() = 0;
    // Throws an AppError when the desktop refuses the change.
    virtual void setEnabled(bool enabled) = 0;
};
