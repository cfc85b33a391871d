/*
 * Serves the facts compiled in through BuildFacts.h as Qt values and gives the running application
 * its names. The version and build number fall back to a default when blank, the service origin is
 * checked and rebuilt, and the other entries are passed on as written.
 */
#include "Config/AppConfig.h"

#include "BuildFacts.h"

#include <QGuiApplication>

QString AppConfig::textOrDefault(const QString &value, const QString &fallback)
{
    // Trimming only decides whether the value is blank; a value that is kept comes back with its
    // spaces.
    return value.trimmed().isEmpty() ? fallback : value;
}

QString AppConfig::version()
{
    return textOrDefault(QStringLiteral(WENDELBROOK_BUILD_VERSION), QStringLiteral("1.0.0"));
}

QString AppConfig::buildNumber()
{
    return textOrDefault(QStringLiteral(WENDELBROOK_BUILD_NUMBER_TEXT), QStringLiteral("1"));
}

QUrl AppConfig::serverURL()
{
    return serverURL(QStringLiteral(WENDELBROOK_BUILD_SERVICE_ORIGIN));
}

QUrl AppConfig::serverURL(const QString &origin)
{
    const QUrl parsed(origin.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    const bool usable = parsed.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !parsed.host().isEmpty() && parsed.userInfo().isEmpty();
    if (!usable)
        return QUrl::fromLocalFile(QStringLiteral("/"));
    // Built anew from the checked parts, so a path, query or fragment is dropped: an origin with
    // port 8443 and path /api keeps the port and loses /api.
    QUrl url;
    url.setScheme(scheme);
    url.setHost(parsed.host());
    if (parsed.port() != -1)
        url.setPort(parsed.port());
    return url;
}

QString AppConfig::supportEmail()
{
    return QStringLiteral(WENDELBROOK_BUILD_SUPPORT_EMAIL);
}

QString AppConfig::crashReportEndpointEntry()
{
    return QStringLiteral(WENDELBROOK_BUILD_CRASH_REPORT_ENDPOINT);
}

QUrl AppConfig::updateFeedURL()
{
    return QUrl(QStringLiteral(WENDELBROOK_BUILD_UPDATE_FEED_URL));
}

QUrl AppConfig::releasePageURL()
{
    return QUrl(QStringLiteral(WENDELBROOK_BUILD_RELEASE_PAGE_URL));
}

QString AppConfig::updatePublicKeyEntry()
{
    return QStringLiteral(WENDELBROOK_BUILD_UPDATE_PUBLIC_KEY);
}

void AppConfig::applyIdentity()
{
    QGuiApplication::setApplicationName(appName());
    QGuiApplication::setOrganizationName(developer());
    QGuiApplication::setOrganizationDomain(QStringLiteral("wendelbrook.com"));
    QGuiApplication::setDesktopFileName(applicationId());
}
