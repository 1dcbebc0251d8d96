// SPDX-License-Identifier: MIT
#pragma once

#include <QUrl>

namespace folvia::zotero {

// Opens addresses in the platform's default handler (the browser).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Whether the platform has a handler for the address.
    virtual bool canOpen(const QUrl &url) = 0;
    // Hands the address to that handler; false when the platform refused it.
    virtual bool open(const QUrl &url) = 0;
};

} // namespace folvia::zotero
