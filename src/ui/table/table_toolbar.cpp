// SPDX-License-Identifier: MIT
#include <ui/controls/plain_tooltip.h>
#include <ui/table/table_toolbar.h>

#include <ui/table/table_search_bar.h>
#include <ui/table/table_style.h>
#include <ui/table/toolbar_button.h>

#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <zotero/zotero_library_state.h>

#include <platform/async.h>
#include <platform/text.h>

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace folvia::ui {

namespace {

QString viewGlyph(ViewMode mode)
{
    switch (mode) {
    case ViewMode::compact:
        return QStringLiteral("view_headline");
    case ViewMode::expanded:
        return QStringLiteral("view_day");
    case ViewMode::comfortable:
        break;
    }
    return QStringLiteral("view_agenda");
}

} // namespace

TableToolbar::TableToolbar(zotero::ZoteroLibraryState &library, QWidget *parent) : QWidget(parent), m_library(&library)
{
    setObjectName(QStringLiteral("tableToolbar"));
    setFixedHeight(64);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 16, 12);
    row->setSpacing(8);

    m_folder = new QLabel(this);
    m_folder->setObjectName(QStringLiteral("toolbarFolderIcon"));
    m_folder->setFont(iconFont(24));
    m_folder->setText(QStringLiteral("folder"));
    m_folder->setTextFormat(Qt::PlainText);
    m_folder->setCursor(Qt::PointingHandCursor);
    m_folder->installEventFilter(this);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("toolbarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(appFont(20, 600));
    m_title->setMaximumWidth(400 - 32);
    m_title->setMinimumWidth(40);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_folder);
    row->addWidget(m_title, 0);
    row->addStretch(1);

    m_search = new TableSearchBar(this);
    row->addWidget(m_search);
    connect(m_search, &TableSearchBar::searchChanged, this, &TableToolbar::searchChanged);

    using namespace table_style;
    m_view = new ToolbarButton(viewGlyph(ViewMode::comfortable), QStringLiteral("VIEW"), QColor::fromRgba(kSystemGreen),
                               this);
    m_table = new ToolbarButton(QStringLiteral("table_chart"), QStringLiteral("TABLE"), QColor::fromRgba(kSystemOrange),
                                this);
    m_export = new ToolbarButton(QStringLiteral("file_download"), QStringLiteral("EXPORT"),
                                 QColor::fromRgba(kSystemPurple), this);
    m_sync = new ToolbarButton(QStringLiteral("sync"), QStringLiteral("SYNC"), QColor::fromRgba(kSystemTeal), this);
    m_addColumn =
        new ToolbarButton(QStringLiteral("auto_awesome"), QStringLiteral("ADD COLUMN"), QColor::fromRgba(kWhite), this);
    m_addColumn->setFilled(true);
    const std::pair<ToolbarButton *, const char *> named[] = {{m_view, "toolbarView"},
                                                              {m_table, "toolbarTable"},
                                                              {m_export, "toolbarExport"},
                                                              {m_sync, "toolbarSync"},
                                                              {m_addColumn, "toolbarAddColumn"}};
    for (const auto &[button, name] : named) {
        button->setObjectName(QString::fromLatin1(name));
        row->addWidget(button);
    }
    connect(m_view, &QAbstractButton::clicked, this, &TableToolbar::viewModeCycled);
    connect(m_table, &QAbstractButton::clicked, this, &TableToolbar::tableSettingsRequested);
    connect(m_export, &QAbstractButton::clicked, this, &TableToolbar::exportRequested);
    connect(m_addColumn, &QAbstractButton::clicked, this, &TableToolbar::addColumnToggled);
    connect(m_sync, &QAbstractButton::clicked, this,
            [this] { platform::spawn(syncLibrary(), this, QStringLiteral("Error syncing library: ")); });
    m_spin.setInterval(33);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // One turn per 3 s.
        m_angle = std::fmod(m_angle + 360.0 * 33.0 / 3000.0, 360.0);
        m_sync->setIconAngle(m_angle);
    });
    setTitle(QString());
    setFolderColor(QColor::fromRgba(kSystemBlue));
}

ToolbarButton *TableToolbar::button(const QString &name) const
{
    return findChild<ToolbarButton *>(name);
}

void TableToolbar::setTitle(const QString &title)
{
    m_fullTitle = title.isEmpty() ? QStringLiteral("My Library") : title;
    m_title->setText(m_fullTitle);
    m_title->setToolTip(plainToolTip(m_fullTitle));
    const QFontMetrics metrics(m_title->font());
    m_title->setText(platform::isolated(metrics.elidedText(m_fullTitle, Qt::ElideRight, m_title->maximumWidth())));
}

QString TableToolbar::title() const
{
    return m_fullTitle;
}

void TableToolbar::setFolderColor(QColor colour)
{
    QPalette palette = m_folder->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_folder->setPalette(palette);
}

void TableToolbar::setViewMode(ViewMode mode)
{
    m_view->setGlyph(viewGlyph(mode));
}

void TableToolbar::setLeftInset(int inset)
{
    QMargins margins = layout()->contentsMargins();
    margins.setLeft(inset);
    layout()->setContentsMargins(margins);
}

void TableToolbar::setExportEnabled(bool enabled)
{
    m_export->setEnabled(enabled);
}

void TableToolbar::setTableSettingsEnabled(bool enabled)
{
    m_table->setEnabled(enabled);
}

void TableToolbar::setAddColumnEnabled(bool enabled)
{
    m_addColumn->setEnabled(enabled);
}

bool TableToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_folder && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton && m_library->selectedKey()) {
            emit folderColorRequested(window()->mapFromGlobal(mouse->globalPosition().toPoint()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TableToolbar::setSyncing(bool syncing)
{
    m_syncing = syncing;
    m_sync->setActive(syncing);
    if (syncing)
        m_spin.start();
    else
        m_spin.stop();
}

QCoro::Task<> TableToolbar::syncLibrary()
{
    if (m_syncing)
        co_return;
    QPointer<TableToolbar> self(this);
    zotero::ZoteroLibraryState *library = m_library;
    setSyncing(true);
    QElapsedTimer stopwatch;
    stopwatch.start();
    std::exception_ptr failure;
    try {
        auto syncing = library->syncModifiedItems(zotero::SyncRequest::byUser);
        co_await std::move(syncing);
        const qint64 elapsed = stopwatch.elapsed();
        if (elapsed < kMinimumSyncMs) {
            auto waiting = library->sleeper().sleepFor(std::chrono::milliseconds(kMinimumSyncMs - elapsed));
            co_await std::move(waiting);
        }
        if (!self)
            co_return;
        if (std::optional<zotero::CollectionSelection> selection = library->selection()) {
            auto reloading = library->selectCollection(std::move(*selection));
            co_await std::move(reloading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        setSyncing(false);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace folvia::ui
