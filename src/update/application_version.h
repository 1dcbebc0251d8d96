// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace folvia::update {

// The application's own version as the program records it (the executable
// sets it from the build), read once per process and reused. Empty when the
// program records none.
QString applicationVersion();

// Reads the application's version for a screen; it may fail. Screens take
// one, so tests can hold the answer back or fail it.
using ApplicationVersionReader = std::function<QCoro::Task<QString>()>;

// The reader of applicationVersion().
ApplicationVersionReader applicationVersionReader();

} // namespace folvia::update
