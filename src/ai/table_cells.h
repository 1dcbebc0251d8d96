// SPDX-License-Identifier: MIT
#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

namespace folvia::ai {

// Item key -> names of the columns whose cell of that item is being filled.
using ProcessingMap = QMap<QString, QSet<QString>>;

// Which cells of the items table are being filled by AI, for the whole
// process: the registry the runs and cell actions write, and the published
// copy every text cell watches. Lives on the event loop's thread.
class TableCells : public QObject {
    Q_OBJECT

public:
    explicit TableCells(QObject *parent = nullptr);

    // The registry as written so far.
    const ProcessingMap &processingRegistry() const { return m_registry; }
    // The copy the cells show: the registry as it stood when last published.
    const ProcessingMap &processingCells() const { return m_published; }

    bool isProcessing(const QString &itemKey, const QString &columnName) const;

    // Marks (or unmarks) one cell; an unmarked item with no cell left is
    // dropped. The copy is published after the current event, once for all
    // changes made until then.
    void setProcessingState(const QString &itemKey, const QString &columnName, bool isProcessing);

    // Empties the registry and publishes the empty map at once.
    void clearProcessingState();

    // While false, the table lets go of its active cell after each frame. A
    // column run sets it for as long as it runs.
    bool keepActiveCell() const { return m_keepActiveCell; }
    void setKeepActiveCell(bool keep) { m_keepActiveCell = keep; }

signals:
    void processingCellsChanged(const folvia::ai::ProcessingMap &cells);

private:
    void publish();
    void schedulePublish();

    ProcessingMap m_registry;
    ProcessingMap m_published;
    bool m_publishPending = false;
    bool m_keepActiveCell = false;
};

} // namespace folvia::ai
