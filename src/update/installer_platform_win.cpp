// SPDX-License-Identifier: MIT
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "installer_launcher.h"
#include "installer_verifier.h"

#include <QByteArray>
#include <QDir>

#include <windows.h>

#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace folvia::update {
namespace {

QByteArray normalisedThumbprint(const QString &pin)
{
    QByteArray out;
    for (QChar c : pin) {
        if (c == QLatin1Char(' ') || c == QLatin1Char(':'))
            continue;
        out.append(c.toLower().toLatin1());
    }
    return out;
}

// Authenticode with revocation checking over the whole chain, then the
// signer's certificate must be the pinned one: any other trusted signer is
// refused, so a changed manifest or download location cannot get some other
// signed program started.
class AuthenticodeVerifier final : public InstallerVerifier {
public:
    explicit AuthenticodeVerifier(QByteArray pin) : m_pin(std::move(pin)) {}

    Verification verify(const QString &path) const override
    {
        if (m_pin.size() != 64)
            return {false, QStringLiteral("no installer publisher is configured")};
        const std::wstring file = QDir::toNativeSeparators(path).toStdWString();

        // Held without write or delete sharing while it is checked, so the
        // file cannot be swapped underneath the check.
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return {false, QStringLiteral("the installer cannot be opened")};

        WINTRUST_FILE_INFO fileInfo{};
        fileInfo.cbStruct = sizeof fileInfo;
        fileInfo.pcwszFilePath = file.c_str();
        fileInfo.hFile = handle;

        WINTRUST_DATA data{};
        data.cbStruct = sizeof data;
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &fileInfo;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;

        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        Verification result;
        if (status != ERROR_SUCCESS) {
            result.reason = QStringLiteral("the installer has no trusted signature (0x%1)")
                                .arg(static_cast<quint32>(status), 8, 16, QLatin1Char('0'));
        } else {
            result = checkSigner(data.hWVTStateData);
        }
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        CloseHandle(handle);
        return result;
    }

private:
    Verification checkSigner(HANDLE state) const
    {
        CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(state);
        CRYPT_PROVIDER_SGNR *signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT *certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        if (!certificate || !certificate->pCert)
            return {false, QStringLiteral("the installer's signer cannot be read")};
        BYTE hash[32];
        DWORD size = sizeof hash;
        if (!CertGetCertificateContextProperty(certificate->pCert, CERT_SHA256_HASH_PROP_ID, hash, &size) ||
            size != sizeof hash)
            return {false, QStringLiteral("the installer's signer cannot be read")};
        const QByteArray thumbprint = QByteArray(reinterpret_cast<const char *>(hash), sizeof hash).toHex();
        if (thumbprint != m_pin)
            return {false, QStringLiteral("the installer is signed by another publisher")};
        return {true, QString()};
    }

    QByteArray m_pin;
};

class ShellInstallerLauncher final : public InstallerLauncher {
public:
    bool launch(const QString &path) override
    {
        const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOASYNC;
        info.lpVerb = L"open";
        info.lpFile = file.c_str();
        info.nShow = SW_SHOWNORMAL;
        return ShellExecuteExW(&info) != FALSE;
    }
};

} // namespace

std::unique_ptr<InstallerVerifier> makePlatformVerifier(const QString &pinnedPublisher)
{
    return std::make_unique<AuthenticodeVerifier>(normalisedThumbprint(pinnedPublisher));
}

std::unique_ptr<InstallerLauncher> makePlatformLauncher()
{
    return std::make_unique<ShellInstallerLauncher>();
}

} // namespace folvia::update

#endif
