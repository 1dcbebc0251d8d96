// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

namespace folvia::ai {

// One embedding vector, and the vectors of a batch in the order of its texts.
using Embedding = std::vector<double>;
using Embeddings = std::vector<Embedding>;

} // namespace folvia::ai
