// SPDX-License-Identifier: MIT
#include "indexing_progress_overlay.h"

#include "control_style.h"

#include <zotero/zotero_library_state.h>

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {

namespace {

constexpr int kPadding = 8;
constexpr int kBarHeight = 4;
constexpr QRgb kTrackGrey = 0xFF424242;
constexpr QRgb kBarGreen = 0xFF4CAF50;

} // namespace

double indexingProgress(qint64 processed, qint64 total)
{
    // A total below 1 gives 0 and avoids dividing by zero. The ratio itself is not limited to 1;
    // paintEvent clamps it for the bar.
    return total < 1 ? 0.0 : static_cast<double>(processed) / static_cast<double>(total);
}

QString indexingProgressText(qint64 processed, qint64 total)
{
    return QString::number(indexingProgress(processed, total) * 100.0, 'f', 1) + QStringLiteral("%");
}

IndexingProgressOverlay::IndexingProgressOverlay(QWidget *parent) : QWidget(parent)
{
    // Clicks pass through to whatever the box covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sweep.setStartValue(0.0);
    m_sweep.setEndValue(1.0);
    m_sweep.setDuration(1500);
    // Loops until hideEvent stops it; every step repaints the box.
    m_sweep.setLoopCount(-1);
    connect(&m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The parent's resizes are watched because the box is placed by hand and no layout moves it.
    if (parent)
        parent->installEventFilter(this);
    setFixedWidth(kWidth);
    setVisible(false);
}

IndexingProgressOverlay::IndexingProgressOverlay(zotero::ZoteroLibraryState &library, QWidget *parent)
    : IndexingProgressOverlay(parent)
{
    m_library = &library;
    connect(&library, &zotero::ZoteroLibraryState::changed, this, [this] {
        if (m_library)
            setProgress(m_library->isIndexingLibrary(), m_library->processedItems(), m_library->totalItems());
    });
    // The signal reports only later changes, so a run already going on is picked up here.
    setProgress(library.isIndexingLibrary(), library.processedItems(), library.totalItems());
}

void IndexingProgressOverlay::setProgress(bool indexing, qint64 processed, qint64 total)
{
    // An unchanged report returns early, without raising or repainting the box. The first report
    // of an idle library equals the initial values and leaves the box hidden.
    const bool changed = indexing != m_indexing || processed != m_processed || total != m_total;
    m_indexing = indexing;
    m_processed = processed;
    m_total = total;
    if (!changed)
        return;
    setVisible(indexing);
    if (indexing) {
        // Placed anew with each change, since eventFilter ignores resizes while no run is going
        // on.
        place();
        raise();
        update();
    }
}

void IndexingProgressOverlay::place()
{
    QWidget *area = parentWidget();
    const QFontMetrics metrics(controlFont(12));
    // Must add up the same steps as paintEvent: padding, title, gap of 8, bar, gap of 4,
    // percentage, padding. With a 15 pixel line that is 8 + 15 + 8 + 4 + 4 + 15 + 8 = 62, which in
    // an 800 by 600 parent puts the box at (584, 522).
    const int height = kPadding + metrics.height() + 8 + kBarHeight + 4 + metrics.height() + kPadding;
    setFixedHeight(height);
    if (area)
        move(area->width() - kMargin - kWidth, area->height() - kMargin - height);
}

bool IndexingProgressOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_indexing)
        place();
    return QWidget::eventFilter(watched, event);
}

void IndexingProgressOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!animationsFrozen())
        m_sweep.start();
}

void IndexingProgressOverlay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden box would otherwise keep the animation timer running for nothing.
    m_sweep.stop();
}

void IndexingProgressOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, withOpacity(Qt::black, 0.7));

    const QFont font = controlFont(12);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    int y = kPadding;
    painter.drawText(QRect(kPadding, y, width() - 2 * kPadding, metrics.height()), Qt::AlignCenter,
                     QStringLiteral("Indexing in progress..."));
    y += metrics.height() + 8;

    const QRectF track(kPadding, y, width() - 2 * kPadding, kBarHeight);
    painter.fillRect(track, QColor::fromRgba(kTrackGrey));
    const double progress = std::clamp(indexingProgress(m_processed, m_total), 0.0, 1.0);
    painter.fillRect(QRectF(track.left(), track.top(), track.width() * progress, track.height()),
                     QColor::fromRgba(kBarGreen));
    const double phase = m_sweep.currentValue().toDouble();
    // The gradient is twice the track's width and its bright centre lies at left + 2 × phase ×
    // width: on the left edge at 0, mid-track at 0.25, on the right edge at 0.5. The highlight
    // reaches 0.3 of the width to either side, so it has left the track by phase 0.65 and the rest
    // of each loop is a pause.
    QLinearGradient sweep(track.left() + (phase - 0.5) * track.width() * 2, 0,
                          track.left() + (phase + 0.5) * track.width() * 2, 0);
    sweep.setColorAt(0.0, Qt::transparent);
    sweep.setColorAt(0.35, Qt::transparent);
    sweep.setColorAt(0.5, withOpacity(Qt::white, 0.2));
    sweep.setColorAt(0.65, Qt::transparent);
    sweep.setColorAt(1.0, Qt::transparent);
    painter.fillRect(track, sweep);
    y += kBarHeight + 4;

    painter.drawText(QRect(kPadding, y, width() - 2 * kPadding, metrics.height()), Qt::AlignCenter, percentText());
}

} // namespace folvia::ui
