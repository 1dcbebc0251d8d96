// SPDX-License-Identifier: MIT
#include "error_text.h"

#include "errors.h"

namespace folvia::platform {

// Rethrows the stored exception to learn its type, testing AppError before its base
// std::exception, and gives a null text for a null pointer.
QString messageText(const std::exception_ptr &error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace folvia::platform
