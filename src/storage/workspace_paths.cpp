// SPDX-License-Identifier: MIT
#include "workspace_paths.h"

namespace folvia::storage {

// Reads the key-value store on each call and treats an empty text like a missing one, so
// databaseFolder falls back to appData.
std::optional<QString> WorkspacePaths::databaseDirectory() const
{
    auto value = m_keyValues->getString(QString::fromLatin1(kDatabaseDirectoryKey));
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

QString WorkspacePaths::databaseFolder() const
{
    return databaseDirectory().value_or(m_folders.appData);
}

} // namespace folvia::storage
