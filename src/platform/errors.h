// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace folvia::platform {

// A failure raised with a message. Prints as "Exception: " + message.
class AppError : public std::exception {
public:
    explicit AppError(QString message);
    const char *what() const noexcept override { return m_utf8.c_str(); }
    const QString &message() const { return m_message; }
    virtual QString printable() const;

private:
    QString m_message;
    std::string m_utf8;
};

// A failure of program state. Prints as "Bad state: " + message.
class StateError : public AppError {
public:
    using AppError::AppError;
    QString printable() const override;
};

// The printable text of any exception: AppError and StateError print their own
// form, other std::exceptions their what(), anything else "Unknown error".
QString printable(const std::exception &error);
QString printable(const std::exception_ptr &error);

} // namespace folvia::platform
