#pragma once

#include <QObject>

// Whether the application shows a taskbar entry. In accessory mode only the tray item
// and panels (tool windows) are up; a regular window such as the web app switches to
// regular while it is open.
class ActivationPolicy : public QObject {
    Q_OBJECT
    Q_PROPERTY(Policy policy READ policy NOTIFY policyChanged)
public:
    enum class Policy { Regular, Accessory };
    Q_ENUM(Policy)

    static ActivationPolicy &shared();

    Policy policy() const { return m_policy; }
    void setPolicy(Policy policy);

signals:
    void policyChanged(ActivationPolicy::Policy policy);

private:
    Policy m_policy = Policy::Regular;
};
