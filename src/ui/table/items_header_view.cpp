// SPDX-License-Identifier: MIT
#include <ui/table/items_header_view.h>

#include <ui/table/items_table_model.h>
#include <ui/table/table_style.h>

#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <ai/custom_column.h>

#include <QMouseEvent>
#include <QPainter>

namespace folvia::ui {

namespace {

using namespace table_style;

constexpr int kPadding = 10;

QColor tableColor(QStringView key, QRgb fallback = kThemeColorFallback)
{
    return currentPalette().color(key, QColor::fromRgba(fallback));
}

} // namespace

ItemsHeaderView::ItemsHeaderView(const ItemsTableModel &model, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_model(&model)
{
    setObjectName(QStringLiteral("itemsHeader"));
    // Qt's own section clicks stay off, as the mouse handlers below decide between menu, pin and
    // resize.
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setMinimumSectionSize(70);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedHeight(kHeaderHeight);
    setMouseTracking(true);
    // Qt emits sectionResized for widths set by code as well. Only changes made while the primary
    // button is held count as a drag, and the section is remembered until the release reports its
    // final width.
    connect(this, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (m_mouseDown)
            m_resizedSection = logical;
    });
}

void ItemsHeaderView::setPinnedTest(std::function<bool(const QString &)> isPinned)
{
    // The test is asked again at each paint, so a repaint is enough to show a new answer. An empty
    // function means that no column is drawn as pinned.
    m_isPinned = std::move(isPinned);
    viewport()->update();
}

bool ItemsHeaderView::isPinnable(const QString &columnKey)
{
    return columnKey == QLatin1String("title") || columnKey == QLatin1String("author");
}

QSize ItemsHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(kHeaderHeight);
    return size;
}

QRect ItemsHeaderView::pinRect(int logicalIndex) const
{
    // For a section at x 200 and 180 wide, the pin starts at 200 + 180 - 10 - 16 = 354. The
    // position is in viewport coordinates, so it shifts as the header scrolls.
    const int x = sectionViewportPosition(logicalIndex) + sectionSize(logicalIndex) - kPadding - kPinSize;
    return QRect(x, (height() - kPinSize) / 2, kPinSize, kPinSize);
}

void ItemsHeaderView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // Fills the whole viewport first, so the space beyond the last section has the header's
    // background too.
    painter.fillRect(viewport()->rect(), tableColor(u"lowerTableHeaderBackground"));
    // The base class opens its own painter on the same viewport, and a device takes only one
    // active painter at a time.
    painter.end();
    QHeaderView::paintEvent(event);
    // A second painter, after the sections are drawn, because their backgrounds would otherwise
    // cover the border lines.
    QPainter lines(viewport());
    lines.setPen(QPen(tableColor(u"headerBorder"), 1));
    lines.drawLine(0, 0, viewport()->width(), 0);
    lines.drawLine(0, viewport()->height() - 1, viewport()->width(), viewport()->height() - 1);
}

void ItemsHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // Pen, brush, font and the antialiasing hint all change below; the matching restore keeps them
    // from leaking into the next section.
    painter->save();
    painter->fillRect(rect, tableColor(u"lowerTableHeaderBackground"));
    const QString label = m_model->headerData(logicalIndex, Qt::Horizontal).toString();
    const QString key = m_model->columnKey(logicalIndex);
    const ai::ColumnPtr custom = m_model->customColumn(logicalIndex);

    QRect textBox = rect.adjusted(kPadding, 0, -kPadding, 0);
    // A custom column gets no pin even if its key reads "title" or "author"; the press handler
    // makes the same test.
    const bool pinnable = !custom && isPinnable(key);
    const bool pinned = pinnable && m_isPinned && m_isPinned(label);
    if (pinnable)
        textBox.setRight(textBox.right() - kPinSize - 6);

    const bool ai = custom && ai::isAiColumn(custom->aiConfig, ai::AiFlag::booleanOrText);
    QFont font = appFont(kHeaderTextSize, 600);
    const QFontMetrics metrics(font);
    constexpr int kBadgeWidth = 24;
    // The room for the badge is taken off before the label is cut. An AI section 180 wide has a
    // text box of 160 and leaves 160 - 30 = 130 for the label. The lower bound of 0 covers
    // sections too narrow for both.
    const int labelRoom = std::max(0, textBox.width() - (ai ? kBadgeWidth + 6 : 0));
    const QString shown = metrics.elidedText(label, Qt::ElideRight, labelRoom);
    QColor colour = tableColor(color_key::headerText);
    // Only custom columns react to the pointer, though the hovered index is tracked for all
    // sections.
    if (custom && m_hovered == logicalIndex) {
        colour = tableColor(color_key::primary, kSystemBlue);
        colour.setAlphaF(0.7f);
    }
    painter->setFont(font);
    painter->setPen(colour);
    painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);

    if (ai) {
        // Measured from the text as cut, so the badge follows the visible label directly. With the
        // box starting at 10 and a label 80 wide, it runs from 96 to 120.
        const int x = textBox.left() + metrics.horizontalAdvance(shown) + 6;
        const QRect badge(x, rect.center().y() - 9, kBadgeWidth, 18);
        QColor fill = tableColor(color_key::primary, kSystemBlue);
        fill.setAlphaF(0.15f);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(badge, 4, 4);
        painter->setPen(tableColor(color_key::primary, kSystemBlue));
        painter->setFont(appFont(10, 700));
        painter->drawText(badge, Qt::AlignCenter, QStringLiteral("AI"));
    }
    if (pinnable) {
        QColor pin = tableColor(color_key::text);
        pin.setAlphaF(pinned ? 1.0f : 0.5f);
        painter->setPen(pin);
        painter->setFont(iconFont(kPinSize));
        const QRect pinBox(rect.right() - kPadding - kPinSize, rect.center().y() - kPinSize / 2, kPinSize, kPinSize);
        painter->drawText(pinBox, Qt::AlignCenter, QStringLiteral("push_pin"));
    }
    // The resize edge.
    painter->setPen(QPen(tableColor(u"headerBorder"), 1));
    // The line stops 10 pixels short of the top and the bottom of the section.
    painter->drawLine(rect.topRight() + QPoint(0, 10), rect.bottomRight() - QPoint(0, 10));
    painter->restore();
}

void ItemsHeaderView::mousePressEvent(QMouseEvent *event)
{
    const int logical = logicalIndexAt(event->position().toPoint());
    // The state of the previous press is cleared before any early return, so a menu or pin press
    // leaves nothing for the release to act on.
    m_resizedSection = -1;
    m_pressedOnLabel = false;
    m_mouseDown = false;
    if (logical >= 0 && event->button() == Qt::RightButton) {
        emit menuRequested(logical, event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (logical >= 0 && event->button() == Qt::LeftButton && isPinnable(m_model->columnKey(logical)) &&
        !m_model->customColumn(logical) &&
        pinRect(logical).adjusted(-4, -4, 4, 4).contains(event->position().toPoint())) {
        // The area tested is the pin's square widened by 4 pixels on each side, 24 by 24 in all.
        // Returning here keeps the press from the base class, which could take it for the start of
        // a resize.
        emit pinToggled(logical);
        event->accept();
        return;
    }
    // Within a few pixels of an edge the press starts a resize.
    const QPoint pos = event->position().toPoint();
    const int edge = logical >= 0 ? sectionViewportPosition(logical) + sectionSize(logical) : -1;
    // Both edges are excluded, since the left one is where the section before it is resized. In a
    // section from 200 to 380, presses at 203 and 377 are not label presses, while one at 290 is.
    m_pressedOnLabel = logical >= 0 && event->button() == Qt::LeftButton && std::abs(pos.x() - edge) > 5 &&
                       pos.x() - sectionViewportPosition(logical) > 5;
    // Only a press that reaches the header's own handling can start a drag:
    // the pin's press hides and shows sections, which are no resize.
    m_mouseDown = event->button() == Qt::LeftButton;
    QHeaderView::mousePressEvent(event);
}

void ItemsHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class ends its resize while the button still counts as down, so a last width change
    // during this call is recorded too.
    QHeaderView::mouseReleaseEvent(event);
    m_mouseDown = false;
    if (event->button() != Qt::LeftButton)
        return;
    // A finished resize takes precedence over the menu, so one gesture never reports both.
    if (m_resizedSection >= 0) {
        const int section = std::exchange(m_resizedSection, -1);
        // A section hidden since it was resized has no width worth reporting.
        if (!isSectionHidden(section))
            emit resizeFinished(section, sectionSize(section));
        return;
    }
    const int logical = logicalIndexAt(event->position().toPoint());
    // The menu belongs to the section under the release point, and a release beyond the sections
    // opens none.
    if (m_pressedOnLabel && logical >= 0)
        emit menuRequested(logical, event->globalPosition().toPoint());
    m_pressedOnLabel = false;
}

void ItemsHeaderView::mouseMoveEvent(QMouseEvent *event)
{
    const int logical = logicalIndexAt(event->position().toPoint());
    // Repaints only when the pointer enters another section or the empty space, where the index is
    // -1, not on each move.
    if (logical != m_hovered) {
        m_hovered = logical;
        viewport()->update();
    }
    QHeaderView::mouseMoveEvent(event);
}

void ItemsHeaderView::leaveEvent(QEvent *event)
{
    m_hovered = -1;
    viewport()->update();
    QHeaderView::leaveEvent(event);
}

} // namespace folvia::ui
