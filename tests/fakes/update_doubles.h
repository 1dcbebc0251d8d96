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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace folvia::test {

// Stands for the platform's hold on a checked file: records whether it is
// still held.
class RecordedHold final : public update::HeldInstaller {
public:
    explicit RecordedHold(std::shared_ptr<std::atomic<bool>> held) : m_held(std::move(held)) { *m_held = true; }
    ~RecordedHold() override { release(); }
    void release() override { *m_held = false; }

private:
    std::shared_ptr<std::atomic<bool>> m_held;
};

// Trusts every file that exists, and records the files and the versions it
// was shown; the file it trusts stays held (holding()) until the updater
// lets it go.
class AcceptingVerifier final : public update::InstallerVerifier {
public:
    update::Verification verify(const QString &path, const update::SemanticVersion &offered) const override
    {
        ++m_calls;
        {
            std::lock_guard lock(m_mutex);
            m_paths.append(path);
            m_offered.append(offered.text());
        }
        update::Verification verification;
        if (!QFile::exists(path)) {
            verification.reason = QStringLiteral("missing");
            return verification;
        }
        verification.trusted = true;
        verification.hold = std::make_shared<RecordedHold>(m_held);
        return verification;
    }
    int calls() const { return m_calls.load(); }
    bool holding() const { return m_held->load(); }
    QStringList paths() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }
    QStringList offered() const
    {
        std::lock_guard lock(m_mutex);
        return m_offered;
    }
    void reset()
    {
        m_calls = 0;
        std::lock_guard lock(m_mutex);
        m_paths.clear();
        m_offered.clear();
    }

private:
    mutable std::atomic<int> m_calls{0};
    std::shared_ptr<std::atomic<bool>> m_held = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex m_mutex;
    mutable QStringList m_paths;
    mutable QStringList m_offered;
};

// Refuses every file, as a check of a wrong signer or version would.
class RefusingVerifier final : public update::InstallerVerifier {
public:
    update::Verification verify(const QString &path, const update::SemanticVersion &) const override
    {
        ++m_calls;
        existedWhenChecked.store(QFile::exists(path));
        update::Verification verification;
        verification.reason = QStringLiteral("the installer's version is not the offered one");
        return verification;
    }
    int calls() const { return m_calls.load(); }
    mutable std::atomic<bool> existedWhenChecked{false};

private:
    mutable std::atomic<int> m_calls{0};
};

// Trusts every file, but only once the test releases it, so the flow can be
// seen while the installer is being checked.
class HeldVerifier final : public update::InstallerVerifier {
public:
    update::Verification verify(const QString &path, const update::SemanticVersion &) const override
    {
        ++m_waiting;
        {
            std::unique_lock lock(m_mutex);
            m_releasedChanged.wait(lock, [this] { return m_released; });
        }
        --m_waiting;
        ++m_calls;
        update::Verification verification;
        verification.trusted = QFile::exists(path);
        return verification;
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
        if (heldWhenLaunched)
            heldDuringLaunch.push_back(heldWhenLaunched());
        return succeeds;
    }
    bool succeeds = true;
    QStringList launched;
    std::vector<bool> existedWhenLaunched;
    // When set, asked at each start whether the checked file is still held.
    std::function<bool()> heldWhenLaunched;
    std::vector<bool> heldDuringLaunch;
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
