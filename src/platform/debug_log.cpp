// SPDX-License-Identifier: MIT
#include "debug_log.h"

#include "errors.h"
#include "redaction.h"

#include <QMutex>

#include <vector>

namespace folvia::platform {

// Sends debug lines to the logging category and to the registered captures. Each line is redacted
// once, and both outputs get that same text. A capture joins a shared list when constructed and
// leaves it when destroyed; one mutex guards that list and the lines the captures hold.
Q_LOGGING_CATEGORY(lcFolvia, "folvia.debug")

namespace {

QMutex &captureMutex()
{
    static QMutex mutex;
    return mutex;
}

std::vector<DebugLogCapture *> &captures()
{
    static std::vector<DebugLogCapture *> list;
    return list;
}

} // namespace

void debugLog(const QString &line)
{
    const QString safe = redactSecrets(line);
    qCDebug(lcFolvia).noquote() << safe;
    // Held through the whole loop, so a capture's destructor waits here and cannot finish while
    // its append runs.
    QMutexLocker lock(&captureMutex());
    for (DebugLogCapture *capture : captures())
        capture->append(safe);
}

QString loggedValue(const QString &value)
{
    if (value.size() <= kMaxLoggedValueLength)
        return value;
    // If unit 199 is a high surrogate, 199 units are kept instead of 200; the ellipsis comes on
    // top.
    qsizetype cut = kMaxLoggedValueLength;
    // Never split a surrogate pair.
    if (value.at(cut - 1).isHighSurrogate())
        --cut;
    return value.left(cut) + QChar(0x2026);
}

void debugLog(const QString &prefix, const std::exception_ptr &error)
{
    debugLog(prefix + printable(error));
}

DebugLogCapture::DebugLogCapture()
{
    QMutexLocker lock(&captureMutex());
    captures().push_back(this);
}

DebugLogCapture::~DebugLogCapture()
{
    QMutexLocker lock(&captureMutex());
    std::erase(captures(), this);
}

QStringList DebugLogCapture::lines() const
{
    QMutexLocker lock(&captureMutex());
    return m_lines;
}

bool DebugLogCapture::contains(const QString &fragment) const
{
    return count(fragment) > 0;
}

int DebugLogCapture::count(const QString &fragment) const
{
    QMutexLocker lock(&captureMutex());
    int n = 0;
    for (const QString &line : m_lines)
        n += line.contains(fragment) ? 1 : 0;
    return n;
}

void DebugLogCapture::clear()
{
    QMutexLocker lock(&captureMutex());
    m_lines.clear();
}

// Takes no lock: debugLog already holds the mutex, which is not recursive.
void DebugLogCapture::append(const QString &line)
{
    m_lines.push_back(line);
}

} // namespace folvia::platform
