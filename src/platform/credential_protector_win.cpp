// SPDX-License-Identifier: MIT
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "credential_protector.h"

#include "errors.h"

#include <QByteArray>

#include <windows.h>

#include <dpapi.h>

namespace folvia::platform {

namespace {

// Turns a credential into storable text and back with DPAPI. protect encrypts the UTF-8 bytes and
// returns the marker followed by Base64; unprotect undoes those steps in reverse and gives nullopt
// as soon as one fails. The marker tells protected text from other text, and it must be cut off
// before decoding.
const QLatin1String kMarker("dpapi:v1:");

// Windows' per-user data protection: the value can be read back only by the
// same user on the same machine, so a copied workspace reads as absent.
class DpapiProtector final : public CredentialProtector {
public:
    QString protect(const QString &plain) override
    {
        QByteArray message = plain.toUtf8();
        DATA_BLOB in{static_cast<DWORD>(message.size()), reinterpret_cast<BYTE *>(message.data())};
        DATA_BLOB out{};
        // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt. A failure
        // throws, so the caller never receives the plain text in place of a protected one.
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            throw AppError(QStringLiteral("Could not protect the credential (error %1)").arg(GetLastError()));
        const QByteArray box(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
        // DPAPI allocates the output and leaves its release to the caller; box already holds a
        // copy.
        LocalFree(out.pbData);
        return kMarker + QString::fromLatin1(box.toBase64());
    }

    std::optional<QString> unprotect(const QString &stored) override
    {
        if (!isProtected(stored))
            return std::nullopt;
        // With this option one stray character fails the whole decode instead of being skipped, so
        // damaged text ends as nullopt.
        auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMarker.size()).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded->isEmpty())
            return std::nullopt;
        QByteArray box = *decoded;
        DATA_BLOB in{static_cast<DWORD>(box.size()), reinterpret_cast<BYTE *>(box.data())};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return std::nullopt;
        const QString plain =
            QString::fromUtf8(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
        // Clears the decrypted bytes before the heap gets the buffer back. plain must be built
        // first, as it is read from this buffer.
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return plain;
    }

    bool isProtected(const QString &stored) const override { return stored.startsWith(kMarker); }
};

} // namespace

std::unique_ptr<CredentialProtector> makePlatformCredentialProtector(const QString &keyFolder,
                                                                     KeyReplacedHook onKeyReplaced)
{
    // The key belongs to the Windows user account: there is no file to damage.
    Q_UNUSED(keyFolder);
    Q_UNUSED(onKeyReplaced);
    return std::make_unique<DpapiProtector>();
}

} // namespace folvia::platform

#endif
