// SPDX-License-Identifier: MIT
#pragma once

#include <platform/async.h>

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace folvia::ai {

// Follows the announced model selections (connect the AI service's
// selectedModelsAnnounced to onSelectedModelsAnnounced) and passes on only
// the last one of a burst, once no other has arrived for the quiet period:
// the prompt library re-points and stores its prompts on each delivery, so a
// user ticking several models in a row causes one store, not one per tick.
// Destroying it cancels any pending delivery.
class SelectedModelsDebouncer : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kQuietPeriod{300};

    explicit SelectedModelsDebouncer(platform::Sleeper &sleeper, QObject *parent = nullptr,
                                     std::chrono::milliseconds quietPeriod = kQuietPeriod);

public slots:
    void onSelectedModelsAnnounced(const QStringList &models);

signals:
    // The settled list, empty names dropped.
    void settled(QStringList models);

private:
    QCoro::Task<> deliverWhenQuiet(quint64 generation);

    platform::Sleeper *m_sleeper;
    std::chrono::milliseconds m_quietPeriod;
    QStringList m_latest;
    quint64 m_generation = 0;
};

} // namespace folvia::ai
