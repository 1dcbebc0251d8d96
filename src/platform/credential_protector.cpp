// SPDX-License-Identifier: MIT
#include <QtGlobal>

#ifndef Q_OS_WIN

#include "credential_protector.h"

#include "errors.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folvia::platform {

namespace {

const QLatin1String kMarker("sbx:v1:");
const QLatin1String kKeyFileName("credential.key");

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

void initSodium()
{
    static const int result = sodium_init();
    if (result < 0)
        throw AppError(QStringLiteral("Could not initialise the credential protection library"));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Secretbox with a random key kept in one file readable by the user only.
// The key is read or made on first use and kept in memory; every call is
// serialised because the preferences store protects from its database worker.
class SecretboxProtector final : public CredentialProtector {
public:
    SecretboxProtector(QString keyFolder, KeyReplacedHook onKeyReplaced)
        : m_keyFolder(std::move(keyFolder)), m_onKeyReplaced(std::move(onKeyReplaced))
    {
    }

    ~SecretboxProtector() override { sodium_memzero(m_key.data(), m_key.size()); }

    QString protect(const QString &plain) override
    {
        std::optional<QString> replaced;
        {
            std::lock_guard lock(m_mutex);
            replaced = ensureWritableKey();
        }
        // Outside the lock: the hook may take its time or call back.
        if (replaced && m_onKeyReplaced)
            m_onKeyReplaced(*replaced);
        std::lock_guard lock(m_mutex);
        const QByteArray message = plain.toUtf8();
        QByteArray box(static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(),
                       Qt::Uninitialized);
        auto *nonce = reinterpret_cast<unsigned char *>(box.data());
        randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char *>(message.constData()),
                              static_cast<unsigned long long>(message.size()), nonce, m_key.data());
        return kMarker + QString::fromLatin1(box.toBase64());
    }

    std::optional<QString> unprotect(const QString &stored) override
    {
        if (!isProtected(stored))
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        try {
            ensureKey(false);
        } catch (const AppError &) {
            return std::nullopt;
        }
        if (!m_loaded)
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMarker.size()).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        const QByteArray &box = *decoded;
        constexpr auto overhead = static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
        if (box.size() < overhead)
            return std::nullopt;
        const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
        QByteArray message(box.size() - overhead, Qt::Uninitialized);
        if (crypto_secretbox_open_easy(
                reinterpret_cast<unsigned char *>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
                static_cast<unsigned long long>(box.size()) - crypto_secretbox_NONCEBYTES, nonce, m_key.data()) != 0)
            return std::nullopt;
        return QString::fromUtf8(message);
    }

    bool isProtected(const QString &stored) const override { return stored.startsWith(kMarker); }

private:
    QString keyPath() const { return QDir(m_keyFolder).filePath(kKeyFileName); }

    // Loads the key; with create, makes one when there is no key file yet.
    // A key file that is there but unusable is left where it is here:
    // reading never destroys what might still be recovered by hand.
    void ensureKey(bool create)
    {
        if (m_loaded)
            return;
        const QString path = keyPath();
        if (!QFileInfo::exists(path)) {
            if (!create)
                return;
            makeKeyFile(path);
        }
        const QFileInfo info(path);
        if (!info.isFile())
            throw AppError(QStringLiteral("The credential key file is damaged: ") + QDir::toNativeSeparators(path));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Could not read the credential key: ") + file.errorString());
        const QByteArray bytes = file.read(static_cast<qint64>(m_key.size()) + 1);
        if (bytes.size() != static_cast<qsizetype>(m_key.size()))
            throw AppError(QStringLiteral("The credential key file is damaged: ") + QDir::toNativeSeparators(path));
        std::memcpy(m_key.data(), bytes.constData(), m_key.size());
        m_loaded = true;
    }

    // The key for a write. An unusable key file would block every later
    // credential write, so the user could never sign in again: it is moved
    // aside (kept for inspection, never deleted) and a new key made. Gives
    // the text for the error log when that happened. Throws when no key can
    // be had at all (the folder cannot be written).
    std::optional<QString> ensureWritableKey()
    {
        QString damage;
        try {
            ensureKey(true);
            return std::nullopt;
        } catch (const AppError &error) {
            damage = error.message();
        }
        const QString path = keyPath();
        const QString aside = freeAsideName(path);
        if (!QDir().rename(path, aside)) {
            // Another process may have replaced it in the meantime; if not,
            // this throws why the key cannot be used.
            ensureKey(true);
            return std::nullopt;
        }
        ensureKey(true);
        return damage + QStringLiteral(". It was moved to ") + QDir::toNativeSeparators(aside) +
               QStringLiteral(" and a new key was made; the stored credentials must be entered again.");
    }

    static QString freeAsideName(const QString &path)
    {
        QString aside = path + QStringLiteral(".damaged");
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = path + QStringLiteral(".damaged-") + QString::number(n);
        return aside;
    }

    // Writes a fresh key to a private temporary file and links it into place,
    // so no reader ever sees a partial key and a key made at the same time by
    // another process is kept rather than overwritten.
    void makeKeyFile(const QString &path)
    {
        if (!QDir().mkpath(m_keyFolder))
            throw AppError(QStringLiteral("Could not create the folder for the credential key: ") +
                           QDir::toNativeSeparators(m_keyFolder));
        QByteArray tempPath = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
        const int fd = ::mkstemp(tempPath.data());
        if (fd < 0)
            throw AppError(QStringLiteral("Could not create the credential key: ") + systemError(errno));
        Key key;
        randombytes_buf(key.data(), key.size());
        const bool written =
            ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
        const int writeError = errno;
        sodium_memzero(key.data(), key.size());
        ::close(fd);
        if (!written) {
            ::unlink(tempPath.constData());
            throw AppError(QStringLiteral("Could not write the credential key: ") + systemError(writeError));
        }
        const int linked = ::link(tempPath.constData(), QFile::encodeName(path).constData());
        const int linkError = errno;
        ::unlink(tempPath.constData());
        if (linked != 0 && linkError != EEXIST)
            throw AppError(QStringLiteral("Could not store the credential key: ") + systemError(linkError));
    }

    const QString m_keyFolder;
    const KeyReplacedHook m_onKeyReplaced;
    std::mutex m_mutex;
    Key m_key{};
    bool m_loaded = false;
};

} // namespace

std::unique_ptr<CredentialProtector> makePlatformCredentialProtector(const QString &keyFolder,
                                                                     KeyReplacedHook onKeyReplaced)
{
    initSodium();
    return std::make_unique<SecretboxProtector>(keyFolder, std::move(onKeyReplaced));
}

} // namespace folvia::platform

#endif
