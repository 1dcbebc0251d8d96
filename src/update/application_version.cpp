// SPDX-License-Identifier: MIT
#include "application_version.h"

#include <QCoreApplication>

namespace folvia::update {

// Keeps the version found at the first call, so one set later goes unseen, also by the reader.
QString applicationVersion()
{
    static const QString version = QCoreApplication::applicationVersion();
    return version;
}

ApplicationVersionReader applicationVersionReader()
{
    return []() -> QCoro::Task<QString> { co_return applicationVersion(); };
}

} // namespace folvia::update
