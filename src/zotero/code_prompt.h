// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace folvia::zotero {

// What the user is asked about: the authorisation page, where Zotero shows
// the code once access is allowed, and whether the browser could be opened
// on it (when not, the user opens the address by hand).
struct CodeQuestion {
    QUrl authorizationPage;
    bool browserFailed = false;
};

// Asks the user for the verification code that Zotero shows after the
// authorisation in the browser.
class CodePrompt {
public:
    virtual ~CodePrompt() = default;

    // The text the user submitted (possibly empty), or none when the prompt
    // was closed without submitting.
    virtual QCoro::Task<std::optional<QString>> askForCode(CodeQuestion question) = 0;
};

} // namespace folvia::zotero
