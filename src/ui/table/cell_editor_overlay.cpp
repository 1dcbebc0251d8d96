// SPDX-License-Identifier: MIT
#include <ui/table/cell_editor_overlay.h>

#include <ui/controls/glass_panel.h>
#include <ui/controls/themed_button.h>
#include <ui/overlay/overlay_host.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace folvia::ui {

// Opens a dialog layer over the window for editing one cell's text. open() creates the overlay on
// the anchor's host, shows it and puts the focus in the editor; the constructor has built the card
// by then. Save emits saveRequested with the cell's keys and the text and then closes, while
// Cancel closes without that signal. The overlay stores nothing itself, so whoever opens it must
// connect to the signal.
CellEditorOverlay *CellEditorOverlay::open(QWidget *anchor, const CellEditorContent &content)
{
    auto *overlay = new CellEditorOverlay(OverlayHost::of(anchor), content);
    overlay->openIn(anchor, OverlayLayer::Dialog);
    overlay->m_editor->setFocus(Qt::OtherFocusReason);
    return overlay;
}

// The content is moved into m_content, so the body reads the member and not the emptied parameter.
CellEditorOverlay::CellEditorOverlay(QWidget *host, CellEditorContent content)
    : PanelLayer(host, QString(color_key::overlayTransparent.toString())), m_content(std::move(content))
{
    setObjectName(QStringLiteral("cellEditorOverlay"));
    GlassPanel *card = panel();
    card->setObjectName(QStringLiteral("cellEditorPanel"));
    card->setPadding(QMargins(20, 18, 20, 18));
    // Has no parent until setChild hands it to the card below; the labels, editor and buttons are
    // its children.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Plain text keeps markup in a title from being interpreted. The minimum width of 1 replaces
    // the text's own width as the lower limit, so a long label cannot force the card wider.
    auto label = [body](const QString &text, int size, int weight, QStringView colourKey) {
        auto *l = new QLabel(body);
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        l->setFont(appFont(size, weight));
        l->setWordWrap(false);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText,
                         currentPalette().color(colourKey, QColor::fromRgba(kThemeColorFallback)));
        l->setPalette(palette);
        l->setMinimumWidth(1);
        return l;
    };
    // Measures with the same size and weight the label uses, or the cut would fall in the wrong
    // place. Line breaks become blanks to keep the text on one line.
    auto elide = [](const QString &text, int size, int weight, int width) {
        return QFontMetrics(appFont(size, weight))
            .elidedText(QString(text).replace(u'\n', u' '), Qt::ElideRight, width);
    };
    // The card's 560 less the padding of 20 on either side.
    constexpr int kTextWidth = 520;
    QLabel *column_ = label(elide(m_content.columnLabel, 12, 600, kTextWidth), 12, 600, color_key::textLink_foreground);
    column_->setObjectName(QStringLiteral("cellEditorColumn"));
    QLabel *title = label(elide(m_content.title, 16, 600, kTextWidth), 16, 600, color_key::text);
    title->setObjectName(QStringLiteral("cellEditorTitle"));
    QLabel *subtitle = label(elide(m_content.subtitle, 12, 400, kTextWidth), 12, 400, color_key::grayText);
    subtitle->setObjectName(QStringLiteral("cellEditorSubtitle"));
    column->addWidget(column_);
    column->addWidget(title);
    column->addWidget(subtitle);
    m_editor = new QPlainTextEdit(body);
    m_editor->setObjectName(QStringLiteral("cellEditorText"));
    m_editor->setPlainText(m_content.text);
    m_editor->setFont(appFont(13));
    m_editor->setMinimumHeight(160);
    // The stretch gives the editor the height that the labels and buttons leave over.
    column->addWidget(m_editor, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ThemedButton *cancel = secondaryButton(
        QStringLiteral("Cancel"), [this] { close(); }, body);
    cancel->setObjectName(QStringLiteral("cellEditorCancel"));
    ThemedButton *saveButton = primaryButton(
        QStringLiteral("Save"), [this] { save(); }, body);
    saveButton->setObjectName(QStringLiteral("cellEditorSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);
    card->setChild(body);
    // The starting size; placePanel replaces it with one that fits the host.
    card->setFixedSize(560, 380);
}

void CellEditorOverlay::placePanel()
{
    // Leaves 20 on each side where there is room, between 320 by 240 and 560 by 380. A 500 by 300
    // overlay gives a card of 460 by 260 at (20, 20).
    const QSize size(std::min(560, std::max(320, width() - 40)), std::min(380, std::max(240, height() - 40)));
    panel()->setFixedSize(size);
    panel()->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void CellEditorOverlay::resizeEvent(QResizeEvent *)
{
    placePanel();
}

void CellEditorOverlay::save()
{
    const QString text = m_editor->toPlainText();
    // The copy keeps the signal's arguments apart from the members while receivers run.
    const CellEditorContent content = m_content;
    // Emitted even when the text is unchanged, and the overlay closes without waiting to learn
    // whether the text was stored.
    emit saveRequested(content.itemKey, content.columnName, text);
    close();
}

} // namespace folvia::ui
