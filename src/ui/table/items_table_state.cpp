// SPDX-License-Identifier: MIT
#include <ui/table/items_table_state.h>
#include <ui/table/table_settings_dialog.h>

#include <zotero/zotero_library_state.h>

#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace folvia::ui {

namespace {

// Runs the items page's memory: start() subscribes to the library's selection, then two unawaited
// coroutines fill in the stored view settings and sort. A selection change drops the column set in
// view and loads the new collection's set, and column edits are then passed to that set. Setters
// change a member and announce it by signal, so views read the state back instead of receiving it.
// Coroutines that touch the state after a wait check first that it still exists, and loadColumns()
// also checks that its collection is still selected.
const QString kTitleLabel = QStringLiteral("Title");
const QString kAuthorLabel = QStringLiteral("Author");

} // namespace

// Only keeps the services; nothing is read or connected until start() is called. The struct holds
// references and plain pointers, so the services must outlive this object.
ItemsTableState::ItemsTableState(ItemsTableServices services, QObject *parent) : QObject(parent), m_services(services)
{
}

void ItemsTableState::start()
{
    connect(&m_services.library, &zotero::ZoteroLibraryState::selectionChanged, this,
            &ItemsTableState::onSelectionChanged);
    // The connection reports later changes only, so a collection that is already selected has to
    // be picked up by a direct call.
    onSelectionChanged();
    platform::spawn(loadViewSettings(), this, QStringLiteral("Error loading view settings: "));
    platform::spawn(loadSortPreferences(), this, QStringLiteral("DEBUG: Error loading sort preferences: "));
}

// --- View --------------------------------------------------------------------

void ItemsTableState::setViewMode(ViewMode mode)
{
    // Set before the comparison, so choosing the mode already shown also counts as a choice and a
    // loadViewSettings() still reading will not replace it.
    m_viewModeChosen = true;
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    emit viewModeChanged();
    // The mode is already shown at this point and is not taken back if the store fails; the
    // failure is left to the spawned task's error text.
    auto storing =
        m_services.preferences.setString(QString::fromLatin1(storage::prefs::kViewMode.name), viewModeName(mode));
    platform::spawn(std::move(storing), this, QStringLiteral("Error saving view mode: "));
}

QCoro::Task<> ItemsTableState::loadViewSettings()
{
    // The state may be destroyed while the coroutine waits. The QPointer then turns null, so it is
    // tested after each wait before a member is touched, including m_services for the second read.
    QPointer<ItemsTableState> self(this);
    auto readingMode = m_services.preferences.getString(QString::fromLatin1(storage::prefs::kViewMode.name));
    const std::optional<QString> mode = co_await std::move(readingMode);
    if (!self)
        co_return;
    auto readingHeight = m_services.preferences.getDouble(QString::fromLatin1(storage::prefs::kExpandedRowHeight.name));
    const std::optional<double> height = co_await std::move(readingHeight);
    if (!self)
        co_return;
    // A choice the user made while the stored settings were being read wins over them.
    if (!m_viewModeChosen)
        m_viewMode = viewModeFromName(mode.value_or(QStringLiteral("comfortable")));
    // Each setting has its own flag: a height chosen during the load keeps the stored height out
    // but still lets the stored mode in.
    if (!m_rowHeightChosen)
        m_expandedRowHeight = height.value_or(kDefaultExpandedRowHeight);
    // Sent once, after both values are in place, so listeners never see the loaded mode with a
    // height still to come.
    emit viewModeChanged();
}

QCoro::Task<> ItemsTableState::saveExpandedRowHeight(double height)
{
    QPointer<ItemsTableState> self(this);
    // Set before the wait, so a settings load that ends during the write does not put the older
    // stored height in place.
    m_rowHeightChosen = true;
    try {
        auto storing =
            m_services.preferences.setDouble(QString::fromLatin1(storage::prefs::kExpandedRowHeight.name), height);
        co_await std::move(storing);
    } catch (...) {
        // Uses no member, so this path needs no check that the state still exists.
        platform::debugLog(QStringLiteral("Error saving row height: "), std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    m_expandedRowHeight = height;
    // The row height has no signal of its own; rowMetrics() combines it with the mode, so the
    // mode's signal covers both.
    emit viewModeChanged();
}

// --- Sort and search -----------------------------------------------------------

QString ItemsTableState::sortPreferenceKey() const
{
    // Each collection has its own entry: the preference's base name followed directly by the
    // collection key, or by "default" while nothing is selected.
    const std::optional<QString> &key = m_services.library.selectedKey();
    return QString::fromLatin1(storage::prefs::kSortPrefs.name) + key.value_or(QStringLiteral("default"));
}

// Takes the key by value because the coroutine still needs it after the wait, when a caller's
// string could be gone. Asking for the sort already in force skips the store but still emits
// sortChanged().
QCoro::Task<> ItemsTableState::sortBy(QString columnKey, bool ascending)
{
    QPointer<ItemsTableState> self(this);
    if (columnKey != m_sortColumn || ascending != m_sortAscending) {
        // The preference key is built before the wait, so the choice is stored under the
        // collection selected at the time of the call, even if the selection moves during the
        // write.
        auto storing = storeSortPreference(sortPreferenceKey(), columnKey, ascending);
        const bool stored = co_await std::move(storing);
        if (!self || !stored)
            co_return;
    }
    m_sortColumn = columnKey;
    m_sortAscending = ascending;
    emit sortChanged();
}

QCoro::Task<bool> ItemsTableState::storeSortPreference(QString preferenceKey, QString column, bool ascending)
{
    QPointer<ItemsTableState> self(this);
    // ordered_json keeps the order of insertion, so sorting by author downwards is stored as
    // {"column":"author","ascending":false}. loadSortPreferences() reads these same two member
    // names.
    nlohmann::ordered_json value;
    value["column"] = column.toStdString();
    value["ascending"] = ascending;
    const QString text = QString::fromStdString(value.dump());
    try {
        auto storing = m_services.preferences.setString(preferenceKey, text);
        co_await std::move(storing);
        co_return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        platform::debugLog(QStringLiteral("DEBUG: Error in _saveSortPreferences: "), error);
        // Only the notification needs the state, since it goes through m_services; the log line
        // above is written even if the state is gone.
        if (self)
            m_services.notifications.show(QStringLiteral("Error saving sort preferences: ") +
                                              platform::printable(error),
                                          storage::NotificationType::error, std::chrono::seconds(4));
    }
    co_return false;
}

QCoro::Task<> ItemsTableState::loadSortPreferences()
{
    QPointer<ItemsTableState> self(this);
    const QString key = sortPreferenceKey();
    auto reading = m_services.preferences.getString(key);
    const std::optional<QString> stored = co_await std::move(reading);
    if (!self || !stored)
        co_return;
    // With exceptions turned off, unreadable text gives a discarded value. That is not an object,
    // so it ends in the same branch as a missing "column".
    const nlohmann::ordered_json value = nlohmann::ordered_json::parse(stored->toStdString(), nullptr, false);
    // The update stops at the first member that is missing or of another type.
    if (!value.is_object() || !value.contains("column") || !value["column"].is_string()) {
        platform::debugLog(QStringLiteral("DEBUG: Error loading sort preferences: ") + *stored);
        co_return;
    }
    // The column is taken before the direction is looked at. A stored {"column":"author"}
    // therefore sorts by author and leaves the direction as it was, which is ascending if nothing
    // has changed it.
    m_sortColumn = QString::fromStdString(value["column"].get<std::string>());
    if (value.contains("ascending") && value["ascending"].is_boolean())
        m_sortAscending = value["ascending"].get<bool>();
    else
        platform::debugLog(QStringLiteral("DEBUG: Error loading sort preferences: ") + *stored);
    emit sortChanged();
}

void ItemsTableState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchChanged(m_searchText);
}

// --- Columns -------------------------------------------------------------------

void ItemsTableState::togglePin(const QString &label)
{
    // Expects the labels, not the column keys: "Title" is accepted, "title" is ignored.
    if (label != kTitleLabel && label != kAuthorLabel)
        return;
    // There is one slot, so pinning one column releases the other. With Title pinned, toggling
    // Author pins Author, and toggling Author again leaves none pinned.
    if (m_pinnedColumn == label)
        m_pinnedColumn.reset();
    else
        m_pinnedColumn = label;
    emit pinnedColumnChanged();
}

double ItemsTableState::fixedWidth(const QString &columnKey) const
{
    if (columnKey == QLatin1String("title"))
        return m_titleWidth;
    if (columnKey == QLatin1String("author"))
        return m_authorWidth;
    // Any key other than "title" and "author" gets the Sources width, so a key that may name a
    // custom column has to go through columnWidth().
    return m_sourcesWidth;
}

double ItemsTableState::columnWidth(const QString &columnKey) const
{
    // The fixed keys are tested before the set is searched, so a custom column with one of these
    // names would get the fixed width.
    if (columnKey == QLatin1String("title") || columnKey == QLatin1String("author") ||
        columnKey == QLatin1String("notes"))
        return fixedWidth(columnKey);
    if (m_columnSet) {
        // A stored width may be below what a drag allows, so reading has its own floor: 30 is
        // reported as 50, while 60 stays 60.
        if (const ai::ColumnPtr column = m_columnSet->find(columnKey))
            return std::max(50.0, column->width);
    }
    return ai::CustomColumn::kDefaultWidth;
}

void ItemsTableState::setColumnWidth(const QString &columnKey, double width)
{
    // The floor applies to fixed and custom columns alike: a drag that ends at 42 is kept as 70.
    width = std::max(kMinDragWidth, width);
    if (columnKey == QLatin1String("title"))
        m_titleWidth = width;
    else if (columnKey == QLatin1String("author"))
        m_authorWidth = width;
    else if (columnKey == QLatin1String("notes"))
        m_sourcesWidth = width;
    else if (columnsEditable()) {
        // columnsEditable() has already shown that the set exists and is loaded. An unchanged
        // width is not passed on, which spares the set a needless change.
        if (const ai::ColumnPtr column = m_columnSet->find(columnKey); column && column->width != width)
            m_columnSet->setWidth(column, width);
    }
    // Sent on every path, even if the key is unknown, the columns are not editable or the width is
    // the same.
    emit widthsChanged();
}

std::vector<ai::ColumnPtr> ItemsTableState::customColumns() const
{
    return m_columnSet ? m_columnSet->columns() : std::vector<ai::ColumnPtr>{};
}

ai::ColumnPtr ItemsTableState::addColumn(ai::CustomColumn column)
{
    // Throws because the caller expects a column back; deleteColumn() has nothing to return and
    // simply does nothing in the same situation.
    if (!columnsEditable())
        throw platform::StateError(QStringLiteral("The custom columns of this collection could not be loaded."));
    column.values = ai::ColumnValues();
    return m_columnSet->addColumn(std::move(column));
}

void ItemsTableState::deleteColumn(const QString &columnName)
{
    if (!columnsEditable())
        return;
    if (const ai::ColumnPtr column = m_columnSet->find(columnName))
        m_columnSet->deleteColumn(column);
}

void ItemsTableState::applyColumnOrder(ai::ColumnSet *set, const std::vector<ai::ColumnPtr> &ordered)
{
    // Asks the given set itself, not columnsEditable(), because that one speaks for the set in
    // view, which may be another by now. The caller must pass a set that still exists, or null.
    if (!set || !set->isLoaded())
        return;
    const std::vector<ai::ColumnPtr> current = set->columns();
    std::vector<ai::ColumnPtr> listed;
    // Keeps the columns the set still holds, each at its first place in the list, so a repeated
    // entry cannot put a column in twice.
    for (const ai::ColumnPtr &column : ordered) {
        if (set->contains(column) && std::find(listed.begin(), listed.end(), column) == listed.end())
            listed.push_back(column);
    }
    std::vector<ai::ColumnPtr> order = orderWithHiddenFirst(current, listed);
    // Adds what the order lacks, so no current column is lost. With _x, A, B, C in the set and C,
    // A, A, D listed, where D was removed, listed becomes C, A; the order is then _x, C, A, and B
    // goes to the end.
    for (const ai::ColumnPtr &column : current) {
        if (std::find(order.begin(), order.end(), column) == order.end())
            order.push_back(column);
    }
    set->reorderColumns(order);
    // Another collection's set (shown meanwhile) stores the change with its
    // own writer after its gap; the one in view is stored at once.
    if (set == m_columnSet)
        platform::spawn(saveCustomColumns(), this, QStringLiteral("Error saving custom columns: "));
}

bool ItemsTableState::saveCellEdit(const QString &itemKey, const QString &columnName, const QString &text)
{
    platform::debugLog(QStringLiteral("Saving edit - itemId: ") + itemKey + QStringLiteral(", columnName: ") +
                       columnName);
    try {
        if (!m_columnSet)
            return true;
        const ai::ColumnPtr column = m_columnSet->find(columnName);
        if (!column)
            return true;
        // A refused write is turned into an exception so that it takes the same path as a write
        // that throws: one message and a false result.
        if (!m_columnSet->setCellValue(column, itemKey, text))
            throw platform::StateError(QStringLiteral("The custom columns of this collection could not be loaded."));
        // Reached only when the set took the text; the early returns for a missing set or column
        // give true without this signal.
        emit cellEdited(itemKey, columnName);
        return true;
    } catch (const std::exception &error) {
        m_services.notifications.show(QStringLiteral("Failed to save edit: ") + platform::printable(error),
                                      storage::NotificationType::error);
        return false;
    }
}

QCoro::Task<> ItemsTableState::saveCustomColumns()
{
    // Holds on to the set in view at the call, so a selection change during the wait does not
    // matter. Nothing after the wait uses the state, so its own lifetime needs no check.
    QPointer<ai::ColumnSet> set = m_columnSet;
    if (!set || !set->isLoaded())
        co_return;
    try {
        auto saving = set->save();
        co_await std::move(saving);
    } catch (...) {
        // The set reports the failure itself (saveFailed), once per write.
        platform::debugLog(QStringLiteral("Error saving custom columns: "), std::current_exception());
    }
}

// Called through the saveFailed signal that loadColumns() connects. The message goes to the log
// only; the user sees a fixed text.
void ItemsTableState::showSaveFailure(const QString &message)
{
    platform::debugLog(QStringLiteral("Error saving custom columns: ") + message);
    // A full disk has its own text and returns early, so the general message is not shown on top
    // of it.
    if (m_columnSet && m_columnSet->isOutOfSpace()) {
        m_services.notifications.show(QString::fromLatin1(ai::kWorkspaceDiskFullText),
                                      storage::NotificationType::error);
        return;
    }
    m_services.notifications.show(QStringLiteral("Unable to save data."), storage::NotificationType::error,
                                  storage::NotificationManager::defaultDuration, QStringLiteral("101"));
}

void ItemsTableState::onSelectionChanged()
{
    const std::optional<QString> &key = m_services.library.selectedKey();
    // A repeated signal for the same collection does nothing. The key is recorded before the load
    // starts because loadColumns() compares against it when its wait ends.
    if (key && key != m_columnsKey) {
        m_columnsKey = key;
        platform::spawn(loadColumns(*key), this, QStringLiteral("Error loading custom columns: "));
    } else if (!key && m_columnsKey) {
        // Clearing the key also makes a load still under way drop its result. The set is not owned
        // here and may live on, so its signals are disconnected before the pointer is let go.
        m_columnsKey.reset();
        if (m_columnSet)
            disconnect(m_columnSet, nullptr, this, nullptr);
        m_columnSet = nullptr;
        emit columnSetChanged();
    }
}

QCoro::Task<> ItemsTableState::loadColumns(QString collectionKey)
{
    QPointer<ItemsTableState> self(this);
    // The old set goes, and the views are told, before the load begins, so the previous
    // collection's columns are not shown under the new selection while waiting.
    if (m_columnSet)
        disconnect(m_columnSet, nullptr, this, nullptr);
    m_columnSet = nullptr;
    emit columnSetChanged();
    if (!m_services.columns || collectionKey.isEmpty())
        co_return;
    ai::ColumnSet *set = nullptr;
    bool failed = false;
    try {
        auto loading = m_services.columns->load(collectionKey);
        set = co_await std::move(loading);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error loading custom columns: "), std::current_exception());
        // Only noted here and reported below, after the check of the selection, so a failure for a
        // collection the user has already left brings up no message.
        failed = true;
    }
    // A load that ends after the selection moved on is not shown.
    if (!self || m_columnsKey != collectionKey)
        co_return;
    if (failed) {
        // The set is shown even though its load failed: while isLoaded() is false it cannot be
        // edited, and the connections below let a later reload be noticed.
        set = m_services.columns->set(collectionKey);
        if (!m_services.libraryReportsColumnLoadFailures)
            m_services.notifications.show(QStringLiteral("Unable to load custom columns."),
                                          storage::NotificationType::error,
                                          storage::NotificationManager::defaultDuration, QStringLiteral("102"));
    }
    m_columnSet = set;
    connect(set, &ai::ColumnSet::saveFailed, this, &ItemsTableState::showSaveFailure);
    // Signal to signal: when the set's load state changes, the views hear columnSetChanged() and
    // can ask columnsEditable() again.
    connect(set, &ai::ColumnSet::loadStateChanged, this, &ItemsTableState::columnSetChanged);
    emit columnSetChanged();
}

// --- Cells being filled ------------------------------------------------------------

void ItemsTableState::setCellProcessing(const QString &itemKey, const QString &columnName, bool processing)
{
    setCellsProcessing(QStringList{itemKey}, columnName, processing);
}

void ItemsTableState::setCellsProcessing(const QStringList &itemKeys, const QString &columnName, bool processing)
{
    // Every mark and unmark counts: dropping one would leave the banner up.
    bool changed = false;
    for (const QString &itemKey : itemKeys) {
        if (processing) {
            QSet<QString> &columns = m_processingMarks[itemKey];
            // The size shows whether the mark is new: marking the same cell twice goes from 1 to 1
            // and changes nothing. Marks are not counted, so a single unmark clears a cell marked
            // twice.
            const qsizetype before = columns.size();
            columns.insert(columnName);
            changed = changed || columns.size() != before;
            continue;
        }
        auto it = m_processingMarks.find(itemKey);
        if (it == m_processingMarks.end() || !it->remove(columnName))
            continue;
        changed = true;
        // An item without marks is removed, so an empty hash means that no cell is being filled;
        // onAiRunsCancelled() relies on that.
        if (it->isEmpty())
            m_processingMarks.erase(it);
    }
    if (changed)
        emit processingMarksChanged();
}

void ItemsTableState::onAiRunsCancelled(bool cancelled)
{
    // Only a true value matters, and it clears the marks of every item and column at once. With no
    // marks there is nothing to announce.
    if (!cancelled || m_processingMarks.isEmpty())
        return;
    m_processingMarks.clear();
    emit processingMarksChanged();
}

void ItemsTableState::setHoveredCell(const QString &itemKey, const QString &columnName, bool entering)
{
    // Leaving clears the hover without looking at which cell is named, so a move between cells
    // must report the leave before the enter. While an editor is open, entering another cell keeps
    // the hover as it is.
    std::optional<CellRef> next = m_hoveredCell;
    if (!entering)
        next.reset();
    else if (!m_activeEditorCell)
        next = CellRef{itemKey, columnName};
    if (next == m_hoveredCell)
        return;
    m_hoveredCell = std::move(next);
    emit hoveredCellChanged();
}

void ItemsTableState::setActiveEditorCell(std::optional<CellRef> cell)
{
    // Stored and announced without a comparison, and the hovered cell is left alone. Until this is
    // called with no cell, setHoveredCell() takes no new cell.
    m_activeEditorCell = std::move(cell);
    emit hoveredCellChanged();
}

void ItemsTableState::setPaletteCell(std::optional<CellRef> cell)
{
    // Unlike the editor cell, an open palette does not hold back the hover; the two are kept side
    // by side and share one signal.
    if (cell == m_paletteCell)
        return;
    m_paletteCell = std::move(cell);
    emit hoveredCellChanged();
}

} // namespace folvia::ui
