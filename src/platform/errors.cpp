// SPDX-License-Identifier: MIT
#include "errors.h"

namespace folvia::platform {

// Stores an exception's message and builds its printable text. AppError keeps a UTF-8 copy because
// what() returns a pointer into it; that copy is made from m_message, which must therefore be
// declared first. The exception_ptr overload rethrows and passes on to the reference overload.
AppError::AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString())
{
}

QString AppError::printable() const
{
    return QStringLiteral("Exception: ") + m_message;
}

QString StateError::printable() const
{
    return QStringLiteral("Bad state: ") + message();
}

QString printable(const std::exception &error)
{
    // The virtual call lets a StateError print its own prefix.
    if (auto *app = dynamic_cast<const AppError *>(&error))
        return app->printable();
    return QString::fromUtf8(error.what());
}

QString printable(const std::exception_ptr &error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return printable(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace folvia::platform
