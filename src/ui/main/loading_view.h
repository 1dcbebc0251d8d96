// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>

namespace folvia::ui {

class Spinner;
class ThemedButton;

// "Loading your library..." with a spinner, shown while the library has not
// loaded. The "Retry Connection" button appears only once the view has not
// been rebuilt for the quiet period.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kQuietPeriod{5000};

    explicit LoadingView(std::function<void()> retry, QWidget *parent = nullptr);

    // A rebuild: hides the button and starts the quiet period again.
    void restartQuietPeriod();
    void setQuietPeriod(std::chrono::milliseconds period);
    ThemedButton *retryButton() const { return m_retry; }
    bool isRetryShown() const;
    // What is left of the quiet period; negative when it does not run.
    std::chrono::milliseconds quietPeriodLeft() const { return std::chrono::milliseconds(m_quiet.remainingTime()); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class ShimmerLabel;

    Spinner *m_spinner;
    ShimmerLabel *m_label;
    ThemedButton *m_retry;
    QWidget *m_retrySlot;
    QTimer m_quiet;
};

} // namespace folvia::ui
