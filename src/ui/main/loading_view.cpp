// SPDX-License-Identifier: MIT
#include <ui/main/loading_view.h>

#include <ui/controls/spinner.h>
#include <ui/controls/themed_button.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace folvia::ui {

// The label's text under a band of light that sweeps across it, between
// "text" at 70 % and at 10 % opacity.
class LoadingView::ShimmerLabel : public QWidget {
public:
    explicit ShimmerLabel(QWidget *parent) : QWidget(parent)
    {
        m_font = appFont(16, 500);
        m_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(1.0);
        m_animation.setDuration(1500);
        m_animation.setLoopCount(-1);
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // Measured after the letter spacing is set, so that the width includes it; the extra 8 and
        // 4 pixels leave a margin around the text.
        const QFontMetrics metrics(m_font);
        setFixedSize(metrics.horizontalAdvance(text()) + 8, metrics.height() + 4);
    }

    static QString text() { return QStringLiteral("Loading your library..."); }

protected:
    // The sweep runs only while the label is shown.
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // With the variable set to a non-empty value the phase stands still, so repeated paints
        // draw the same picture.
        if (qEnvironmentVariableIsEmpty("FOLVIA_FREEZE_ANIMATIONS"))
            m_animation.start();
    }

    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        m_animation.stop();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor base = themeColor(u"text");
        QColor strong = base;
        // The opacity scales the theme colour's own alpha: a colour at 0.5 gives 0.35 here and
        // 0.05 for the faint one.
        strong.setAlphaF(0.7f * base.alphaF());
        QColor faint = base;
        faint.setAlphaF(0.1f * base.alphaF());
        const qreal phase = m_animation.currentValue().toDouble();
        const qreal w = width();
        // The gradient is one width long and moves two widths per cycle. With w = 200 it spans
        // -200 to 0 at phase 0, 0 to 200 at phase 0.5 and 200 to 400 at phase 1. As it repeats
        // every 200 pixels, the first and last positions look alike and the loop has no jump.
        QLinearGradient gradient(QPointF(-w + 2 * w * phase, 0), QPointF(2 * w * phase, 0));
        gradient.setColorAt(0.0, strong);
        gradient.setColorAt(0.5, faint);
        gradient.setColorAt(1.0, strong);
        gradient.setSpread(QGradient::RepeatSpread);
        painter.setFont(m_font);
        // The gradient sits in the pen, so it colours the glyphs and leaves the background alone.
        painter.setPen(QPen(QBrush(gradient), 1));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QFont m_font;
    QVariantAnimation m_animation;
};

LoadingView::LoadingView(std::function<void()> retry, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loadingView"));
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);

    m_spinner = new Spinner(this);
    m_spinner->setDiameter(32);
    m_spinner->setStrokeWidth(3);
    QColor primary = themeColor(u"primary");
    primary.setAlphaF(0.8f);
    m_spinner->setColor(primary);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    m_label = new ShimmerLabel(this);
    column->addWidget(m_label, 0, Qt::AlignHCenter);
    column->addSpacing(30);

    // The slot keeps its height while the button is hidden, so nothing above
    // it moves when the button appears.
    m_retrySlot = new QWidget(this);
    auto *slotLayout = new QVBoxLayout(m_retrySlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_retry = secondaryButton(QStringLiteral("Retry Connection"), std::move(retry), m_retrySlot);
    m_retry->setObjectName(QStringLiteral("retryConnectionButton"));
    QFont font = m_retry->font();
    font.setPixelSize(13);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_retry->setFont(font);
    auto *opacity = new QGraphicsOpacityEffect(m_retry);
    opacity->setOpacity(0.7);
    m_retry->setGraphicsEffect(opacity);
    slotLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    // Taken after the font is set, because the button's size hint depends on it.
    m_retrySlot->setFixedHeight(m_retry->sizeHint().height());
    m_retry->hide();
    column->addWidget(m_retrySlot, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // One timeout shows the button, which then stays until restartQuietPeriod() hides it.
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietPeriod);
    connect(&m_quiet, &QTimer::timeout, m_retry, &QWidget::show);
    restartQuietPeriod();
}

// Starting a running timer begins its full interval again: with 5000 ms, calls at 0 and 3000 show
// the button at 8000.
void LoadingView::restartQuietPeriod()
{
    m_retry->hide();
    m_quiet.start();
}

// A running period starts over at the full new length, without credit for the time already waited.
// When none runs, the new length waits for the next restart and a shown button stays.
void LoadingView::setQuietPeriod(std::chrono::milliseconds period)
{
    m_quiet.setInterval(period);
    if (m_quiet.isActive())
        m_quiet.start();
}

// Reads the button's own hidden flag, so it can be true while the view itself is not on screen.
bool LoadingView::isRetryShown() const
{
    return !m_retry->isHidden();
}

void LoadingView::paintEvent(QPaintEvent *)
{
    QColor primary = themeColor(u"primary");
    primary.setAlphaF(0.8f * primary.alphaF());
    // Follows a theme change at paint time and leaves the spinner alone when its colour already
    // matches.
    if (m_spinner->color() != primary)
        m_spinner->setColor(primary);
}

} // namespace folvia::ui
