// SPDX-License-Identifier: MIT
#include "desktop_url_opener.h"

#include <QDesktopServices>

namespace folvia::ui {

// open() repeats the canOpen() test itself, so an address with another scheme, such as file, never
// reaches the desktop even from an unchecked call.
bool DesktopUrlOpener::canOpen(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto"));
}

bool DesktopUrlOpener::open(const QUrl &url)
{
    return canOpen(url) && QDesktopServices::openUrl(url);
}

} // namespace folvia::ui
