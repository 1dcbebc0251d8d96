// SPDX-License-Identifier: MIT
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "installer_checks.h"
#include "installer_launcher.h"
#include "installer_verifier.h"

#include <QByteArray>
#include <QDir>

#include <cwchar>
#include <optional>
#include <utility>
#include <vector>

#include <windows.h>

#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace folvia::update {
namespace {

// The installer opened for reading with read sharing only: while this
// handle is open nobody can write, rename (a rename needs delete access) or
// delete the file, and the loader can still open it to start it.
class WindowsHeldInstaller final : public HeldInstaller {
public:
    explicit WindowsHeldInstaller(HANDLE handle) : m_handle(handle) {}
    ~WindowsHeldInstaller() override { release(); }
    WindowsHeldInstaller(const WindowsHeldInstaller &) = delete;
    WindowsHeldInstaller &operator=(const WindowsHeldInstaller &) = delete;
    HANDLE handle() const { return m_handle; }
    void release() override
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

// The version resource of the file: its fixed file version and, when it
// has one, its product version text (in the resource's first language).
std::optional<std::pair<FileVersion, std::optional<QString>>> versionOf(const std::wstring &file)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return std::nullopt;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return std::nullopt;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize) || !fixed ||
        fixedSize < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD)
        return std::nullopt;
    FileVersion version;
    version.major = HIWORD(fixed->dwFileVersionMS);
    version.minor = LOWORD(fixed->dwFileVersionMS);
    version.patch = HIWORD(fixed->dwFileVersionLS);
    version.build = LOWORD(fixed->dwFileVersionLS);

    std::optional<QString> product;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation *translations = nullptr;
    UINT translationsSize = 0;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations),
                       &translationsSize) &&
        translations && translationsSize >= sizeof(Translation)) {
        const std::wstring key = QStringLiteral("\\StringFileInfo\\%1%2\\ProductVersion")
                                     .arg(translations[0].language, 4, 16, QLatin1Char('0'))
                                     .arg(translations[0].codePage, 4, 16, QLatin1Char('0'))
                                     .toStdWString();
        wchar_t *text = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void **>(&text), &length) && text && length > 0)
            product = QString::fromWCharArray(text, static_cast<qsizetype>(wcsnlen(text, length)));
    }
    return std::make_pair(version, product);
}

// Authenticode with revocation checking over the whole chain, then the
// signer's certificate must be the pinned one: any other trusted signer is
// refused, so a changed manifest or download location cannot get some other
// signed program started. Last, the file's version must be the one offered,
// so an older installer of ours is not started as a newer one. The file is
// held from before the first check until the installer has started.
class AuthenticodeVerifier final : public InstallerVerifier {
public:
    explicit AuthenticodeVerifier(QByteArray pin) : m_pin(std::move(pin)) {}

    Verification verify(const QString &path, const SemanticVersion &offered) const override
    {
        if (m_pin.size() != 64)
            return {false, QStringLiteral("no installer publisher is configured"), nullptr};
        const std::wstring file = QDir::toNativeSeparators(path).toStdWString();

        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return {false, QStringLiteral("the installer cannot be opened"), nullptr};
        auto held = std::make_shared<WindowsHeldInstaller>(handle);

        WINTRUST_FILE_INFO fileInfo{};
        fileInfo.cbStruct = sizeof fileInfo;
        fileInfo.pcwszFilePath = file.c_str();
        fileInfo.hFile = held->handle();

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
        if (!result.trusted)
            return result;

        // Read while the file is held, so it is the file that was checked.
        const auto version = versionOf(file);
        if (!version)
            return {false, QStringLiteral("the installer carries no version"), nullptr};
        if (!installerVersionMatches(version->first, version->second, offered))
            return {false,
                    QStringLiteral("the installer is version %1, not the offered %2")
                        .arg(version->second.value_or(fileVersionText(version->first)), offered.text()),
                    nullptr};
        result.hold = std::move(held);
        return result;
    }

private:
    Verification checkSigner(HANDLE state) const
    {
        CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(state);
        CRYPT_PROVIDER_SGNR *signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT *certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        if (!certificate || !certificate->pCert)
            return {false, QStringLiteral("the installer's signer cannot be read"), nullptr};
        BYTE hash[32];
        DWORD size = sizeof hash;
        if (!CertGetCertificateContextProperty(certificate->pCert, CERT_SHA256_HASH_PROP_ID, hash, &size) ||
            size != sizeof hash)
            return {false, QStringLiteral("the installer's signer cannot be read"), nullptr};
        const QByteArray thumbprint = QByteArray(reinterpret_cast<const char *>(hash), sizeof hash).toHex();
        if (thumbprint != m_pin)
            return {false, QStringLiteral("the installer is signed by another publisher"), nullptr};
        return {true, QString(), nullptr};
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
