// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace folvia::exporting {

// Asks the user where to save a file: the dialog's title, the proposed file
// name and the one extension it allows ("md"). Gives the chosen path, or
// nothing when the user cancelled. The program's chooser is the platform's
// save dialog; tests give a path of their own.
class SaveFileChooser {
public:
    virtual ~SaveFileChooser() = default;
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString proposedName,
                                                               QString extension) = 0;
};

} // namespace folvia::exporting
