// SPDX-License-Identifier: MIT
#pragma once

#include <export/save_file_chooser.h>

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

namespace folvia::ui {

// The platform's save dialog, opened without a nested event loop: the answer
// is awaited. It starts in the documents folder with the proposed name and
// lists the one extension. The dialog is kept, hidden, for the next export.
class FileDialogChooser final : public exporting::SaveFileChooser {
public:
    explicit FileDialogChooser(QWidget *parent) : m_parent(parent) {}

    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString proposedName, QString extension) override;

private:
    QPointer<QWidget> m_parent;
    QPointer<QFileDialog> m_dialog;
};

} // namespace folvia::ui
