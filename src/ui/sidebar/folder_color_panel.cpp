// SPDX-License-Identifier: MIT
#include <ui/sidebar/folder_color_panel.h>

#include <ui/sidebar/folder_colors.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace folvia::ui {

// Builds the folder colour panels: a title above a scrolling grid of swatch buttons. A click on a
// swatch leaves the panel as colorChosen with that swatch's colour, and the picker variant passes
// it on to a callback as a QColor. Which swatch counts as current is fixed at construction, so a
// pick does not move the mark; a host that wants that builds a new panel.
ColorSwatch::ColorSwatch(QRgb color, bool current, QWidget *parent)
    : QPushButton(parent), m_color(color), m_current(current)
{
    setFixedSize(kDiameter, kDiameter);
    setAutoDefault(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString());
    // Eight hex digits, alpha first and padded with zeros: 0xFF007AFF is named "#FF007AFF".
    setAccessibleName(QStringLiteral("#%1").arg(color, 8, 16, QLatin1Char('0')).toUpper());
}

ControlFace ColorSwatch::controlFace() const
{
    ControlFace face;
    face.look = ControlLook::colorSwatch;
    face.fill = ThemedColor(QColor::fromRgba(m_color));
    face.selected = m_current;
    return face;
}

FolderColorPanel::FolderColorPanel(std::span<const QRgb> colors, std::optional<QRgb> current, QWidget *parent)
    : GlassPanel(parent)
{
    setObjectName(QStringLiteral("folderColorPanel"));
    setFixedWidth(kWidth);
    setPadding(QMargins(kPadding, kPadding, kPadding, kPadding));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *title = new QLabel(QStringLiteral("Select Folder Color"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(appFont(14, 500));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, themeColor(color_key::sidebarText));
    title->setPalette(titlePalette);
    column->addWidget(title);

    auto *grid = new QWidget;
    grid->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(kSwatchGap);
    layout->setVerticalSpacing(kSwatchGap);
    const int inner = kWidth - 2 * kPadding;
    // n swatches need n * 24 + (n - 1) * 8, so adding one gap to the width lets a plain division
    // count them: 250 - 32 = 218, and (218 + 8) / 32 = 7, which take 216. The lower bound of 1
    // keeps the divisions by perRow valid.
    const int perRow = std::max(1, (inner + kSwatchGap) / (ColorSwatch::kDiameter + kSwatchGap));
    int i = 0;
    for (const QRgb color : colors) {
        // The match is by colour, not by position: a colour listed twice, such as 0xFF29B6F6 in
        // the menu's table, is marked in both places.
        auto *swatch = new ColorSwatch(color, current && *current == color, grid);
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { emit colorChosen(color); });
        // Fills row by row: with 7 per row, index 8 lands in row 1, column 1.
        layout->addWidget(swatch, i / perRow, i % perRow, Qt::AlignLeft | Qt::AlignTop);
        m_swatches.append(swatch);
        ++i;
    }
    // The empty column after the last swatch takes the spare width, so the swatches stay packed to
    // the left at their set gap.
    layout->setColumnStretch(perRow, 1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("folderColorSwatches"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(grid);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    // Rounds up: 42 colours give (42 + 6) / 7 = 6 rows and a height of 6 * 24 + 5 * 8 = 184, which
    // fits without scrolling. Seven rows would need 216 and are cut to 200. With no colours, the
    // max() below keeps the gap part from going negative.
    const int rows = (static_cast<int>(colors.size()) + perRow - 1) / perRow;
    const int gridHeight = rows * ColorSwatch::kDiameter + std::max(0, rows - 1) * kSwatchGap;
    scroll->setFixedHeight(std::min(gridHeight, kMaxSwatchAreaHeight));
    column->addWidget(scroll);

    setChild(content);
}

FolderColorPicker::FolderColorPicker(std::function<void(QColor)> onColorSelected, QWidget *parent)
    : FolderColorPanel(kFolderPickerColors, std::nullopt, parent)
{
    setObjectName(QStringLiteral("folderColorPicker"));
    connect(this, &FolderColorPanel::colorChosen, this, [onColorSelected = std::move(onColorSelected)](QRgb color) {
        // An empty callback is allowed; the pick is then reported by the signal alone.
        if (onColorSelected)
            onColorSelected(QColor::fromRgba(color));
    });
}

} // namespace folvia::ui
