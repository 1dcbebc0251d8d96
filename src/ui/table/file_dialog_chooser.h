// SPDX-License-Identifier: MIT
#pragma once

#include <export/save_file_chooser.h>

#include <QPointer>
#include <QWidget>

namespace folvia::ui {

// The platform's save dialog, opened without a nested event loop: the answer
// is awaited. It starts in the documents folder with the proposed name and
// lists the one extension.
class FileDialogChooser final : public exporting::SaveFileChooser {
public:
    explicit FileDialogChooser(QWidget *parent) : m_parent(parent) {}

    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString proposedName, QString extension) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace folvia::ui
