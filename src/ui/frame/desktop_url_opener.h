// SPDX-License-Identifier: MIT
#pragma once

#include <zotero/url_opener.h>

namespace folvia::ui {

// Hands web addresses to the desktop's browser and mail addresses to its mail
// program. Only http, https and mailto addresses are accepted.
class DesktopUrlOpener final : public zotero::UrlOpener {
public:
    bool canOpen(const QUrl &url) override;
    bool open(const QUrl &url) override;
};

} // namespace folvia::ui
