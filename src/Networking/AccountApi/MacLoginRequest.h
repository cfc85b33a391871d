#pragma once

#include <QString>
#include <QUrl>

// A login request the service created: the person confirms userCode on the
// verification page while the application polls with deviceCode.
struct MacLoginRequest {
    // Only the application uses it; never shown.
    QString deviceCode;
    // Shown to the person, who checks it in the browser.
    QString userCode;
    // An https page (or a page of the service's own origin) to open in the browser.
    QUrl verificationURL;
    // Lifetime of the request in seconds, as the service gave it.
    double expiresIn = 0;
    // Seconds between polls; never below 1.
    double interval = 1;

    bool operator==(const MacLoginRequest &) const = default;
};
