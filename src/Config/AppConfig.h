#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Build facts, fixed when the application is built (CMake cache variables).
class AppConfig {
public:
    static QString version();
    static QString buildNumber();
    // The base of the service's HTTPS endpoints and the web app's origin: scheme, host
    // and port only. A build origin that does not form such a URL gives file:///.
    static QUrl serverURL();
    static QString appName() { return QStringLiteral("Wendelbrook"); }
    static QString developer() { return QStringLiteral("Thistlebank"); }
    // The application id: the desktop entry's name, the session-bus name of the running copy.
    static QString applicationId() { return QStringLiteral("com.wendelbrook.Wendelbrook"); }
    static QString supportEmail();
    // Names the running program as the application: its settings folder, and the window
    // grouping and bus name the desktop gives it. Every process of ours with windows or
    // settings calls it, right after making the application object.
    static void applyIdentity();

    // The raw build entries behind optional services; blank or unfilled ones turn the
    // service off (their start policies decide).
    static QString crashReportEndpointEntry();
    static QString updatePublicKeyEntry();
    // Where the signed update feed is read.
    static QUrl updateFeedURL();
    // The page of the latest release, where a build that fetches no updates sends the user.
    static QUrl releasePageURL();

    // Pure forms of the rules above, for tests and for other build values.
    static QString textOrDefault(const QString &value, const QString &fallback);
    static QUrl serverURL(const QString &origin);
};
