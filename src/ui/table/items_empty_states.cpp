// SPDX-License-Identifier: MIT
#include <ui/table/items_empty_states.h>

#include <ui/controls/themed_button.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <zotero/zotero_library_state.h>

#include <storage/notification_manager.h>

#include <platform/async.h>
#include <platform/errors.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// The colour is looked up once, here, and stored in the label's own palette, so a label keeps the
// colour it was made with. Plain text format makes markup characters in the text show as they are.
QLabel *label(const QString &text, QFont font, QStringView colourKey, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(std::move(font));
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, currentPalette().color(colourKey, QColor::fromRgba(kThemeColorFallback)));
    label->setPalette(palette);
    return label;
}

// The icon and the line of an empty state, centred; returns the column
// for what follows them.
QVBoxLayout *centredLines(QWidget *box, const QString &glyph, const QString &text, QStringView textKey)
{
    // Constructing the layout on the box installs it there, so the box must not have a layout yet.
    // The box owns it, and callers only borrow the returned pointer.
    auto *lines = new QVBoxLayout(box);
    // This stretch is half of the vertical centring: the caller must add another after its last
    // widget, or the lines sink to the bottom.
    lines->addStretch(1);
    lines->addWidget(label(glyph, iconFont(48), color_key::grayText, box));
    lines->addWidget(label(text, appFont(16, 500), textKey, box));
    return lines;
}

} // namespace

NoItemsView::NoItemsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("noItemsView"));
    centredLines(this, QStringLiteral("search"), QStringLiteral("No items found"), color_key::grayText)->addStretch(1);
}

GroupNotSyncedView::GroupNotSyncedView(zotero::ZoteroLibraryState &library, storage::NotificationManager &notifications,
                                       QWidget *parent)
    : QWidget(parent), m_library(&library), m_notifications(&notifications)
{
    setObjectName(QStringLiteral("groupNotSyncedView"));
    QVBoxLayout *lines = centredLines(this, QStringLiteral("cloud_sync"),
                                      QStringLiteral("This group is not synced yet."), color_key::text);
    ThemedButton *sync = primaryButton(
        QStringLiteral("Sync now"), [this] { syncGroupNow(); }, this);
    sync->setObjectName(QStringLiteral("syncGroupNow"));
    // The stretches on both sides share the spare width, which keeps the button centred under the
    // text.
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(sync);
    buttonRow->addStretch(1);
    lines->addLayout(buttonRow);
    lines->addStretch(1);
}

void GroupNotSyncedView::syncGroupNow()
{
    zotero::ZoteroLibraryState &library = *m_library;
    // With no selection the id is an empty string, and the run is started with it all the same.
    const QString groupId = library.selection()
                                ? library.selection()->libraryGroupId().value_or(library.selection()->collectionKey)
                                : QString();
    // The lambda captures nothing and takes all it needs as parameters. The coroutine can still be
    // suspended when this method returns and the lambda object is gone, and captures would go with
    // it, while parameters live in the coroutine's frame. The state and the notifications are
    // passed by reference, so both must outlive the run.
    auto run = [](zotero::ZoteroLibraryState &state, QString id, QPointer<GroupNotSyncedView> view,
                  storage::NotificationManager &notifications) -> QCoro::Task<> {
        try {
            auto indexing = state.indexFullLibrary(true, id);
            co_await std::move(indexing);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // The QPointer turns null when the view is destroyed during the run. The error is then
            // dropped without touching the notifications.
            if (view)
                notifications.show(QStringLiteral("Failed to sync group: ") + platform::printable(error),
                                   storage::NotificationType::error);
        }
    };
    platform::spawn(run(library, groupId, QPointer<GroupNotSyncedView>(this), *m_notifications), this,
                    QStringLiteral("Failed to sync group: "));
}

} // namespace folvia::ui
