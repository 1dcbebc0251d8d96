// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <exception>

namespace folvia::platform {

Q_DECLARE_LOGGING_CATEGORY(lcFolvia)

// Writes one debug line. Secrets are masked first; the line then goes to the
// "folvia.debug" category and to every live DebugLogCapture. Thread-safe.
void debugLog(const QString &line);

// Writes prefix + the printable text of the error.
void debugLog(const QString &prefix, const std::exception_ptr &error);

// The most characters of one outside value (a key, name, title or header
// from a server or a file) that a debug line quotes.
inline constexpr qsizetype kMaxLoggedValueLength = 200;

// The value as a debug line quotes it: at most kMaxLoggedValueLength
// characters, a longer one cut and ended with "…", so a hostile or broken
// value cannot flood the log.
QString loggedValue(const QString &value);

// Collects the debug lines written while it lives (tests).
class DebugLogCapture {
public:
    DebugLogCapture();
    ~DebugLogCapture();
    DebugLogCapture(const DebugLogCapture &) = delete;
    DebugLogCapture &operator=(const DebugLogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &fragment) const;
    int count(const QString &fragment) const;
    void clear();

private:
    friend void debugLog(const QString &line);
    void append(const QString &line);
    QStringList m_lines;
};

} // namespace folvia::platform
