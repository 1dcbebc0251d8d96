// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::exporting {

// Creates the folder that will hold path, with any missing parents. Throws
// AppError naming the folder when it cannot be made.
void ensureParentFolder(const QString &path);

} // namespace folvia::exporting
