// SPDX-License-Identifier: MIT
#include "file_dialog_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <qcoro/qcorosignal.h>

namespace folvia::ui {

namespace {

// Outlives the dialog, so a dialog destroyed with its window still wakes the
// waiting coroutine (with no path).
class ChooserRelay final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void answered();
};

} // namespace

QCoro::Task<std::optional<QString>> FileDialogChooser::chooseSaveFile(QString title, QString proposedName,
                                                                      QString extension)
{
    if (!m_parent)
        co_return std::nullopt;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString filter = QStringLiteral("*.") + extension;
    // One dialog serves every export of the window. Building Qt's own dialog
    // reads the folder, its icons and the MIME types, and destroying it writes
    // the dialog's settings file to disk; a kept dialog does neither again.
    QFileDialog *dialog = m_dialog;
    if (!dialog || dialog->isVisible()) {
        dialog = new QFileDialog(m_parent);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (m_dialog)
            dialog->setAttribute(Qt::WA_DeleteOnClose);
        else
            m_dialog = dialog;
    }
    dialog->setWindowTitle(title);
    dialog->setNameFilter(filter);
    dialog->setDirectory(folder);
    dialog->selectFile(proposedName);

    auto chosen = std::make_shared<std::optional<QString>>();
    ChooserRelay relay;
    QObject::connect(dialog, &QFileDialog::fileSelected, &relay, [chosen](const QString &path) { *chosen = path; });
    QObject::connect(dialog, &QDialog::finished, &relay, [&relay] { emit relay.answered(); });
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay] { emit relay.answered(); });
    dialog->open();
    auto answer = qCoro(&relay, &ChooserRelay::answered);
    co_await std::move(answer);
    co_return *chosen;
}

} // namespace folvia::ui

#include "file_dialog_chooser.moc"
