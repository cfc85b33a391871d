#pragma once

class UserDefaults;

// The "don't show again" choice of the welcome window. A missing value reads as false:
// the window shows at launch.
class WelcomePreference {
public:
    static constexpr const char *kHiddenOnLaunchKey = "wendelbrook.welcome.hiddenOnLaunch";

    explicit WelcomePreference(UserDefaults &defaults)
        : m_defaults(&defaults)
    {
    }

    bool isHiddenOnLaunch() const;
    void setHiddenOnLaunch(bool hidden);

private:
    UserDefaults *m_defaults;
};
