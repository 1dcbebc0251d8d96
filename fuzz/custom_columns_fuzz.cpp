// SPDX-License-Identifier: MIT
// A collection's stored custom columns. The one-pass decoder must read what
// the JSON document and CustomColumn::fromJson read, and fail where they
// fail; what it reads must come back unchanged through the encoder.
#include "fuzz_support.h"

#include <ai/custom_column.h>

#include <platform/errors.h>
#include <platform/json_nesting.h>

#include <string>
#include <string_view>

using namespace folvia;

namespace {

const QString kCollection = QStringLiteral("ABCD2345");

struct Decoded {
    std::vector<ai::CustomColumn> columns;
    std::optional<QString> failure;
};

Decoded decoded(std::string_view text)
{
    Decoded result;
    fuzz::readExpectingAppError("the column decoder", [&] {
        try {
            result.columns = ai::decodeColumns(text, kCollection);
        } catch (const platform::AppError &error) {
            result.failure = error.message();
        }
    });
    return result;
}

// The document's reading: not too deep, parse, an array, objects only, then
// each column.
// The failure text is kept only where it comes from CustomColumn::fromJson.
Decoded fromDocument(std::string_view text)
{
    Decoded result;
    if (platform::jsonNestsDeeperThan(text)) {
        result.failure = QString();
        return result;
    }
    const auto list = nlohmann::ordered_json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        result.failure = QString();
        return result;
    }
    for (const auto &element : list) {
        if (!element.is_object()) {
            result.failure = QString();
            return result;
        }
    }
    fuzz::readExpectingAppError("CustomColumn::fromJson", [&] {
        try {
            for (const auto &element : list)
                result.columns.push_back(ai::CustomColumn::fromJson(element));
        } catch (const platform::AppError &error) {
            result.failure = error.message();
        }
    });
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const Decoded read = decoded(text);
    const Decoded reference = fromDocument(text);
    fuzz::require(read.failure.has_value() == reference.failure.has_value(),
                  "the decoder and the document disagree on whether the columns can be read");
    if (reference.failure && !reference.failure->isEmpty())
        fuzz::require(read.failure == reference.failure, "the decoder names another failure than fromJson");
    if (read.failure)
        return 0;
    fuzz::require(read.columns == reference.columns, "the decoder reads other columns than fromJson");

    const Decoded again = decoded(ai::encodeColumns(read.columns));
    fuzz::require(!again.failure, "encoded columns cannot be read back");
    fuzz::require(again.columns == read.columns, "columns change through encoding and decoding");
    return 0;
}
