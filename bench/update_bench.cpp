// SPDX-License-Identifier: MIT
// Downloading a 300 MB installer from the loopback update server through the
// whole update flow (check, download, verification, start with recording
// seams): the installer is streamed to disk, so the process's peak resident
// memory grows by at most 20 MB while it downloads.

#include "bench_main.h"

#include <fakes/fake_update_server.h>
#include <fakes/update_doubles.h>

#include <platform/http_client.h>
#include <update/updater.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 kInstallerBytes = qint64(300) * 1024 * 1024;

// A line of /proc/self/status in MB.
double statusMegabytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts a new peak: the high-water mark drops to the present resident size.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

void BM_InstallerDownload300MB(benchmark::State &state)
{
    using namespace folvia;
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    test::FakeUpdateServer server;
    server.setManifest(QStringLiteral("2.0.0"));
    server.setInstaller(QStringLiteral("2.0.0"), kInstallerBytes);
    platform::HttpClient http;
    test::AcceptingVerifier verifier;
    test::RecordingLauncher launcher;
    test::RecordingExit exits;
    QTemporaryDir downloads;

    double worstGrowth = 0;
    bool peakReset = true;
    for (auto _ : state) {
        state.PauseTiming();
        update::UpdaterServices services{http,
                                         update::UpdateLocation::fromBase(server.base()),
                                         downloads.path(),
                                         verifier,
                                         launcher,
                                         exits.callback(),
                                         {}};
        // The download is what is measured, so the installer flow runs here too.
        services.installs = true;
        update::Updater updater(std::move(services), *update::SemanticVersion::parse(u"1.0.0"));
        bench::run(updater.checkForUpdate());
        peakReset = resetPeak() && peakReset;
        const double before = statusMegabytes("VmRSS");
        state.ResumeTiming();

        bench::run(updater.startUpdate());

        state.PauseTiming();
        const double growth = statusMegabytes("VmHWM") - before;
        worstGrowth = std::max(worstGrowth, growth);
        if (launcher.launched.size() != 1 || QFileInfo(launcher.launched.front()).size() != kInstallerBytes)
            state.SkipWithError("the installer did not arrive whole");
        QFile::remove(launcher.launched.value(0));
        launcher.launched.clear();
        state.ResumeTiming();
    }
    state.counters["peak_growth_mb"] = worstGrowth;
    state.counters["MB_per_s"] =
        benchmark::Counter(double(kInstallerBytes) / (1024 * 1024) * state.iterations(), benchmark::Counter::kIsRate);
    std::fprintf(stderr, "300 MB installer: peak resident growth %.1f MB (limit 20 MB)%s\n", worstGrowth,
                 peakReset ? "" : " [peak could not be reset: growth measured against the process peak]");
    if (worstGrowth > 20)
        state.SkipWithError("peak memory grew by more than 20 MB");
}

} // namespace

BENCHMARK(BM_InstallerDownload300MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

FOLVIA_BENCHMARK_MAIN();
