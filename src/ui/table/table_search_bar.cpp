// SPDX-License-Identifier: MIT
#include <ui/table/table_search_bar.h>

#include <ui/table/table_style.h>

#include <ui/controls/icon_button.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>

namespace folvia::ui {

// Builds a search bar that animates its own fixed width between closed and open. State changes go
// through setExpanded: the icon reaches it through expand, while reset and the loss of focus on an
// empty field use it to close. Typed text waits in a debounce timer before searchChanged goes out;
// clear and reset stop that timer and emit for themselves. The focus, debounce and end-of-resize
// handlers read the state at the moment they run, so they act on the latest text and direction.
TableSearchBar::TableSearchBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tableSearchBar"));
    setFixedHeight(40);
    setFixedWidth(kCollapsedWidth);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    m_icon = new IconButton(QStringLiteral("search"), 20, this);
    m_icon->setObjectName(QStringLiteral("searchIcon"));
    m_icon->setColorKey(QStringLiteral("searchBarIcon"), QColor::fromRgba(kThemeColorFallback));
    m_icon->setCursor(Qt::PointingHandCursor);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(QStringLiteral("Search in all columns..."));
    m_field->setFrame(false);
    m_field->setFont(appFont(table_style::kToolbarTextSize));
    m_field->setStyleSheet(QStringLiteral("background: transparent;"));
    // Focus events go to the field, not to the bar, so the bar needs this filter to close itself
    // and to recolour its border.
    m_field->installEventFilter(this);
    m_field->hide();
    m_clear = new IconButton(QStringLiteral("close"), 18, this);
    m_clear->setObjectName(QStringLiteral("searchClear"));
    m_clear->setColorKey(QStringLiteral("searchBarClear"), QColor::fromRgba(kThemeColorFallback));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->hide();
    row->addWidget(m_icon);
    row->addWidget(m_field, 1);
    row->addWidget(m_clear);

    m_focusDelay.setSingleShot(true);
    m_focusDelay.setInterval(kFocusDelayMs);
    connect(&m_focusDelay, &QTimer::timeout, this, [this] {
        if (m_expanded)
            m_field->setFocus(Qt::OtherFocusReason);
    });
    m_resize.setDuration(table_style::kSearchBarResizeMs);
    m_resize.setEasingCurve(table_style::toolbarEasing());
    connect(&m_resize, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setFixedWidth(value.toInt()); });
    connect(&m_resize, &QAbstractAnimation::finished, this, [this] {
        // Collapsed, the field goes only once the bar is narrow again.
        m_field->setVisible(m_expanded);
        m_clear->setVisible(m_expanded && !m_field->text().isEmpty());
    });
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { emit searchChanged(m_field->text()); });
    connect(m_icon, &QAbstractButton::clicked, this, [this] {
        if (!m_expanded)
            expand();
    });
    // textEdited fires for the user's edits but not for clear(), so emptying the field in code
    // doesn't start the debounce again.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        // Starting a running timer restarts it: keys at 0 and 200 ms give one report, at 500 ms.
        m_debounce.start();
    });
    connect(m_clear, &QAbstractButton::clicked, this, &TableSearchBar::clear);
}

void TableSearchBar::expand()
{
    setExpanded(true);
    // Runs even if the bar is already open, which brings the focus back to the field.
    m_focusDelay.start();
}

void TableSearchBar::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    if (!expanded)
        m_focusDelay.stop();
    // Stopping midway doesn't emit finished, so a reversed resize leaves the field's visibility to
    // the run that reaches its end.
    m_resize.stop();
    // Starting from the present width lets a bar reversed at 150 turn back from there without a
    // jump.
    m_resize.setStartValue(width());
    m_resize.setEndValue(expanded ? m_expandedWidth : kCollapsedWidth);
    if (expanded) {
        // Shown before the bar widens, so the field grows with it; closing leaves the hiding to
        // the finished handler.
        m_field->setVisible(true);
        m_clear->setVisible(!m_field->text().isEmpty());
    }
    m_resize.start();
    update();
    emit expandedChanged(expanded);
}

void TableSearchBar::setExpandedWidth(int width)
{
    width = std::clamp(width, kCollapsedWidth, kExpandedWidth);
    if (width == m_expandedWidth)
        return;
    m_expandedWidth = width;
    if (!m_expanded)
        return;
    // A running resize would overwrite a width set here on its next step, so its target is changed
    // instead.
    if (isResizing())
        m_resize.setEndValue(width);
    else
        setFixedWidth(width);
}

void TableSearchBar::clear()
{
    // A report still pending would otherwise follow the one below with a second empty text.
    m_debounce.stop();
    m_field->clear();
    m_clear->hide();
    emit searchChanged(QString());
}

void TableSearchBar::reset()
{
    // An active debounce counts as text: if the user typed and erased within 300 ms, the field is
    // empty but listeners may still hold an earlier search.
    const bool hadText = !m_field->text().isEmpty() || m_debounce.isActive();
    m_debounce.stop();
    m_field->clear();
    m_clear->hide();
    // A field with focus stays open; being empty, it closes when the focus leaves.
    if (!m_field->hasFocus())
        setExpanded(false);
    if (hadText)
        emit searchChanged(QString());
}

bool TableSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn)) {
        if (event->type() == QEvent::FocusOut && m_field->text().isEmpty())
            setExpanded(false);
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TableSearchBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette &palette = currentPalette();
    const QColor border = m_field->hasFocus()
                              ? QColor::fromRgba(table_style::kSystemBlue)
                              : palette.color(u"searchBarBorder", QColor::fromRgba(kThemeColorFallback));
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette.color(u"searchBarBackground", QColor(0, 0, 0, 0)));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace folvia::ui
