// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace folvia::test {

// The /fulltext answer body of a PDF whose text is made on request
// ({"content": text, "indexedPages": 1, "totalPages": 1}, compact), written
// straight into bytes: a benchmark fetches thousands of these texts of tens
// of kilobytes, and building each through a JSON value and its escaping
// would make the fake the slowest part of the run. None when the key holds a
// character that JSON escapes; the caller then builds the body the general way.
std::optional<QByteArray> syntheticFullTextBody(const QString &key, qsizetype bytes);

} // namespace folvia::test
