#pragma once

#include "core/installation.h"
#include "core/result.h"

#include <QString>
#include <QUrl>

namespace orvelle {

// The address of a page of the maker's site: the site from the installation settings followed by
// the page's relative path ("help/en/configuration.html"). Only http and https addresses are
// accepted, so that a changed setting cannot make the program open a local file or run a handler.
Result<QUrl> makerPageUrl(const InstallationConstants& constants, const QString& page = {});
// Any web address we are about to open: an error unless it is an absolute http or https URL.
Result<QUrl> checkedWebUrl(const QString& address);

// Opens the page in the user's browser.
Status openWebPage(const QUrl& url);
Status openMakerPage(const InstallationConstants& constants, const QString& page = {});

} // namespace orvelle
