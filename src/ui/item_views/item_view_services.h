// SPDX-License-Identifier: MIT
#pragma once

#include <QUrl>

#include <functional>
#include <optional>

namespace folvia::storage {
class IndexDatabase;
}

namespace folvia::ui {

// What the item views read and where they send a PDF to open.
struct ItemViewServices {
    storage::IndexDatabase &index;
    // The group library in view, none for the personal library.
    std::function<std::optional<QString>()> currentGroupId;
    // Hands an address to the platform; false when it refused.
    std::function<bool(const QUrl &)> openUrl;
};

} // namespace folvia::ui
