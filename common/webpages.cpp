/*
 * Builds and checks http and https addresses before they reach the desktop's URL handler.
 * checkedWebUrl is the gate that every other function passes through, including openWebPage for
 * URLs that were already checked.
 */
#include "common/webpages.h"

#include <QDesktopServices>

namespace orvelle {

Result<QUrl> checkedWebUrl(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, so "HTTPS:" passes. A URL without a host, such as
    // "http:x", is refused.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return Result<QUrl>::failure(QStringLiteral("\"%1\" is not a web address (http or https).").arg(address));
    return url;
}

Result<QUrl> makerPageUrl(const InstallationConstants& constants, const QString& page)
{
    Result<QUrl> site = checkedWebUrl(constants.webSite);
    if (!site || page.isEmpty())
        return site;
    QString base = site->toString();
    // Without the trailing slash, resolving would replace the site's last path segment: for a site
    // path "/app", "help/x.html" would resolve to "/help/x.html" instead of "/app/help/x.html".
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QString relative = page;
    // Stripping leading slashes keeps a page like "/help-0-1" under the site's path, and turns
    // "//elsewhere" into the relative "elsewhere".
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    // The page is resolved against the site and checked again: "//elsewhere" or "file:" in a page
    // name must not lead away from a web address.
    const QUrl resolved = QUrl(base).resolved(QUrl(relative));
    return checkedWebUrl(resolved.toString());
}

Status openWebPage(const QUrl& url)
{
    Result<QUrl> checked = checkedWebUrl(url.toString());
    if (!checked)
        return checked.status();
    if (!QDesktopServices::openUrl(*checked))
        return Status::failure(QStringLiteral("The web page \"%1\" could not be opened.").arg(url.toString()));
    return {};
}

Status openMakerPage(const InstallationConstants& constants, const QString& page)
{
    Result<QUrl> url = makerPageUrl(constants, page);
    if (!url)
        return url.status();
    return openWebPage(*url);
}

} // namespace orvelle
