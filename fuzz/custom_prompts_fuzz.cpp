// SPDX-License-Identifier: MIT
// The stored prompt list; what it reads comes back unchanged when stored.
#include "fuzz_support.h"

#include <ai/custom_prompt.h>

using namespace folvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    fuzz::readExpectingAppError("the prompt decoder", [&] {
        const QList<ai::CustomPrompt> prompts = ai::decodePrompts(text);
        fuzz::require(ai::decodePrompts(ai::encodePrompts(prompts)) == prompts,
                      "prompts change through encoding and decoding");
        ai::withEnabledModels(prompts, {QStringLiteral("gpt-4o")}, QStringLiteral("gpt-4o-mini"));
    });
    return 0;
}
