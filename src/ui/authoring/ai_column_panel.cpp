// SPDX-License-Identifier: MIT
#include "ai_column_panel.h"

#include "model_sources_line.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>
#include <ui/overlay/panel_layer.h>
#include <ui/theme/color_math.h>
#include <ui/theme/focus_visibility.h>
#include <ui/theme/fonts.h>

#include <ai/ai_column_run.h>
#include <ai/prompts_provider.h>

#include <zotero/zotero_library_state.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/text.h>

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace folvia::ui {

namespace {

// Shows a panel along the right edge of a dimmed page, from which a new AI column is started from
// a prompt template or through an editor. Rows only report the pointer; the panel keeps the one
// hovered index and hands the state back to them. Clicking a template starts a coroutine that adds
// the column, closes the panel, and then saves and fills the column. The panel may be deleted
// while that coroutine waits, so it works on copies and guarded pointers. Closing happens once per
// panel and ends in a deferred deletion.
constexpr QRgb kHoverPurple = 0xFF5C21B8;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr int kRowPadding = 12;

// On the purple the selection's text colour is taken only where it reads
// (it is black in the light theme).
QColor rowText(bool lit)
{
    return lit ? readableTextOn(QColor::fromRgba(kHoverPurple),
                                paletteColor(u"listActiveSelectionForeground", QColor::fromRgba(kWhite)))
               : paletteColor(u"sidebarText");
}

} // namespace

// --- Row ---------------------------------------------------------------------------

AiColumnPanelRow::AiColumnPanelRow(Content content, QWidget *parent)
    : QPushButton(parent), m_content(std::move(content))
{
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(true);
    // The title is painted by hand and never set as the button's text, so assistive tools would
    // otherwise find no name.
    setAccessibleName(m_content.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

// Rows with a model are 58 high to fit their second line, the others 44. The width is just a hint,
// since the expanding policy lets the layout stretch the row.
QSize AiColumnPanelRow::sizeHint() const
{
    return QSize(200, m_content.model ? 58 : 44);
}

// Called by the panel and not by the row's own enter event. Every change of hover reaches all
// rows, and the early return spares the unchanged ones a repaint.
void AiColumnPanelRow::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

ControlFace AiColumnPanelRow::controlFace() const
{
    ControlFace face;
    face.look = ControlLook::row;
    face.fill = ThemedColor(QColor::fromRgba(kHoverPurple));
    face.border = ThemedColor::fromKey(QStringLiteral("settingsDialogBorder"), QColor::fromRgba(kThemeColorFallback));
    face.radius = 8;
    // The hover state is passed on as the selected state of the face. The fill set above is the
    // same purple that rowText picks its readable colour against, so the two have to change
    // together.
    face.selected = m_hovered;
    return face;
}

void AiColumnPanelRow::paintEvent(QPaintEvent *)
{
    // The style draws the row's frame, its fill and the focus mark; the
    // row draws its lines of content over them.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButton, option);
    painter.setRenderHint(QPainter::Antialiasing);

    // A row with the focus mark gets the lit text colour even when the pointer is elsewhere.
    const QColor text = rowText(m_hovered || showsFocusMark(this));
    const QFont titleFont = appFont(13, 500);
    const QFontMetrics titleMetrics(titleFont);
    // A single line is centred: in a row 44 high with a 16 high font it starts at 14. With a model
    // the title moves up to 9 to leave room below.
    const int lineTop = m_content.model ? 9 : (height() - titleMetrics.height()) / 2;
    // 18 for the icon and 8 for the gap after it. In a row 300 wide with an icon, the title may
    // take 300 - 24 - 26 = 250 before it is elided.
    const int glyphWidth = m_content.glyph.isEmpty() ? 0 : 18 + 8;
    const int available = width() - 2 * kRowPadding - glyphWidth;
    const QString title = titleMetrics.elidedText(m_content.title, Qt::ElideRight, available);
    const int titleWidth = titleMetrics.horizontalAdvance(title);
    // Icon and title are centred as one block: at width 300 and a title of 100, the icon starts at
    // (300 - 26 - 100) / 2 = 87 and the title at 113.
    int x = m_content.centred ? (width() - glyphWidth - titleWidth) / 2 : kRowPadding;
    if (!m_content.glyph.isEmpty()) {
        painter.setFont(iconFont(18));
        painter.setPen(text);
        painter.drawText(QRect(x, lineTop, 18, titleMetrics.height()), Qt::AlignCenter, m_content.glyph);
        x += glyphWidth;
    }
    painter.setFont(titleFont);
    painter.setPen(text);
    painter.drawText(QRect(x, lineTop, titleWidth + 1, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (!m_content.model)
        return;

    const QColor second = withOpacity(text, m_hovered ? 0.8 : 0.5);
    const int secondTop = lineTop + titleMetrics.height() + 4;
    paintModelAndSources(painter, kRowPadding, secondTop, width() / 2, *m_content.model, m_content.sources, second);
}

void AiColumnPanelRow::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    emit hoverChanged(true);
}

void AiColumnPanelRow::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    emit hoverChanged(false);
}

// --- Panel -------------------------------------------------------------------------

AddAiColumnPanel::AddAiColumnPanel(AuthoringServices services, PageLinkRef link,
                                   std::function<void()> onOpenColumnEditor, std::function<void()> onClose,
                                   QWidget *page)
    : QWidget(page), m_services(services), m_link(std::move(link)), m_onOpenColumnEditor(std::move(onOpenColumnEditor)),
      m_onClose(std::move(onClose)), m_panel(new QWidget(this))
{
    setObjectName(QStringLiteral("addAiColumnPanel"));
    m_panel->setObjectName(QStringLiteral("addAiColumnPanelBody"));
    // The body is a plain QWidget without a paint method of its own; eventFilter draws its
    // background and border.
    m_panel->installEventFilter(this);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(16, 20, 16, 16);
    column->setSpacing(12);

    auto *header = new QLabel(m_panel);
    header->setObjectName(QStringLiteral("addAiColumnHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setText(QStringLiteral("Add AI Column"));
    header->setFont(appFont(16, 600));
    setTextColorKey(header, QStringLiteral("text"));
    column->addWidget(header);

    m_newColumn =
        new AiColumnPanelRow({QStringLiteral("add"), QStringLiteral("New Custom Column"), {}, {}, false}, m_panel);
    m_newColumn->setObjectName(QStringLiteral("newCustomColumnRow"));
    connect(m_newColumn, &AiColumnPanelRow::clicked, this, [this] {
        if (m_onOpenColumnEditor)
            m_onOpenColumnEditor();
        close();
    });
    connect(m_newColumn, &AiColumnPanelRow::hoverChanged, this,
            [this](bool entering) { setHoveredRow(kNewColumnRow, entering); });
    column->addWidget(m_newColumn);

    auto *scroll = new QScrollArea(m_panel);
    scroll->setObjectName(QStringLiteral("aiColumnTemplates"));
    prepareTransparentScrollArea(scroll);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // This stretch must remain the last item, because rebuildTemplates inserts its rows in front
    // of it. It keeps a short list at the top.
    m_rows->addStretch(1);
    setTransparentContent(scroll, list);
    // The list takes all the spare height, which holds the customize row at the bottom of the
    // panel.
    column->addWidget(scroll, 1);

    m_customize =
        new AiColumnPanelRow({QStringLiteral("tune"), QStringLiteral("Customize Prompts"), {}, {}, true}, m_panel);
    m_customize->setObjectName(QStringLiteral("customizePromptsRow"));
    connect(m_customize, &AiColumnPanelRow::clicked, this, [this] {
        // Copied before close, which runs the owner's callback. The page may be gone after that,
        // so the copy is tested again before it is used.
        const PageLinkRef link = m_link;
        close();
        if (link)
            link->showSettingsDialog(1);
    });
    connect(m_customize, &AiColumnPanelRow::hoverChanged, this,
            [this](bool entering) { setHoveredRow(kCustomizeRow, entering); });
    column->addWidget(m_customize);

    connect(&m_services.prompts, &ai::PromptsProvider::changed, this, &AddAiColumnPanel::rebuildTemplates);
    // The signal only reports later changes, so the first fill is done by hand.
    rebuildTemplates();
    // The panel is not in a layout of the page, so it has to watch the page's resize events to
    // keep covering it.
    page->installEventFilter(this);
    setGeometry(page->rect());
    raise();
    show();
    // The page lies under the dimming: the focus moves into the panel, and
    // goes back when it closes.
    QWidget *focused = window()->focusWidget();
    // Focus is taken only from the page or from nowhere. If it sits elsewhere in the window it
    // stays there, and close then has nothing to give back.
    if (!focused || focused == page || page->isAncestorOf(focused)) {
        m_returnFocus = focused;
        m_newColumn->setFocus(Qt::PopupFocusReason);
    }
}

QList<QWidget *> AddAiColumnPanel::rowsInOrder() const
{
    QList<QWidget *> rows{m_newColumn};
    for (AiColumnPanelRow *row : m_templateRows)
        rows.append(row);
    rows.append(m_customize);
    return rows;
}

// Returning true tells Qt that the focus has been handled, so it does not go on to search the
// parent for a next widget.
bool AddAiColumnPanel::focusNextPrevChild(bool next)
{
    // Tab goes round the panel's rows, not to the page under the dimming.
    moveFocusRound(rowsInOrder(), next ? 1 : -1);
    return true;
}

void AddAiColumnPanel::keyPressEvent(QKeyEvent *event)
{
    if (takeMenuKey(*event, this, rowsInOrder(), [this] { close(); }))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

AiColumnPanelRow *AddAiColumnPanel::templateRow(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_templateRows.size()))
        return nullptr;
    return m_templateRows[static_cast<size_t>(index)];
}

void AddAiColumnPanel::rebuildTemplates()
{
    for (AiColumnPanelRow *row : m_templateRows)
        delete row;
    m_templateRows.clear();
    // An index of 0 or more names a template row, and those have just been deleted. The constants
    // of the two fixed rows must therefore stay negative, and a hover on them survives the
    // rebuild.
    if (m_hoveredRow && *m_hoveredRow >= 0)
        m_hoveredRow.reset();
    m_templates = promptTemplates(m_services.prompts.prompts());
    for (int i = 0; i < m_templates.size(); ++i) {
        const PromptTemplate &prompt = m_templates.at(i);
        auto *row = new AiColumnPanelRow({QString(), prompt.title, prompt.model, prompt.sources(), false});
        row->setObjectName(QStringLiteral("aiColumnTemplateRow"));
        // The index is captured and the template looked up at the time of the click; the bounds
        // test covers a list that has become shorter.
        connect(row, &AiColumnPanelRow::clicked, this, [this, i] {
            if (i < m_templates.size())
                createAiColumn(m_templates.at(i));
        });
        connect(row, &AiColumnPanelRow::hoverChanged, this, [this, i](bool entering) { setHoveredRow(i, entering); });
        // Inserts in front of the stretch: with two rows present the count is 3 and the new row
        // goes to index 2. The layout also gives the row its parent, as it was created without
        // one.
        m_rows->insertWidget(m_rows->count() - 1, row);
        m_templateRows.push_back(row);
    }
}

// A leave clears the hover only if it comes from the row that holds it. When the pointer moves
// from row 0 to row 1 and the enter of 1 is handled before the leave of 0, row 1 stays lit.
void AddAiColumnPanel::setHoveredRow(std::optional<int> row, bool entering)
{
    if (entering)
        m_hoveredRow = row;
    else if (m_hoveredRow == row)
        m_hoveredRow.reset();
    m_newColumn->setHovered(m_hoveredRow == kNewColumnRow);
    m_customize->setHovered(m_hoveredRow == kCustomizeRow);
    for (int i = 0; i < static_cast<int>(m_templateRows.size()); ++i)
        m_templateRows[static_cast<size_t>(i)]->setHovered(m_hoveredRow == i);
}

void AddAiColumnPanel::close()
{
    // Guards against a second call, for instance from the owner's callback below, so that the
    // callback runs once.
    if (m_closing)
        return;
    m_closing = true;
    // Read before hide, because hiding a widget that contains the focus takes the focus away from
    // it.
    const bool hadFocus = isAncestorOf(window()->focusWidget());
    hide();
    // The focus is given back only if the panel still held it; otherwise the user has moved on and
    // it is left where it is.
    if (hadFocus && m_returnFocus && m_returnFocus->isVisible() && m_returnFocus->isEnabled())
        m_returnFocus->setFocus(Qt::PopupFocusReason);
    if (m_onClose)
        m_onClose();
    // Deletion is deferred because close runs inside the click handlers of the panel's own rows,
    // and deleting at once would destroy the button that is still emitting.
    deleteLater();
}

bool AddAiColumnPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (watched == m_panel && event->type() == QEvent::Paint) {
        // Painted before the body handles the event itself. Returning false lets the normal
        // painting follow, and the line at x = 0 gives the body a border on its left edge only.
        QPainter painter(m_panel);
        painter.fillRect(m_panel->rect(), paletteColor(u"background"));
        painter.setPen(QPen(paletteColor(u"mainBorder"), 1));
        painter.drawLine(0, 0, 0, m_panel->height());
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void AddAiColumnPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_panel->setGeometry(width() - kPanelWidth, 0, kPanelWidth, height());
}

void AddAiColumnPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Dims only the strip left of the body, which paints its own area through the event filter.
    painter.fillRect(QRect(0, 0, width() - kPanelWidth, height()),
                     withOpacity(paletteColor(u"overlayBackground"), 0.5));
}

void AddAiColumnPanel::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from reaching the page below. Presses on empty parts of the
    // body also end up here and do nothing, while one on the dimmed strip closes the panel.
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void AddAiColumnPanel::createAiColumn(const PromptTemplate &prompt)
{
    // A second click while a creation is under way, or while its question is open, is dropped;
    // runCreation clears the flag.
    if (m_creating)
        return;
    m_creating = true;
    // The page is preferred as the context object, since the panel normally goes away long before
    // the filling has ended.
    platform::spawn(runCreation(prompt), m_link ? static_cast<QObject *>(m_link.page()) : this,
                    QStringLiteral("Error creating the AI column: "));
}

// The template is taken by value: the caller passes a reference into m_templates, which a rebuild
// can replace while the coroutine is suspended.
QCoro::Task<> AddAiColumnPanel::runCreation(PromptTemplate prompt)
{
    // The panel closes before the column is filled: everything the fill
    // needs is taken now.
    QPointer<AddAiColumnPanel> self(this);
    const PageLinkRef link = m_link;
    AuthoringServices services = m_services;
    const std::optional<QString> collectionKey = link ? link->collectionKey() : std::nullopt;
    // A guarded pointer, which turns null when the set is destroyed; it has to be tested again
    // after every await before it is used.
    const QPointer<ai::ColumnSet> set = link ? link->editableColumnSet() : nullptr;
    const QStringList itemKeys = link ? link->itemKeys() : QStringList();
    const QString groupId = services.library.currentGroupId().value_or(QString());
    std::exception_ptr failure;
    try {
        if (!set)
            throw platform::StateError(QStringLiteral("The custom columns of this collection could not be loaded."));
        if (isColumnNameTaken(platform::trimmed(prompt.title), set->columns())) {
            const QString title = QStringLiteral("Column Already Exists");
            const QString message = QStringLiteral("A column with the name \"") + prompt.title +
                                    QStringLiteral("\" already exists. Would you like to create a new column with a "
                                                   "numbered suffix?");
            auto asking = showConfirmDialog(this, title, message, QStringLiteral("Create New"));
            const ConfirmResult answer = co_await std::move(asking);
            if (!answer.confirmed()) {
                // Needed here because co_return skips the reset at the end. The panel stays open
                // and another template can be chosen.
                if (self)
                    m_creating = false;
                co_return;
            }
            if (!set)
                throw platform::StateError(QStringLiteral("The collection's columns are gone."));
        }
        // The free name is worked out after the question has been answered, so columns added while
        // it was open are taken into account.
        const QString displayName = freeColumnName(prompt.title, set->columns());
        const ai::ColumnPtr column = set->addColumn(columnFromTemplate(prompt, displayName));
        const QString name = column->name;
        if (self)
            close();
        // Scrolling waits until control is back in the event loop. With the page as context, the
        // call is dropped if the page is destroyed before that.
        if (link)
            QTimer::singleShot(0, link.page(), [link] {
                if (link)
                    link->scrollTableBy();
            });

        // A failed save is contained in this block, so the column is still filled from the copy
        // held in memory.
        try {
            if (set) {
                auto saving = set->save();
                co_await std::move(saving);
            }
        } catch (...) {
            // The set reports a failed write itself.
            platform::debugLog(QStringLiteral("Error saving custom columns: "), std::current_exception());
        }

        QStringList keys;
        for (const QString &key : itemKeys)
            if (!key.isEmpty())
                keys.append(key);
        // Without any usable item key the column is still added and saved; just the filling is
        // left out.
        if (!keys.isEmpty() && set) {
            ai::AiColumnRun run;
            run.collectionId = collectionKey;
            run.column = column;
            run.itemKeys = keys;
            run.groupId = groupId;
            // Captures the link and the name by value, since the panel may no longer exist when
            // progress is reported.
            run.onProcessingChanged = [link, name](const QString &key, bool processing) {
                if (link)
                    link->setCellsProcessing(QStringList{key}, name, processing);
            };
            auto running = services.runner.runAiColumnBatch(std::move(run));
            co_await std::move(running);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Also reached after a failure before the close, so that the panel, still open, accepts
    // another click.
    if (self)
        m_creating = false;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace folvia::ui
