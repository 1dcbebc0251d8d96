// SPDX-License-Identifier: MIT
#include <ui/table/column_header_menu.h>

#include <ui/controls/glass_panel.h>
#include <ui/overlay/overlay_host.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace folvia::ui {

ColumnHeaderMenu *ColumnHeaderMenu::open(QWidget *anchor, QPoint windowPos, const ColumnMenuSpec &spec)
{
    auto *menu = new ColumnHeaderMenu(OverlayHost::of(anchor), windowPos, spec);
    menu->openIn(anchor, OverlayLayer::Popup);
    return menu;
}

ColumnHeaderMenu::ColumnHeaderMenu(QWidget *host, QPoint position, const ColumnMenuSpec &spec) : PanelLayer(host)
{
    setObjectName(QStringLiteral("columnHeaderMenu"));
    GlassPanel *card = panel();
    card->setObjectName(QStringLiteral("columnMenuPanel"));
    card->setPadding(QMargins(8, 8, 8, 8));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto addEntry = [&](const QString &action, const QString &glyph, const QString &text, bool checked, bool enabled) {
        auto *entry = new ColumnMenuEntry(glyph, text, checked, content);
        entry->setObjectName(QStringLiteral("columnMenu_") + action);
        entry->setEnabled(enabled);
        connect(entry, &QAbstractButton::clicked, this, [this, action] {
            close();
            emit actionChosen(action);
        });
        column->addWidget(entry);
    };
    using Checked = ColumnMenuSpec::Checked;
    addEntry(QStringLiteral("sort_asc"), QStringLiteral("arrow_upward"), QStringLiteral("Sort Ascending"),
             spec.checked == Checked::ascending, true);
    addEntry(QStringLiteral("sort_desc"), QStringLiteral("arrow_downward"), QStringLiteral("Sort Descending"),
             spec.checked == Checked::descending, true);
    if (spec.customEntries) {
        auto *divider = new QFrame(content);
        divider->setObjectName(QStringLiteral("columnMenuDivider"));
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window,
                         currentPalette().color(color_key::mainBorder, QColor::fromRgba(kThemeColorFallback)));
        divider->setPalette(palette);
        column->addWidget(divider);
        addEntry(QStringLiteral("edit"), QStringLiteral("edit"), QStringLiteral("Edit Column"), false,
                 spec.columnsEditable);
        addEntry(QStringLiteral("delete"), QStringLiteral("delete"), QStringLiteral("Delete Column"), false,
                 spec.columnsEditable);
    }
    card->setChild(content);
    card->setFixedWidth(kWidth);
    card->adjustSize();
    card->move(host->mapFrom(host->window(), position));
}

QAbstractButton *ColumnHeaderMenu::entry(const QString &action) const
{
    return findChild<QAbstractButton *>(QStringLiteral("columnMenu_") + action);
}

ColumnMenuEntry::ColumnMenuEntry(QString glyph, const QString &text, bool checked, QWidget *parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)), m_checked(checked)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
}

void ColumnMenuEntry::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = currentPalette();
    if (m_hovered && isEnabled())
        painter.fillRect(rect(), palette.color(u"settingsDialogHoverBackground", QColor(0, 0, 0, 0)));
    QColor colour = palette.color(color_key::foreground, QColor::fromRgba(kThemeColorFallback));
    if (!isEnabled())
        colour.setAlphaF(0.4f);
    painter.setPen(colour);
    painter.setFont(iconFont(18));
    painter.drawText(QRect(8, 0, 22, height()), Qt::AlignCenter, m_glyph);
    painter.setFont(appFont(13));
    painter.drawText(QRect(38, 0, width() - 70, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_checked) {
        painter.setFont(iconFont(18));
        painter.drawText(QRect(width() - 30, 0, 22, height()), Qt::AlignCenter, QStringLiteral("check"));
    }
}

void ColumnMenuEntry::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ColumnMenuEntry::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace folvia::ui
