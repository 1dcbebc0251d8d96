// SPDX-License-Identifier: MIT
#pragma once

#include <platform/errors.h>

namespace folvia::update {

// A failed step of the update check or the installer download.
class UpdateError : public platform::AppError {
public:
    using AppError::AppError;
};

} // namespace folvia::update
