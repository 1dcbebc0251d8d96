// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/glass_panel.h>

#include <ui/theme/control_face.h>

#include <QColor>
#include <QPushButton>

#include <optional>
#include <span>

namespace folvia::ui {

// One colour circle of the folder colour panels: a stock push button the
// program's style draws, named by its colour for a screen reader.
class ColorSwatch : public QPushButton, public StyledControl {
    Q_OBJECT
public:
    static constexpr int kDiameter = 24;

    ColorSwatch(QRgb color, bool current, QWidget *parent = nullptr);

    QRgb swatchColor() const { return m_color; }
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override { return QSize(kDiameter, kDiameter); }
    ControlFace controlFace() const override;

private:
    QRgb m_color;
    bool m_current;
};

// The "Select Folder Color" panel: a glass panel 250 wide with the title and
// a scrolling block of swatches, 8 apart. The swatch of the current colour,
// when one is given, has the stronger border.
class FolderColorPanel : public GlassPanel {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;
    static constexpr int kPadding = 16;
    static constexpr int kSwatchGap = 8;
    static constexpr int kMaxSwatchAreaHeight = 200;

    FolderColorPanel(std::span<const QRgb> colors, std::optional<QRgb> current, QWidget *parent = nullptr);

    QList<ColorSwatch *> swatches() const { return m_swatches; }

signals:
    void colorChosen(QRgb color);

private:
    QList<ColorSwatch *> m_swatches;
};

// The three-colour panel of the items page; the host places it, closes it
// and stores the colour.
class FolderColorPicker : public FolderColorPanel {
    Q_OBJECT
public:
    explicit FolderColorPicker(std::function<void(QColor)> onColorSelected, QWidget *parent = nullptr);
};

} // namespace folvia::ui
