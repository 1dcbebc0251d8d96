// SPDX-License-Identifier: MIT
#include "table_cells.h"

#include <platform/debug_log.h>

#include <QMetaObject>

#include <exception>

namespace folvia::ai {

// Keeps a working registry of marked cells and a published copy, so readers see changes only when
// the copy is replaced. Marking and unmarking write the registry and queue one publish, while
// clearing publishes at once. isProcessing answers from the copy and can lag behind a mark just
// made.
TableCells::TableCells(QObject *parent) : QObject(parent)
{
}

bool TableCells::isProcessing(const QString &itemKey, const QString &columnName) const
{
    const auto found = m_published.constFind(itemKey);
    return found != m_published.constEnd() && found->contains(columnName);
}

void TableCells::setProcessingState(const QString &itemKey, const QString &columnName, bool isProcessing)
{
    auto unmark = [&] {
        const auto found = m_registry.find(itemKey);
        if (found == m_registry.end())
            return;
        found->remove(columnName);
        if (found->isEmpty())
            m_registry.erase(found);
    };
    try {
        if (isProcessing)
            m_registry[itemKey].insert(columnName);
        else
            unmark();
        schedulePublish();
    } catch (...) {
        platform::debugLog(QStringLiteral("Error updating processing state: "), std::current_exception());
        // Takes the mark back even when the call was setting it, then publishes directly, since
        // the failure may have come before a publish was queued.
        unmark();
        publish();
    }
}

void TableCells::clearProcessingState()
{
    m_registry.clear();
    publish();
}

void TableCells::publish()
{
    m_published = m_registry;
    emit processingCellsChanged(m_published);
}

void TableCells::schedulePublish()
{
    if (m_publishPending)
        return;
    m_publishPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before publishing, so a change made by a slot of the signal queues a new
            // publish.
            m_publishPending = false;
            publish();
        },
        Qt::QueuedConnection);
}

} // namespace folvia::ai
