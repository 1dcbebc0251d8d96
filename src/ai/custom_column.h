// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folvia::ai {

// The four kinds of item text an answer can use, in the order the column
// format writes them: notes, highlights, abstract, pdf_content.
struct SourceFlags {
    bool notes = false;
    bool highlights = false;
    bool abstract = false;
    bool pdfContent = false;

    static SourceFlags all() { return {true, true, true, true}; }

    // {"notes", "highlights", "abstract", "pdf_content"}, in that order.
    nlohmann::ordered_json toJson() const;
    // True only where the object holds the value true; anything that is not
    // an object reads as all false.
    static SourceFlags fromJson(const nlohmann::ordered_json &value);

    bool operator==(const SourceFlags &) const = default;
};

// The cell texts of one column by item key, in the order the keys were first
// set (the stored order). Texts are held as UTF-8, the form they are stored
// in, and become QStrings only where one is asked for: a large collection's
// list holds hundreds of megabytes of them, and UTF-16 would double that.
// Copies share their data until one is changed, so a snapshot for the writer
// costs nothing.
class ColumnValues {
public:
    // A key and its text, both UTF-8.
    struct Entry {
        QByteArray key;
        QByteArray text;
        bool operator==(const Entry &) const = default;
    };

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(const QString &itemKey) const;
    // The text of the key; the empty text when it has none.
    QString value(const QString &itemKey) const;
    // The same as stored, in UTF-8 (the key in UTF-8 too), as a view of the
    // text these values hold, so it is to be used while they, or a copy of
    // them, are there. `next` is where the caller guesses the key stands,
    // for a walk in stored order: the entry there is compared first, and
    // `next` is left after the one found.
    QByteArrayView utf8Value(const QByteArray &itemKey, qsizetype &next) const;
    // Sets the key's text, keeping its place when it has one. Unpaired
    // surrogates become U+FFFD, as in the stored form.
    void set(const QString &itemKey, const QString &text);
    void remove(const QString &itemKey);

    // The stored form: the entries in order, and a key added with its text
    // in UTF-8 the caller has checked (a parsed document's strings). False,
    // and nothing changes, when the key has a text already.
    const QList<Entry> &entries() const { return m_entries; }
    bool addUtf8(const QByteArray &itemKey, QByteArray text);

    // For a reader that leaves the texts of a loaded list where they stand
    // in the list's block: keys and texts handed to addUtf8 may then be
    // QByteArray::fromRawData views into `storage`, which these values and
    // their copies keep. The block goes with the last of them, so a text
    // replaced later still holds its old bytes until then; that is never
    // more than the list that was read. replaceText gives entry `index` a
    // new text, for a reader that unescapes it in place after the list was
    // found readable.
    void keepStorage(std::shared_ptr<const void> storage) { m_storage = std::move(storage); }
    void replaceText(qsizetype index, QByteArray text) { m_entries[index].text = std::move(text); }

    // The same texts in order without the key lookup: all a writer needs,
    // and the live values keep their lookup to themselves, so the next
    // change does not copy it.
    ColumnValues entriesOnly() const
    {
        ColumnValues copy;
        copy.m_entries = m_entries;
        copy.m_storage = m_storage;
        return copy;
    }

    bool operator==(const ColumnValues &other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
    QHash<QByteArray, qsizetype> m_index;
    std::shared_ptr<const void> m_storage;
};

// One custom column of a collection's items table: its key (`name`), header
// text, width, one text per item and, for an AI column, the AI settings. The
// stored form is a JSON object with the keys name, displayName, width,
// values and aiConfig in that order; keys this program does not know are kept
// and written back after them. aiConfig is kept as stored (its shape is
// checked where it is used, see AiColumnConfig).
class CustomColumn {
public:
    static constexpr double kDefaultWidth = 200.0;

    CustomColumn() = default;

    QString name;
    QString displayName;
    double width = kDefaultWidth;
    ColumnValues values;
    // null when the stored column has none.
    nlohmann::ordered_json aiConfig;
    // Unknown keys in stored order.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> extraKeys;

    nlohmann::ordered_json toJson() const;

    // Reads one stored column. Absent or null members take their defaults
    // ("" for the texts, 200.0 for the width, no values, no aiConfig); a null
    // cell text counts as absent. Throws AppError when the value is not an
    // object or a member has another JSON type.
    static CustomColumn fromJson(const nlohmann::ordered_json &value);

    bool operator==(const CustomColumn &other) const = default;
};

// The column key of a header text: lower case, every " " replaced by "_".
QString deriveColumnName(const QString &displayName);

// A column whose name begins with "_" is drawn like the others, but it is
// never stored and Table Settings does not list it.
bool isVisibleColumn(const CustomColumn &column);

// How the "enabled" member of an aiConfig is read: the header's "AI" badge
// also takes the text "true"; everything that runs or edits the column takes
// only the boolean.
enum class AiFlag { booleanOnly, booleanOrText };
// Whether the aiConfig is an object whose "enabled" turns its AI on.
bool isAiColumn(const nlohmann::ordered_json &aiConfig, AiFlag reading = AiFlag::booleanOnly);

// The aiConfig of a column without AI: not enabled, empty instructions and
// model, no overwrite, all four sources off.
nlohmann::ordered_json disabledAiConfig();

// {"enabled": true, "instructions", "model", "overwriteContent",
//  "inputSources"}, in that order.
nlohmann::ordered_json enabledAiConfig(const QString &instructions, const QString &model, bool overwriteContent,
                                       const SourceFlags &sources);

// Typed reads of an aiConfig object. Each throws AppError naming the member
// when the member has another type than the format gives.
struct AiColumnConfig {
    // aiConfig must be an object and enabled a boolean.
    static bool isEnabled(const nlohmann::ordered_json &aiConfig);
    // instructions as stored; none when absent or null.
    static std::optional<QString> instructions(const nlohmann::ordered_json &aiConfig);
    static std::optional<QString> model(const nlohmann::ordered_json &aiConfig);
    // overwriteContent; false when absent or null.
    static bool overwriteContent(const nlohmann::ordered_json &aiConfig);
    // inputSources; none when absent or null, an object otherwise.
    static std::optional<nlohmann::ordered_json> inputSources(const nlohmann::ordered_json &aiConfig);
};

// The whole stored list of a collection as UTF-8 JSON text (an array of
// CustomColumn::toJson objects, compact, invalid UTF-16 replaced by U+FFFD).
// Written in one pass: a list can hold tens of megabytes of cell texts.
std::string encodeColumns(const std::vector<CustomColumn> &columns);
// The same into `out`, replacing what it held and keeping its room.
void encodeColumns(const std::vector<CustomColumn> &columns, std::string &out);
// The same into the room `room(bytes)` gives for the text's exact length.
void encodeColumns(const std::vector<CustomColumn> &columns, const std::function<char *(std::size_t)> &room);

// Reads a stored list back into columns. Gives the same columns as
// CustomColumn::fromJson over each element of the parsed array, and fails
// the same way, in the same order: invalid JSON, a value that is not an
// array, an element that is not an object, then the first column whose
// members have the wrong types. Text nested deeper than
// platform::kMaxJsonNesting is refused first. Throws AppError. Takes any
// text: this is the entry point for checking the reader against arbitrary
// input.
std::vector<CustomColumn> decodeColumns(std::string_view text, const QString &collectionId);
// The same for the `size` bytes at the start of `block`, followed by
// `padding` readable bytes. With enough of them (storage's
// kColumnTextPadding) the list is read where it is and the cell texts stay
// in the block, unescaped in place (the block's text is changed); else the
// text is copied first. A list that is not read in one pass is read from the
// unchanged text.
std::vector<CustomColumn> decodeColumns(const std::shared_ptr<char> &block, std::size_t size, std::size_t padding,
                                        const QString &collectionId);

// A QString as UTF-8, unpaired surrogates replaced by U+FFFD.
std::string toUtf8String(const QString &text);
QByteArray toUtf8Bytes(const QString &text);
QString fromJsonString(const nlohmann::ordered_json &value);

} // namespace folvia::ai
