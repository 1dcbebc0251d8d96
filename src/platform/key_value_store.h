// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

class QSettings;

namespace folvia::platform {

class AsyncMutex;

// The platform's key-value settings store: a few values that must be readable
// before any database exists (database_directory, ai_batch_size, ...).
// Every write reaches the disk before the call returns, because some callers
// exit the program right after writing.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void setInt(const QString &key, qint64 value) = 0;
    virtual void setBool(const QString &key, bool value) = 0;
    virtual void remove(const QString &key) = 0;
    // The same write made off the interface thread: the task ends once the
    // value has reached the disk, and writes started one after another land
    // in that order. A store without a file of its own writes at once.
    virtual QCoro::Task<> setIntOffThread(QString key, qint64 value);
    // Several such values in one write, in the order given.
    virtual QCoro::Task<> setIntsOffThread(QList<std::pair<QString, qint64>> values);
};

// QSettings-backed store: the native per-user store, or an INI file at an
// explicit path (tests, portable runs). A value of another type reads as absent.
class SettingsKeyValueStore final : public KeyValueStore {
public:
    SettingsKeyValueStore();                                // native per-user store
    explicit SettingsKeyValueStore(const QString &iniPath); // INI file
    ~SettingsKeyValueStore() override;

    std::optional<QString> getString(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void setInt(const QString &key, qint64 value) override;
    void setBool(const QString &key, bool value) override;
    void remove(const QString &key) override;
    QCoro::Task<> setIntOffThread(QString key, qint64 value) override;
    QCoro::Task<> setIntsOffThread(QList<std::pair<QString, qint64>> values) override;

private:
    void write(const QString &key, const QVariant &value);
    std::unique_ptr<QSettings> m_settings;
    std::shared_ptr<AsyncMutex> m_offThreadOrder;
};

} // namespace folvia::platform
