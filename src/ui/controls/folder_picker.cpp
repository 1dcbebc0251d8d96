// SPDX-License-Identifier: MIT
#include "folder_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace folvia::ui {

namespace {

// Outlives the dialog, so a dialog destroyed with its window still wakes the
// waiting coroutine (with no folder).
class PickerRelay final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void answered();
};

} // namespace

QCoro::Task<std::optional<QString>> pickFolder(QWidget *parent, QString title)
{
    if (!parent)
        co_return std::nullopt;
    // The dialog belongs to the window and, through WA_DeleteOnClose, is deleted once closed, so
    // nothing after the co_await may touch it.
    auto *dialog = new QFileDialog(parent->window(), title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    auto chosen = std::make_shared<std::optional<QString>>();
    PickerRelay relay;
    // The path comes in its own signal, apart from the dialog's end, so it is kept here until the
    // coroutine resumes; on cancel the optional stays empty.
    QObject::connect(dialog, &QFileDialog::fileSelected, &relay, [chosen](const QString &path) {
        if (!path.isEmpty())
            *chosen = QDir::toNativeSeparators(path);
    });
    QObject::connect(dialog, &QDialog::finished, &relay, [&relay] { emit relay.answered(); });
    // A dialog deleted along with its window may never report finished. After a normal close this
    // can fire too, harmlessly if the relay is gone, since its connections end with it.
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay] { emit relay.answered(); });
    dialog->open();
    auto answer = qCoro(&relay, &PickerRelay::answered);
    co_await std::move(answer);
    co_return *chosen;
}

} // namespace folvia::ui

#include "folder_picker.moc"
