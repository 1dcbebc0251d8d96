// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace folvia::zotero {

// Asks the user for the verification code that Zotero shows after the
// authorisation in the browser.
class CodePrompt {
public:
    virtual ~CodePrompt() = default;

    // The text the user submitted (possibly empty), or none when the prompt
    // was closed without submitting.
    virtual QCoro::Task<std::optional<QString>> askForCode() = 0;
};

} // namespace folvia::zotero
