// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QWidget>

namespace folvia::ui {

// A short plain text on a rounded background (counts, codes, badges).
class PillLabel : public QWidget {
    Q_OBJECT
public:
    explicit PillLabel(qreal radius, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setTextColor(QColor colour);
    void setFillColor(QColor colour);
    void setPadding(int horizontal, int vertical);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    qreal m_radius;
    QColor m_textColour = Qt::white;
    QColor m_fillColour = Qt::transparent;
    int m_padX = 6;
    int m_padY = 2;
};

} // namespace folvia::ui
