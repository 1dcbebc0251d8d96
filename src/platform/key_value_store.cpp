// SPDX-License-Identifier: MIT
#include "key_value_store.h"

#include "errors.h"

#include <QSettings>

namespace folvia::platform {

SettingsKeyValueStore::SettingsKeyValueStore() : m_settings(std::make_unique<QSettings>()) {}

SettingsKeyValueStore::SettingsKeyValueStore(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

SettingsKeyValueStore::~SettingsKeyValueStore() = default;

std::optional<QString> SettingsKeyValueStore::getString(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> SettingsKeyValueStore::getInt(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    // INI files give texts back; a text that is a whole number counts.
    const qint64 n = v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

std::optional<bool> SettingsKeyValueStore::getBool(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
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
}

void SettingsKeyValueStore::write(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw AppError(QStringLiteral("Could not write the setting ") + key);
}

} // namespace folvia::platform
