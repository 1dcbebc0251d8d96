// SPDX-License-Identifier: MIT
#include <ui/table/table_toolbar.h>

#include <ui/table/table_search_bar.h>
#include <ui/table/table_style.h>
#include <ui/table/toolbar_button.h>
#include <ui/table/toolbar_title.h>

#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <zotero/zotero_library_state.h>

#include <platform/async.h>

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace folvia::ui {

namespace {

// The comfortable case leaves the switch and shares its glyph with the final return. With no
// default label, a compiler that checks enum switches can point out a mode added later.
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

// The folder icon and the title together take at most 400.
constexpr int kTitleAndIconWidth = 400;
// Used in three places that must agree: the fixed width of the icon, the maximum of the title (400
// - 32 = 368) and the sum in widthNeeded.
constexpr int kFolderIconWidth = 32;
// Before any button gives up its label the title keeps this much of its text.
constexpr int kTitleReserve = 120;
// Below this width an open search bar takes the title's room as well.
constexpr int kNarrowestSearch = 120;

} // namespace

// Builds the row from left to right and wires it up. Every later change that affects the room (a
// resize, a new title, a new inset, the search bar opening, closing or changing width) ends in
// fitToWidth, which decides again which buttons are compact and how wide the open bar may be. Only
// a pointer to the library is kept, so the library must outlive the toolbar.
TableToolbar::TableToolbar(zotero::ZoteroLibraryState &library, QWidget *parent) : QWidget(parent), m_library(&library)
{
    setObjectName(QStringLiteral("tableToolbar"));
    setFixedHeight(64);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 16, 12);
    row->setSpacing(8);
    // The toolbar's width comes from the page; fitToWidth makes the content fit it.
    row->setSizeConstraint(QLayout::SetNoConstraint);

    m_folder = new QLabel(this);
    m_folder->setObjectName(QStringLiteral("toolbarFolderIcon"));
    m_folder->setFont(iconFont(24));
    m_folder->setText(QStringLiteral("folder"));
    m_folder->setTextFormat(Qt::PlainText);
    m_folder->setCursor(Qt::PointingHandCursor);
    // QLabel has no signal for a press, so eventFilter looks for it.
    m_folder->installEventFilter(this);
    m_folder->setFixedWidth(kFolderIconWidth);
    m_title = new ToolbarTitle(kTitleAndIconWidth - kFolderIconWidth, this);
    m_title->setObjectName(QStringLiteral("toolbarTitle"));
    m_title->setFont(appFont(20, 600));
    row->addWidget(m_folder);
    row->addWidget(m_title, 0);
    row->addStretch(1);

    m_search = new TableSearchBar(this);
    row->addWidget(m_search);
    connect(m_search, &TableSearchBar::searchChanged, this, &TableToolbar::searchChanged);
    connect(m_search, &TableSearchBar::expandedChanged, this, &TableToolbar::fitToWidth);
    // expandedChanged reports the switch between open and closed; the filter also catches the
    // width changes in between, so labels can return while the bar narrows.
    m_search->installEventFilter(this);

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
    // The loop adds the buttons to the row in the order of the array, and the names are what
    // button() searches for.
    for (const auto &[button, name] : named) {
        button->setObjectName(QString::fromLatin1(name));
        row->addWidget(button);
    }
    connect(m_view, &QAbstractButton::clicked, this, &TableToolbar::viewModeCycled);
    connect(m_table, &QAbstractButton::clicked, this, &TableToolbar::tableSettingsRequested);
    connect(m_export, &QAbstractButton::clicked, this, &TableToolbar::exportRequested);
    connect(m_addColumn, &QAbstractButton::clicked, this, &TableToolbar::addColumnToggled);
    // SYNC starts a coroutine here instead of emitting a signal. An exception that syncLibrary
    // rethrows leaves through the task handed to spawn.
    connect(m_sync, &QAbstractButton::clicked, this,
            [this] { platform::spawn(syncLibrary(), this, QStringLiteral("Error syncing library: ")); });
    // Each tick turns the icon by 360 * 33 / 3000 = 3.96 degrees, and fmod keeps the angle below
    // 360: 356.4 + 3.96 becomes 0.36.
    m_spin.setInterval(33);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // One turn per 3 s.
        m_angle = std::fmod(m_angle + 360.0 * 33.0 / 3000.0, 360.0);
        m_sync->setIconAngle(m_angle);
    });
    // Comes after the buttons and the search bar exist, because setTitle calls fitToWidth, which
    // reads all of them.
    setTitle(QString());
    setFolderColor(QColor::fromRgba(kSystemBlue));
}

TableToolbar::~TableToolbar()
{
    // The children outlive this part of the toolbar: a search bar that
    // closes as its field loses the focus must not fit a toolbar half gone.
    disconnect(m_search, nullptr, this, nullptr);
    m_search->removeEventFilter(this);
    m_folder->removeEventFilter(this);
}

// Searches by object name and returns null when no button has that name.
ToolbarButton *TableToolbar::button(const QString &name) const
{
    return findChild<ToolbarButton *>(name);
}

// An empty title is replaced before it is stored, so title() then returns "My Library" and not an
// empty string. A new text can change the room reserved for the title, hence the new fit.
void TableToolbar::setTitle(const QString &title)
{
    m_title->setFullText(title.isEmpty() ? QStringLiteral("My Library") : title);
    fitToWidth();
}

QString TableToolbar::title() const
{
    return m_title->fullText();
}

// With a minimum width of 0 the page can shrink the toolbar below what its labels need; fitToWidth
// then deals with the shortage.
QSize TableToolbar::minimumSizeHint() const
{
    return QSize(0, height());
}

void TableToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

// Works purely on its arguments and the layout's margins and spacing, so fitToWidth can try out a
// count before it touches a button. With the margins 20 and 16, the fixed part is 36 + 8 * 8 + 32
// = 132. If every labelled width were 100 and two buttons were compact, the buttons would add 2 *
// 40 + 3 * 100 = 380, giving 512 before the title and the search bar.
int TableToolbar::widthNeeded(const std::array<int, 5> &labelled, int compacted, int titleWidth, int searchWidth) const
{
    const QMargins margins = layout()->contentsMargins();
    // Gaps between the folder, the title, the stretch, the search bar and the five buttons.
    int needed =
        margins.left() + margins.right() + layout()->spacing() * 8 + kFolderIconWidth + titleWidth + searchWidth;
    for (int i = 0; i < int(labelled.size()); ++i)
        needed += i < compacted ? ToolbarButton::compactWidth() : labelled[std::size_t(i)];
    return needed;
}

// Works in two steps: first it finds the smallest number of compact buttons that fits, then it
// gives the search bar what is left. It starts from zero compact buttons on each call, so labels
// return as soon as there is room and the result doesn't depend on the previous state.
void TableToolbar::fitToWidth()
{
    // This order is the order in which labels are dropped, and it must match the indices
    // widthNeeded counts.
    ToolbarButton *buttons[] = {m_view, m_table, m_export, m_sync, m_addColumn};
    constexpr int kButtons = 5;
    std::array<int, kButtons> labelled{};
    for (int i = 0; i < kButtons; ++i)
        labelled[std::size_t(i)] = buttons[i]->labelledWidth();
    // A short title reserves just its own width, so it doesn't cost a button its label for room it
    // wouldn't use.
    const int reserve = std::min(m_title->wantedWidth(), kTitleReserve);
    // An opening bar counts at its full width at once; a closing one as it
    // stands, so the labels come back as it narrows.
    const int search = m_search->isExpanded() ? TableSearchBar::kExpandedWidth : m_search->width();
    int compacted = 0;
    // Stops at five even if the content is still too wide; from there on just the title and the
    // search bar can give way.
    while (compacted < kButtons && widthNeeded(labelled, compacted, reserve, search) > width())
        ++compacted;
    for (int i = 0; i < kButtons; ++i)
        buttons[i]->setCompact(i < compacted);
    // The search width is passed as 0 because it is the unknown here. With all five buttons
    // compact and a reserve of 120, the rest needs 132 + 200 + 120 = 452. A toolbar 700 wide
    // leaves 248 for the bar; one 560 wide leaves 108, which is below 120, so the title's reserve
    // is added and the bar may take 228.
    int spare = width() - widthNeeded(labelled, compacted, reserve, 0);
    if (spare < kNarrowestSearch)
        spare = width() - widthNeeded(labelled, compacted, 0, 0); // The title gives up its room first.
    m_search->setExpandedWidth(std::min(spare, int(TableSearchBar::kExpandedWidth)));
}

// The folder is a glyph drawn as label text, so its colour is the label's WindowText. Starting
// from the label's own palette keeps its other roles.
void TableToolbar::setFolderColor(QColor colour)
{
    QPalette palette = m_folder->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_folder->setPalette(palette);
}

// Needs no new fit: a glyph is drawn in a box of fixed size, so the button's width stays the same.
void TableToolbar::setViewMode(ViewMode mode)
{
    m_view->setGlyph(viewGlyph(mode));
}

// Replaces the left margin of 20 set in the constructor. widthNeeded reads the margins from the
// layout, so a larger inset can make more buttons compact.
void TableToolbar::setLeftInset(int inset)
{
    QMargins margins = layout()->contentsMargins();
    margins.setLeft(inset);
    layout()->setContentsMargins(margins);
    fitToWidth();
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

// Resizes of the search bar are observed and passed on. A right press on the folder is consumed,
// but only while the library has a selected key; otherwise it goes on like any other event.
bool TableToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::Resize)
        fitToWidth();
    if (watched == m_folder && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton && m_library->selectedKey()) {
            // The event's own position is relative to the label, so it goes through global
            // coordinates to reach those of the window.
            emit folderColorRequested(window()->mapFromGlobal(mouse->globalPosition().toPoint()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Keeps the flag, the accent frame and the spinner timer in step. The flag is also the guard that
// syncLibrary tests.
void TableToolbar::setSyncing(bool syncing)
{
    m_syncing = syncing;
    m_sync->setActive(syncing);
    if (syncing)
        m_spin.start();
    else
        m_spin.stop();
}

// The flag is set before the first suspension, so a second call made while the first one waits
// returns at once. Failures are held until the toolbar has left its syncing state and are then
// passed to the caller.
QCoro::Task<> TableToolbar::syncLibrary()
{
    if (m_syncing)
        co_return;
    // The toolbar can be destroyed while the coroutine is suspended. After a wait, members may be
    // used only if self is still set, which is why the library pointer is copied to a local first.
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
        // A sync that took 800 ms waits another 2200 ms. One that throws skips this wait, so its
        // spinner stops straight away.
        if (elapsed < kMinimumSyncMs) {
            auto waiting = library->sleeper().sleepFor(std::chrono::milliseconds(kMinimumSyncMs - elapsed));
            co_await std::move(waiting);
        }
        // Without a toolbar there is no state to reset and the rows are not loaded again.
        if (!self)
            co_return;
        // The selection is read after the waits, so the rows reloaded are those of the collection
        // selected by then. With no selection there is nothing to reload.
        if (std::optional<zotero::CollectionSelection> selection = library->selection()) {
            auto reloading = library->selectCollection(std::move(*selection));
            co_await std::move(reloading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The reload above is a further suspension, so self has to be tested again.
    if (self)
        setSyncing(false);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace folvia::ui
