// SPDX-License-Identifier: MIT
#include "writer_window.h"

#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/controls/themed_button.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <ui/state/app_context.h>

#include <ai/writing_completion.h>
#include <platform/async.h>
#include <platform/debug_log.h>
#include <storage/preferences_store.h>
#include <zotero/zotero_library_state.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace folvia::ui {
namespace {

// The suggestion's grey: lighter on the light theme, darker on the dark one.
constexpr QRgb kGhostGreyLight = 0xFFBDBDBD;
// Lays a dark backdrop and a movable panel over the parent, where text is typed, stored and
// continued by suggestions. Two text fields share one grid cell: the editor above, and a grey
// layer below that shows the suggestion. Once the stored text has loaded, a text change reaches
// onTextChanged, which restarts the delayed save, cancels a running request and may start the
// typing pause. That pause or the AI button leads to startRequest and runRequest, and Tab takes
// the answer through acceptSuggestion. Both coroutines must check that the window still exists
// after waiting.
constexpr QRgb kGhostGreyDark = 0xFF616161;
constexpr qreal kBackdropOpacity = 0.7;
constexpr int kIconSize = 22;
constexpr int kTextMargin = 12;

// Both layers of the writing area must wrap alike, or the grey suggestion
// would not continue right after the last typed character.
void styleLayer(QPlainTextEdit *field)
{
    field->setFont(appFont(WriterWindow::kFontSize));
    field->setFrameShape(QFrame::NoFrame);
    field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A bar shown on demand would appear in one layer before the other, narrow its lines and break
    // them at different words.
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->document()->setDocumentMargin(kTextMargin);
    field->setAutoFillBackground(false);
    // The viewport fills its own background, so it has to be turned off here too, or the editor
    // would cover the grey layer beneath it.
    field->viewport()->setAutoFillBackground(false);
}

void setTextColour(QPlainTextEdit *field, QColor colour)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, colour);
    // A solid base colour in the editor would hide the suggestion.
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
}

IconButton *footerIcon(const QString &glyph, const QString &tip, QWidget *parent)
{
    auto *button = new IconButton(glyph, kIconSize, parent);
    button->setColorKey(color_key::text.toString(), QColor::fromRgba(kThemeColorFallback));
    button->setToolTip(plainToolTip(tip));
    button->setCursor(Qt::ArrowCursor);
    return button;
}

} // namespace

WriterWindow::WriterWindow(WriterWindowServices services, std::function<void()> onClose, QString writerId,
                           QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_onClose(std::move(onClose)), m_writerId(std::move(writerId))
{
    setObjectName(QStringLiteral("writerWindow"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Comes before loadWriterText is started, which writes into m_editor.
    build();

    // onTextChanged restarts this single-shot timer with each change, so the save comes once the
    // text has rested for saveDelay.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(m_services.saveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this, &WriterWindow::saveWriterText);
    m_pauseTimer.setSingleShot(true);
    m_pauseTimer.setInterval(m_services.typingPause);
    connect(&m_pauseTimer, &QTimer::timeout, this, &WriterWindow::startRequest);

    if (parent) {
        // No layout sizes the window; eventFilter copies the parent's size whenever the parent is
        // resized.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // Typing waits for the stored text, which would otherwise replace it.
    m_editor->setReadOnly(true);
    platform::spawn(loadWriterText(), this, QStringLiteral("Error loading writer text: "));
}

WriterWindow::~WriterWindow()
{
    // The coroutine may still be waiting and can end after the window has gone. It holds its own
    // share of the source, and its check of self keeps it away from the members.
    if (m_inFlight)
        m_inFlight->cancel();
    // The last changes are stored even when the window goes before the
    // delayed save: the store outlives the window and runs its writes in order.
    if (m_saveTimer.isActive()) {
        // An active timer means a change not yet stored. text() can still be read here, because
        // child widgets are destroyed after this body has run.
        m_saveTimer.stop();
        platform::spawn(m_services.preferences.setString(textKey(), text()), nullptr,
                        QStringLiteral("Error saving writer text: "));
    }
    if (m_services.onRemoved)
        m_services.onRemoved();
}

QString WriterWindow::textKey() const
{
    // Windows with the same writer id share one stored text.
    return QString::fromUtf16(kTextKeyPrefix) + m_writerId;
}

QString WriterWindow::text() const
{
    return m_editor->toPlainText();
}

QAbstractButton *WriterWindow::closeButton() const
{
    return m_close;
}

QAbstractButton *WriterWindow::modeButton() const
{
    return m_mode;
}

QAbstractButton *WriterWindow::aiButton() const
{
    return m_ai;
}

void WriterWindow::build()
{
    m_panel = new GlassPanel(this);
    m_panel->setShowBorder(true);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(QStringLiteral("Writer Window"), body);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(appFont(18, 600));
    m_close = new IconButton(QStringLiteral("close"), kIconSize, body);
    m_close->setColorKey(color_key::text.toString(), QColor::fromRgba(kThemeColorFallback));
    m_close->setToolTip(plainToolTip(QStringLiteral("Close")));
    m_close->setCursor(Qt::ArrowCursor);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_close);
    column->addLayout(header);

    auto *area = new QWidget(body);
    auto *layers = new QGridLayout(area);
    layers->setContentsMargins(0, 0, 0, 0);
    m_ghost = new QPlainTextEdit(area);
    m_ghost->setObjectName(QStringLiteral("writerGhost"));
    m_ghost->setReadOnly(true);
    m_ghost->setFocusPolicy(Qt::NoFocus);
    m_ghost->setTextInteractionFlags(Qt::NoTextInteraction);
    m_ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    styleLayer(m_ghost);
    m_editor = new QPlainTextEdit(area);
    m_editor->setObjectName(QStringLiteral("writerEditor"));
    m_editor->setAccessibleName(QStringLiteral("Text"));
    // Tab moves the focus on instead of typing a tab character, unless eventFilter takes the key
    // first to accept a suggestion.
    m_editor->setTabChangesFocus(true);
    styleLayer(m_editor);
    // Sharing a cell gives both layers the same geometry, which equal wrapping depends on.
    layers->addWidget(m_ghost, 0, 0);
    layers->addWidget(m_editor, 0, 0);
    m_editor->raise();
    column->addWidget(area, 1);
    // The grey layer follows the typed one, line for line.
    connect(m_editor->verticalScrollBar(), &QScrollBar::valueChanged, m_ghost->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &WriterWindow::onTextChanged);
    m_editor->installEventFilter(this);

    auto *footer = new QHBoxLayout;
    m_mode = footerIcon(QStringLiteral("visibility"), QStringLiteral("Mode"), body);
    m_ai = footerIcon(QStringLiteral("auto_awesome"), QStringLiteral("Suggest a continuation"), body);
    m_clear = secondaryButton(QStringLiteral("Clear"), body);
    footer->addWidget(m_mode);
    footer->addWidget(m_ai);
    footer->addStretch(1);
    footer->addWidget(m_clear);
    column->addLayout(footer);
    m_panel->setChild(body);

    connect(m_close, &QAbstractButton::clicked, this, &WriterWindow::closeWindow);
    connect(m_mode, &QAbstractButton::clicked, this, [this] {
        m_modeFlag = !m_modeFlag;
        m_mode->setGlyph(m_modeFlag ? QStringLiteral("visibility") : QStringLiteral("edit"));
    });
    connect(m_ai, &QAbstractButton::clicked, this, &WriterWindow::requestSuggestions);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // clear() works on a read-only editor as well, so this test is what keeps the button idle
        // until the stored text has loaded. A clear counts as a text change and is saved like
        // typing.
        if (!m_editor->isReadOnly())
            m_editor->clear();
    });
    refreshGhost();
    layoutPanel();
}

void WriterWindow::layoutPanel()
{
    const int width = this->width();
    const int height = this->height();
    // The panel takes four fifths of each side, which leaves one fifth to move in: in a window of
    // 1000 by 500 it is 800 by 400, with x from 0 to 200 and y from 0 to 100. m_position itself is
    // not clamped, so a panel pushed in by a smaller window returns to its place when the window
    // grows.
    const int x = std::clamp(m_position.x(), 0, width / 5);
    const int y = std::clamp(m_position.y(), 0, height / 5);
    m_panel->setGeometry(x, y, width * 4 / 5, height * 4 / 5);
    // paintEvent draws the shadow and the fill at the panel's place, so they must be redrawn when
    // it moves.
    update();
}

void WriterWindow::refreshGhost()
{
    // The colours are read on each refresh, so a theme change shows at the next one.
    const bool dark = currentPalette().isDark();
    setTextColour(m_ghost, QColor::fromRgba(dark ? kGhostGreyDark : kGhostGreyLight));
    setTextColour(m_editor, themeColor(color_key::text));
    // The grey text lies under the typed text, glyph for glyph, and only
    // what runs past it shows. While it is the typed text itself the layer
    // stays empty: laying out a long text twice per keystroke is half the
    // cost of typing.
    const QString shown = m_ghostText == text() ? QString() : m_ghostText;
    // Setting the same text again would lay the layer out anew for nothing.
    if (m_ghost->toPlainText() != shown)
        m_ghost->setPlainText(shown);
    // Set last, since replacing the text puts the layer's scroll position back to the top.
    m_ghost->verticalScrollBar()->setValue(m_editor->verticalScrollBar()->value());
}

void WriterWindow::onTextChanged()
{
    m_saveTimer.start();
    const QString current = text();
    // A request for another text is stale.
    if (m_inFlight)
        m_inFlight->cancel();
    // A suggestion is asked for unprompted only after a full stop and a space: "Done. " starts the
    // pause, while "Done." or "Done. N" stops it and drops the suggestion.
    if (!current.isEmpty() && current.endsWith(QStringLiteral(". "))) {
        m_pauseTimer.start();
    } else {
        m_pauseTimer.stop();
        m_showSuggestion = false;
    }
    // Equal to the typed text, which makes refreshGhost empty the grey layer.
    m_ghostText = current;
    refreshGhost();
}

void WriterWindow::requestSuggestions()
{
    // Otherwise the pause could run out later and replace this request with a second one for the
    // same text.
    m_pauseTimer.stop();
    startRequest();
}

void WriterWindow::startRequest()
{
    if (!m_loaded || text().isEmpty() || !m_services.suggest)
        return;
    // One request at a time: the one in flight is given up, and this one
    // starts once it has ended.
    if (m_inFlight) {
        m_inFlight->cancel();
        // A flag and not a queue: three presses during the wait lead to one new request, which
        // reads the text as it is when it starts.
        m_requestWaiting = true;
        return;
    }
    m_suggestion.clear();
    // Shared between the window, which cancels through it, and the coroutine, which may outlive
    // the window and compares it with m_inFlight.
    auto source = std::make_shared<platform::CancellationSource>();
    m_inFlight = source;
    ++m_requestsStarted;
    platform::spawn(runRequest(text(), source), this, QStringLiteral("Error getting suggestions: "));
}

// The parameters are taken by value because the coroutine goes on after its caller has returned,
// when references could dangle.
QCoro::Task<> WriterWindow::runRequest(QString requested, std::shared_ptr<platform::CancellationSource> source)
{
    // The window can be deleted during the wait, so no member may be touched afterwards until self
    // has been checked.
    QPointer<WriterWindow> self(this);
    QStringList suggestions;
    std::exception_ptr error;
    try {
        auto asking = m_services.suggest(requested, source->token());
        suggestions = co_await std::move(asking);
    } catch (...) {
        // Kept for later: whether it is reported depends on the window still being there and on
        // the request not having been cancelled.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // Must happen before startRequest below, which would otherwise find a request in flight and
    // merely set the waiting flag again.
    if (m_inFlight == source)
        m_inFlight.reset();
    // A cancelled request was made for an older text or has been replaced, so its answer and its
    // error are both dropped.
    if (!source->isCancelled()) {
        if (error) {
            platform::debugLog(QStringLiteral("Error getting suggestions: "), error);
            m_showSuggestion = false;
            refreshGhost();
        } else if (!suggestions.isEmpty()) {
            m_suggestion = suggestions.front();
            m_showSuggestion = true;
            // The text is still the one asked about, since a change would have cancelled the
            // request. "Done. " with the suggestion "Next" gives "Done. Next", of which the grey
            // layer shows "Next" past the typed part. An empty list of suggestions changes
            // nothing.
            m_ghostText = text() + m_suggestion;
            refreshGhost();
        }
    }
    // Reached after cancelled and failed requests too, which is how the waiting one gets its turn.
    if (m_requestWaiting) {
        m_requestWaiting = false;
        startRequest();
    }
}

void WriterWindow::acceptSuggestion()
{
    if (!m_showSuggestion || m_suggestion.isEmpty())
        return;
    // Emptied before the insertion, because insertText runs onTextChanged before it returns. If
    // the taken text ends in a full stop and a space, that call starts the pause for the next
    // suggestion.
    const QString taken = std::exchange(m_suggestion, QString());
    m_showSuggestion = false;
    QTextCursor cursor = m_editor->textCursor();
    // The suggestion continues the whole text, so it goes to the end wherever the cursor stands.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(taken);
    // textCursor() returned a copy; this moves the visible cursor behind the inserted text.
    m_editor->setTextCursor(cursor);
}

// The call is posted to the window itself, so it is dropped if the window is destroyed before its
// turn comes.
void WriterWindow::closeWindow()
{
    // After the press has been handled: the owner deletes the window.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_onClose)
                m_onClose();
        },
        Qt::QueuedConnection);
}

void WriterWindow::saveWriterText()
{
    platform::spawn(m_services.preferences.setString(textKey(), text()), nullptr,
                    QStringLiteral("Error saving writer text: "));
}

QCoro::Task<> WriterWindow::loadWriterText()
{
    QPointer<WriterWindow> self(this);
    std::optional<QString> stored;
    try {
        auto reading = m_services.preferences.getString(textKey());
        stored = co_await std::move(reading);
    } catch (...) {
        // After a failed read stored stays empty and the code goes on, so the editor is unlocked
        // all the same.
        platform::debugLog(QStringLiteral("Error loading writer text: "), std::current_exception());
    }
    if (!self)
        co_return;
    m_loaded = true;
    m_editor->setReadOnly(false);
    // Fires onTextChanged just as typing does: the save timer starts, and a stored text that ends
    // in a full stop and a space starts the typing pause.
    m_editor->setPlainText(stored.value_or(QString()));
    // setPlainText leaves the cursor at the start, while writing is to go on at the end.
    m_editor->moveCursor(QTextCursor::End);
    m_editor->setFocus();
}

bool WriterWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Without a suggestion on offer, or with a modifier held, the key goes on to the editor.
        // Returning true keeps the editor from also moving the focus.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && m_showSuggestion &&
            !m_suggestion.isEmpty()) {
            acceptSuggestion();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WriterWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * kBackdropOpacity)));
    // Drawn before the fill, which then covers the part of the shadow that lies under the panel.
    GlassPanel::paintShadow(painter, QRectF(m_panel->geometry()), m_panel->borderRadius());
    // The panel is frosted glass: it shows the page behind it, not the
    // darkened backdrop, under its fill.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(m_panel->geometry()), m_panel->borderRadius(), m_panel->borderRadius());
    painter.fillPath(shape, themeColor(color_key::background));
}

void WriterWindow::resizeEvent(QResizeEvent *)
{
    layoutPanel();
}

void WriterWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press that no child control has handled arrives here: on the panel it starts a move,
    // outside it closes the window.
    if (m_panel->geometry().contains(event->position().toPoint())) {
        m_dragFrom = event->globalPosition().toPoint();
        return;
    }
    closeWindow();
}

void WriterWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return;
    const QPoint now = event->globalPosition().toPoint();
    // Adds just the step since the last event: from 100 to 110 adds 10, and the next step is
    // measured from 110.
    m_position += now - *m_dragFrom;
    m_dragFrom = now;
    layoutPanel();
}

void WriterWindow::mouseReleaseEvent(QMouseEvent *)
{
    m_dragFrom.reset();
}

QWidget *createWriterWindow(AppContext &context, QWidget *parent, std::function<void()> onClose)
{
    // The callbacks keep pointers into the context, so it must outlive the window, whose
    // destructor still calls onRemoved.
    ai::WritingCompletion *completion = &context.writingCompletion;
    zotero::ZoteroLibraryState *library = &context.library;
    WriterWindowServices services{context.preferences, {}};
    services.suggest = [completion, library](QString text, platform::CancellationToken cancellation) {
        // The group is looked up for each request, so one chosen while the window is open counts
        // from the next request on.
        return completion->completeText(std::move(text), library->currentGroupId().value_or(QString()),
                                        std::move(cancellation));
    };
    // The chunks of a large collection take much memory; a writer opened
    // again reads them anew.
    services.onRemoved = [completion] { completion->dropVectors(); };
    return new WriterWindow(std::move(services), std::move(onClose), QString(), parent);
}

} // namespace folvia::ui
