/*
 * Fetches a body with GET, handling redirects itself so that each new address is checked before it
 * is requested. Only a 200 returns; other outcomes throw.
 */
#include "Updates/UpdateFetch.h"

#include "Updates/UpdateError.h"

bool UpdateFetch::isAllowedAddress(const QUrl &url, bool allowPlainHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == QLatin1String("https") || (allowPlainHttp && url.scheme() == QLatin1String("http"));
}

QCoro::Task<QByteArray> UpdateFetch::get(HttpTransport transport, QUrl url, bool allowPlainHttp,
                                         std::chrono::milliseconds timeout)
{
    // Scheme, host and port of the first address. Each hop is compared with this, not with the
    // previous hop.
    const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Counts redirects already followed, so at most kMaxRedirects + 1 requests are sent, each with
    // the full timeout.
    for (int redirects = 0;; ++redirects) {
        if (!isAllowedAddress(url, allowPlainHttp))
            throw UpdateError(UpdateError::Code::InsecureAddress, url.toString());
        HttpRequest request;
        request.method = "GET";
        request.url = url;
        request.timeout = timeout;
        const HttpResponse response = co_await transport(request);
        // An answer without a status becomes 0 and ends as BadStatus.
        const int status = response.statusCode.value_or(0);
        if (status == 200)
            co_return response.body;
        if (status >= 300 && status < 400) {
            const std::optional<QByteArray> location = response.headers.value("Location");
            // A relative Location such as "/b" resolves against the current address and keeps its
            // origin. A missing one gives an invalid URL, refused below.
            const QUrl next = location ? url.resolved(QUrl(QString::fromUtf8(*location))) : QUrl();
            const QUrl nextOrigin = next.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
            if (redirects >= kMaxRedirects || !next.isValid() || nextOrigin != origin)
                throw UpdateError(UpdateError::Code::RedirectRefused, next.toString());
            url = next;
            continue;
        }
        throw UpdateError(UpdateError::Code::BadStatus, QString::number(status));
    }
}
