// SPDX-License-Identifier: MIT
// An embedding answer in both shapes the providers use, with and without a
// dimension hint.
#include "fuzz_support.h"

#include <ai/embedding_response.h>

using namespace folvia;

// Feeds one input to parseEmbeddingResponse four times, two shapes by the hints 0 and 3, once the
// shared reset and the JSON repair check are done. An AppError ends only the combination that
// raised it, while a failed require or another exception aborts the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const QByteArray body = fuzz::bytesOf(data, size);
    fuzz::checkJsonRepair(body);
    for (const ai::EmbeddingResponseShape shape :
         {ai::EmbeddingResponseShape::DataList, ai::EmbeddingResponseShape::EmbeddingValues}) {
        for (const std::size_t hint : {std::size_t{0}, std::size_t{3}}) {
            fuzz::readExpectingAppError("the embedding reader", [&] {
                const ai::ParsedEmbeddings parsed = ai::parseEmbeddingResponse(body, shape, hint);
                fuzz::require(!parsed.wellShaped || parsed.json, "well shaped but not JSON");
                // Only a well-shaped list is counted: two elements with one vector abort, extra
                // vectors pass.
                if (shape == ai::EmbeddingResponseShape::DataList && parsed.wellShaped)
                    fuzz::require(parsed.vectors.size() >= parsed.dataElements,
                                  "an element of the list without its vector");
            });
        }
    }
    return 0;
}
