// SPDX-License-Identifier: MIT
#pragma once

#include <storage/index_writers.h>

#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <vector>

namespace folvia::platform::sqlite {
class Connection;
}

namespace folvia::zotero {

// Who stores an item: the full indexing run, or the refresh of one item by
// the incremental sync. They differ in the key stored, in how the kinds of
// child rows are chosen and in the title given to a PDF's full text.
enum class StoreKind { FullRun, Refresh };

// The kinds of item content, in this order. The item views pick each
// source's icon and colour by it.
enum class AnnotationType { note, annotation, pdfContent, abstract };

// "AnnotationType." followed by the value's name.
QString annotationTypeText(AnnotationType type);

// A PDF attachment whose full text is to be fetched after its rows are written.
struct FullTextRequest {
    QString itemKey;
    QString title;
    QString filename; // data.filename in its text form ("" when absent), for the log
};

// The index rows of one Zotero item, ready to be written.
struct ItemRows {
    storage::ItemRecord item;
    std::optional<storage::NoteRecord> note;
    std::optional<storage::HighlightRecord> highlight;
    std::optional<FullTextRequest> fullText;
};

// The rows of one item's `data` map. key is the key stored by a refresh (a
// full run stores data.key); groupId is "" for the personal library.
// Absent and null fields take their defaults. Throws platform::AppError
// naming the field when key, itemType, contentType, parentItem,
// dateModified, annotationType, annotationColor or annotationPageLabel is
// present but not a text, or version is present but not an integer.
ItemRows mapZoteroItem(const nlohmann::ordered_json &data, const QString &key, const QString &groupId, StoreKind kind);

// The rows of an items page, mapped in order. One item that cannot be mapped
// ends the page: the rows before it are kept and its failure is given. An
// item whose key is not a Zotero key is skipped with a debug line.
struct MappedItemsPage {
    std::vector<ItemRows> rows;
    std::exception_ptr failure;
};
MappedItemsPage mapItemsPage(const nlohmann::ordered_json &items, const QString &groupId);

// The `data` map of a single item's answer; throws platform::AppError when
// the answer is not an object or its data is not one.
const nlohmann::ordered_json &itemDataOf(const nlohmann::ordered_json &item);

// Writes the rows with the index writers, on the database's worker, inside
// the caller's transaction when there is one.
void writeItemRows(platform::sqlite::Connection &connection, const ItemRows &rows);

// The first run of exactly four ASCII digits with a word boundary on each
// side in data.date ("2019-05-01" gives "2019", "12345" nothing); "" when
// the date is absent, empty or has no such run.
QString extractYear(const nlohmann::ordered_json &data);

// The first creator's lastName in its text form, trimmed; "" when creators
// is absent, not a list, empty, or its first entry has no lastName.
QString firstCreatorLastName(const nlohmann::ordered_json *creators);

} // namespace folvia::zotero
