// SPDX-License-Identifier: MIT
#pragma once

#include <QProxyStyle>

namespace folvia::ui {

// The program's style: Fusion beneath, and the palettes' looks drawn on the
// stock widgets: the button variants and the other looks of ControlLook, the
// field box with its focus and error states, the focus mark (only while
// focus moves by keyboard), scroll bars, menus, the menu bar and tool tips.
// Colours come from the widget's QPalette (the application palette, rebuilt
// at every theme change) and, where its roles do not say enough, from
// currentPalette() at paint time, so a theme change needs only a repaint.
class FolviaStyle final : public QProxyStyle {
    Q_OBJECT
public:
    FolviaStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // The keyboard focus mark inside `box`, following its corners: for
    // controls that paint themselves (a table cell, a sidebar row).
    static void drawFocusMark(QPainter *painter, const QRectF &box, qreal radius);
};

} // namespace folvia::ui
