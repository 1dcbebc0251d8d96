// SPDX-License-Identifier: MIT
#pragma once

#include <platform/sqlite/connection.h>

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace folvia::storage {

// The values the writers store, exactly as given: a null QString is stored
// as NULL, an empty one as the empty text.

// The twelve written columns of items (note and vector_value are never written).
struct ItemRecord {
    QString itemKey;
    qint64 lastModifiedVersion = 0;
    QString collections;
    QString groupId; // empty for the personal library
    QString title;
    QString author;
    QString year;
    QString itemType;
    QString contentType;
    QString abstract;
    QString parentItemKey; // NULL or empty for a top-level item
    QString lastModified;
};

struct NoteRecord {
    QString noteKey;
    QString parentItemKey;
    QString noteContent; // HTML
};

struct HighlightRecord {
    QString annotationKey;
    QString parentItemKey; // the annotated attachment
    QString annotationType;
    QString annotationText;
    QString annotationComment;
    QString annotationColor;
    QString annotationPageLabel;
    QString tags;
};

struct PdfContentRecord {
    QString itemKey; // the PDF attachment
    QString fileTitle;
    QString pdfContent;
};

// The SQL work of the index writers, on a connection, on its worker. Each
// writer is atomic: its delete and insert run inside one savepoint (a
// transaction of its own outside a caller's transaction), so a failing insert
// leaves the row that was there before.
//
// To store a page, make one IndexWriters inside IndexDatabase::batch and call
// its members: each statement is taken from the connection's statement cache
// once for all the writes. The static forms take them from the cache on every
// call, so they prepare nothing after the first use on a connection either.
// The IndexDatabase methods of the same names run one writer with retry.
class IndexWriters {
public:
    explicit IndexWriters(platform::sqlite::Connection &c);
    ~IndexWriters();
    IndexWriters(const IndexWriters &) = delete;
    IndexWriters &operator=(const IndexWriters &) = delete;

    // INSERT OR REPLACE: note and vector_value of an existing row become NULL.
    void upsertItem(const ItemRecord &item);
    // Replaces the note's row (at most one row per note key).
    void upsertNote(const NoteRecord &note);
    // Replaces the annotation's row (at most one row per annotation key).
    void upsertHighlight(const HighlightRecord &highlight);
    // Replaces the attachment's text (one row per attachment).
    void upsertPdfContent(const PdfContentRecord &pdf);
    // Removes the item's row and, by its own type, its note, annotation or PDF
    // text row. Children are not followed. A missing item is no failure.
    void deleteItem(const QString &itemKey);

    static void upsertItem(platform::sqlite::Connection &c, const ItemRecord &item);
    static void upsertNote(platform::sqlite::Connection &c, const NoteRecord &note);
    static void upsertHighlight(platform::sqlite::Connection &c, const HighlightRecord &highlight);
    static void upsertPdfContent(platform::sqlite::Connection &c, const PdfContentRecord &pdf);
    static void deleteItem(platform::sqlite::Connection &c, const QString &itemKey);

private:
    enum Slot {
        UpsertItem,
        DeleteNote,
        InsertNote,
        DeleteHighlight,
        InsertHighlight,
        DeletePdfContent,
        InsertPdfContent,
        SelectItemTypes,
        DeleteItem,
        Savepoint,
        Release,
        RollbackTo,
        SlotCount
    };

    platform::sqlite::Statement &statement(Slot slot);
    template <typename... Args> void run(Slot slot, const Args &...args);
    template <typename F> void atomically(F &&f);

    platform::sqlite::Connection *m_connection;
    std::array<std::optional<platform::sqlite::Connection::CachedStatement>, SlotCount> m_statements;
};

} // namespace folvia::storage
