// SPDX-License-Identifier: MIT
#pragma once

// Stand-ins for the updater's seams, so no test ever starts a file.
// Header-only: a program that includes it links the update library.

#include <update/installer_launcher.h>
#include <update/installer_verifier.h>

#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace folvia::test {

// Trusts every file, and counts the files it was shown.
class AcceptingVerifier final : public update::InstallerVerifier {
public:
    update::Verification verify(const QString &path) const override
    {
        ++m_calls;
        if (!QFile::exists(path))
            return {false, QStringLiteral("missing")};
        return {true, QString()};
    }
    int calls() const { return m_calls.load(); }
    void reset() { m_calls = 0; }

private:
    mutable std::atomic<int> m_calls{0};
};

// Trusts every file, but only once the test releases it, so the flow can be
// seen while the installer is being checked.
class HeldVerifier final : public update::InstallerVerifier {
public:
    update::Verification verify(const QString &path) const override
    {
        ++m_waiting;
        {
            std::unique_lock lock(m_mutex);
            m_releasedChanged.wait(lock, [this] { return m_released; });
        }
        --m_waiting;
        ++m_calls;
        return {QFile::exists(path), QString()};
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_releasedChanged.notify_all();
    }
    int waiting() const { return m_waiting.load(); }
    int calls() const { return m_calls.load(); }

private:
    mutable std::atomic<int> m_waiting{0};
    mutable std::atomic<int> m_calls{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_releasedChanged;
    bool m_released = false;
};

// Records the paths it was asked to start and starts nothing.
class RecordingLauncher final : public update::InstallerLauncher {
public:
    bool launch(const QString &path) override
    {
        launched.append(path);
        existedWhenLaunched.push_back(QFile::exists(path));
        return succeeds;
    }
    bool succeeds = true;
    QStringList launched;
    std::vector<bool> existedWhenLaunched;
};

// Records the exit codes the program was asked to end with.
struct RecordingExit {
    std::vector<int> codes;
    auto callback()
    {
        return [this](int code) { codes.push_back(code); };
    }
};

} // namespace folvia::test
