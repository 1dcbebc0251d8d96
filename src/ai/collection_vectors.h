// SPDX-License-Identifier: MIT
#pragma once

#include "embedding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace folvia::ai {

// The stored chunks of a list of items in one group, read in one query per
// source kind and held in memory for ranking: the vectors of the common
// length back to back in one block, the rest apart. Rows are ordered as
// retrieval walks them: by the item's place in the list, then by source kind
// (abstract, highlights, notes, pdf_content), then by key. An item listed
// twice has its rows twice, as a walk item by item would. Immutable once
// read, except for the record of which chunks could be read, which any thread
// may fill in (under its own lock).
class CollectionVectors {
public:
    // The source kinds in walking order.
    static constexpr int kTypeCount = 4;
    static QString typeName(int type);

    struct Row {
        std::uint32_t item = 0; // place in itemKeys
        std::uint8_t type = 0;  // index into the walking order
        // The row of the block, or none: the vector is odd[oddIndex].
        std::optional<std::size_t> blockRow;
        std::size_t oddIndex = 0;
        std::string_view metadata; // the stored JSON text, UTF-8, held by the collection
    };

    CollectionVectors(QStringList itemKeys, QString groupId, std::size_t dimension);

    const QStringList &itemKeys() const { return m_itemKeys; }
    const QString &groupId() const { return m_groupId; }
    std::size_t dimension() const { return m_dimension; }
    const std::vector<Row> &rows() const { return m_rows; }
    std::size_t blockRows() const { return m_blockRows; }
    const double *block() const { return m_block.get(); }
    const std::vector<Embedding> &odd() const { return m_odd; }

    // The store's change count taken before the read.
    quint64 changeCount() const { return m_changeCount; }
    void setChangeCount(quint64 count) { m_changeCount = count; }

    // The chunk text of row i when every row of its item up to it, in walking
    // order, holds a readable chunk_content; none otherwise (the first
    // unreadable row ends its item); error then receives that row's failure.
    std::optional<QString> chunkContent(std::size_t row, std::exception_ptr *error) const;

    // Builds the rows: called by the reader only.
    // Room for rows; the first likelyRows are mapped ahead of the reader.
    void reserveBlock(std::size_t rows, std::size_t likelyRows);
    double *appendBlockRow();
    std::size_t appendOdd(Embedding vector);
    // A copy of the text that lives as long as the collection.
    std::string_view keepText(std::string_view text);
    void setRows(std::vector<Row> rows);
    // Waits until the pages of the block are all mapped; the reader calls
    // it before it hands the collection over.
    void finishBlock();

private:
    struct ItemCheck {
        std::size_t readable = 0; // rows from the item's first known to be readable
        bool failed = false;      // the row after them is not
        std::exception_ptr error;
    };

    QStringList m_itemKeys;
    QString m_groupId;
    std::size_t m_dimension;
    struct FreeBlock {
        void operator()(void *block) const;
    };
    struct Populating;
    std::unique_ptr<double, FreeBlock> m_block;
    std::shared_ptr<Populating> m_populating;
    // The rows' texts, back to back in a few large pieces: a collection holds
    // about a hundred thousand of them.
    std::vector<std::unique_ptr<char, FreeBlock>> m_texts;
    char *m_textsAt = nullptr;
    std::size_t m_textsLeft = 0;
    std::size_t m_blockCapacity = 0;
    std::size_t m_blockRows = 0;
    std::vector<Embedding> m_odd;
    std::vector<Row> m_rows;
    std::vector<std::size_t> m_itemStart; // rows of item i: [m_itemStart[i], m_itemStart[i + 1])
    quint64 m_changeCount = 0;

    mutable std::mutex m_checkLock;
    mutable std::vector<ItemCheck> m_checks;
    mutable std::vector<QString> m_contents;
};

using CollectionVectorsPtr = std::shared_ptr<CollectionVectors>;

} // namespace folvia::ai
