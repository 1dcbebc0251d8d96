// SPDX-License-Identifier: MIT
#include "selected_models_debouncer.h"

#include <ai/model_selection.h>

#include <QPointer>

namespace folvia::ai {

// Every announcement overwrites one shared list and takes a new generation number; the delayed
// task it starts emits that list only if its number is still the newest when the sleep ends.
SelectedModelsDebouncer::SelectedModelsDebouncer(platform::Sleeper &sleeper, QObject *parent,
                                                 std::chrono::milliseconds quietPeriod)
    : QObject(parent), m_sleeper(&sleeper), m_quietPeriod(quietPeriod)
{
}

void SelectedModelsDebouncer::onSelectedModelsAnnounced(const QStringList &models)
{
    m_latest = withoutEmptyNames(models);
    platform::spawn(deliverWhenQuiet(++m_generation), this, QStringLiteral("Error passing on the model selection: "));
}

QCoro::Task<> SelectedModelsDebouncer::deliverWhenQuiet(quint64 generation)
{
    // The object may be destroyed during the sleep, so this guard is tested before any member is
    // read.
    QPointer<SelectedModelsDebouncer> self(this);
    auto waiting = m_sleeper->sleepFor(m_quietPeriod);
    co_await std::move(waiting);
    if (!self || generation != m_generation)
        co_return;
    emit settled(m_latest);
}

} // namespace folvia::ai
