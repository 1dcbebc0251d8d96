// SPDX-License-Identifier: MIT
#pragma once

// The PDF-text chunks the vector benchmarks fill their tables with: one
// fixed vector of 1,536 doubles (12 KB) per row.

#include <QByteArray>

#include <cstring>
#include <string_view>

namespace folvia::bench {

inline constexpr int kVectorDimension = 1536;

inline constexpr std::string_view kInsertPdfChunk =
    "INSERT INTO vectors_pdf_content (key, vector, metadata, parent_key, group_id, content_type) "
    "VALUES (?, ?, ?, ?, ?, ?)";

inline QByteArray vectorBlob()
{
    QByteArray blob(kVectorDimension * 8, Qt::Uninitialized);
    for (int i = 0; i < kVectorDimension; ++i) {
        const double component = 0.001 * ((i * 7919) % 2000 - 1000);
        std::memcpy(blob.data() + i * 8, &component, 8); // little-endian hosts only
    }
    return blob;
}

} // namespace folvia::bench
