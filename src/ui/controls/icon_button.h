// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QString>
#include <QToolButton>

#include "control_style.h"

#include <ui/theme/control_face.h>

namespace folvia::ui {

// A bare icon glyph that acts as a button (close crosses and the like): a
// stock tool button the program's style draws as the glyph alone. The glyph
// is an icon-font ligature name; the colour a palette key read at paint time
// or a fixed colour. Its accessible name is its tooltip, or the glyph's name
// in words while it has none.
class IconButton : public QToolButton, public StyledControl {
    Q_OBJECT
public:
    IconButton(QString glyph, int pixelSize, QWidget *parent = nullptr);

    void setGlyph(QString glyph);
    QString glyph() const { return m_face.glyph; }
    void setColor(QColor colour);
    void setColorKey(QString key, QColor fallback);
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override { return m_face; }

protected:
    bool event(QEvent *event) override;

private:
    void nameForAccessibility();

    ControlFace m_face;
};

// An accessible name for a control that shows only an icon: its tooltip as
// plain text (a tooltip may be escaped rich text), else the icon's ligature
// name in words ("delete_outline" gives "Delete outline").
QString iconControlName(const QString &toolTip, const QString &glyph);

} // namespace folvia::ui
