// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

// progress × 100 with exactly one decimal and "%": 37.5% for 3 of 8; 0.0%
// when total is below 1. Halves round away from zero (6.3% for 1 of 16).
QString indexingProgressText(qint64 processed, qint64 total);
double indexingProgress(qint64 processed, qint64 total);

// The box that reports a full library indexing run in the bottom-right
// corner of its parent. Hidden while no run is going on.
class IndexingProgressOverlay : public QWidget {
    Q_OBJECT
public:
    // Follows the library state; the parent is the area it sits in.
    IndexingProgressOverlay(zotero::ZoteroLibraryState &library, QWidget *parent);
    // Without a state: the caller feeds setProgress (tests, previews).
    explicit IndexingProgressOverlay(QWidget *parent);

    void setProgress(bool indexing, qint64 processed, qint64 total);
    QString percentText() const { return indexingProgressText(m_processed, m_total); }
    bool isSweeping() const { return m_sweep.state() == QAbstractAnimation::Running; }

    static constexpr int kWidth = 200;
    static constexpr int kMargin = 16;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void place();

    QPointer<zotero::ZoteroLibraryState> m_library;
    bool m_indexing = false;
    qint64 m_processed = 0;
    qint64 m_total = 0;
    QVariantAnimation m_sweep;
};

} // namespace folvia::ui
