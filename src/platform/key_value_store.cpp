// SPDX-License-Identifier: MIT
#include "key_value_store.h"

#include "async.h"
#include "errors.h"

#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace folvia::platform {

QCoro::Task<> KeyValueStore::setIntOffThread(QString key, qint64 value)
{
    setInt(key, value);
    co_return;
}

QCoro::Task<> KeyValueStore::setIntsOffThread(QList<std::pair<QString, qint64>> values)
{
    for (const auto &[key, value] : values) {
        auto writing = setIntOffThread(key, value);
        co_await std::move(writing);
    }
}

SettingsKeyValueStore::SettingsKeyValueStore()
    : m_settings(std::make_unique<QSettings>()), m_offThreadOrder(std::make_shared<AsyncMutex>())
{
}

SettingsKeyValueStore::SettingsKeyValueStore(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)),
      m_offThreadOrder(std::make_shared<AsyncMutex>())
{
}

SettingsKeyValueStore::~SettingsKeyValueStore() = default;

namespace {

// The value as the text an INI file holds. Values written in this run come
// back from QSettings with their own type, but read from the file after a
// restart they are texts; judging every value by its text form makes a read
// give the same answer in both cases. Lists and other kinds are no text.
std::optional<QString> storedText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toString();
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> SettingsKeyValueStore::getString(const QString &key) const
{
    return storedText(m_settings->value(key));
}

std::optional<qint64> SettingsKeyValueStore::getInt(const QString &key) const
{
    const std::optional<QString> text = storedText(m_settings->value(key));
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 n = text->trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

std::optional<bool> SettingsKeyValueStore::getBool(const QString &key) const
{
    const std::optional<QString> text = storedText(m_settings->value(key));
    if (!text)
        return std::nullopt;
    const QString lower = text->trimmed().toLower();
    if (lower == QLatin1String("true"))
        return true;
    if (lower == QLatin1String("false"))
        return false;
    return std::nullopt;
}

void SettingsKeyValueStore::setString(const QString &key, const QString &value)
{
    write(key, value);
}

void SettingsKeyValueStore::setInt(const QString &key, qint64 value)
{
    write(key, value);
}

void SettingsKeyValueStore::setBool(const QString &key, bool value)
{
    write(key, value);
}

void SettingsKeyValueStore::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw AppError(QStringLiteral("Could not remove the setting ") + key);
}

QCoro::Task<> SettingsKeyValueStore::setIntOffThread(QString key, qint64 value)
{
    auto writing = setIntsOffThread({{std::move(key), value}});
    co_await std::move(writing);
}

QCoro::Task<> SettingsKeyValueStore::setIntsOffThread(QList<std::pair<QString, qint64>> values)
{
    // A QSettings object belongs to one thread, so the worker writes through
    // one of its own on the same file. Qt shares one in-memory copy of a file
    // between the objects of a process, so this store reads the new values at
    // once. Only what the task holds is used after it resumes.
    const std::shared_ptr<AsyncMutex> order = m_offThreadOrder;
    const QString file = m_settings->fileName();
    const QSettings::Format format = m_settings->format();
    auto locking = order->lock();
    AsyncMutex::Guard inOrder = co_await std::move(locking);
    auto writing = QtConcurrent::run(backgroundPool(), [file, format, values] {
        QSettings settings(file, format);
        for (const auto &[key, value] : values)
            settings.setValue(key, value);
        settings.sync();
        return settings.status() == QSettings::NoError;
    });
    const bool written = co_await std::move(writing);
    if (!written) {
        QStringList keys;
        for (const auto &entry : values)
            keys.append(entry.first);
        throw AppError(QStringLiteral("Could not write the setting ") + keys.join(QStringLiteral(", ")));
    }
}

void SettingsKeyValueStore::write(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw AppError(QStringLiteral("Could not write the setting ") + key);
}

} // namespace folvia::platform
