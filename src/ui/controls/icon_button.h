// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "control_style.h"

namespace folvia::ui {

// A bare icon glyph that acts as a button (close crosses and the like). The
// glyph is an icon-font ligature name; the colour a palette key read at paint
// time or a fixed colour.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(QString glyph, int pixelSize, QWidget *parent = nullptr);

    void setGlyph(QString glyph);
    QString glyph() const { return m_glyph; }
    void setColor(QColor colour);
    void setColorKey(QString key, QColor fallback);
    QColor color() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_glyph;
    int m_pixelSize;
    ThemedColor m_colour;
};

} // namespace folvia::ui
