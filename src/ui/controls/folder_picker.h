// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace folvia::ui {

// Asks the user for a folder: the path chosen, or none when the user
// cancelled (or the window went away meanwhile).
using FolderPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, QString title)>;

// The platform's folder dialog, opened over the parent's window without a
// nested event loop; the answer is awaited. The path uses the platform's
// separators, as the workspace folder is stored.
QCoro::Task<std::optional<QString>> pickFolder(QWidget *parent, QString title);

} // namespace folvia::ui
