// SPDX-License-Identifier: MIT
#include "confirm_dialog.h"

#include "control_style.h"
#include "glass_panel.h"
#include "icon_button.h"
#include "themed_button.h"

#include <ui/overlay/overlay_host.h>
#include <ui/theme/theme_look.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace folvia::ui {

namespace {

// Asks the user a question in an overlay and hands the answer to a waiting coroutine. The
// showConfirmDialog overloads narrow down to the one taking a content widget, which opens a
// ConfirmDialog and suspends until its finished or destroyed signal arrives through an
// AnswerRelay. The answer has three states: true for accepted, false for refused, and empty when
// the dialog was dismissed or could not be opened. Height is settled in two stages: the scroll box
// asks for its content's height up to a limit, then panelHeight bounds the whole panel by the
// window.
constexpr int kPadding = 24;

// A scroll box that asks for its content's height, up to its limit, so short
// content gives a short dialog and tall content scrolls. Wrapped text is
// measured at the width the box is given, not at the text's own preferred
// width, which would count fewer lines than the dialog shows.
class ContentScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        QWidget *content = widget();
        if (!content)
            return QSize(0, 0);
        // Before the first layout the viewport may have no width, so the content's preferred width
        // stands in.
        const int width = viewport()->width() > 0 ? viewport()->width() : content->sizeHint().width();
        return QSize(width, contentHeight(width));
    }
    // Lets the layout shrink this box below its content when the panel is capped, so the content
    // scrolls and the buttons keep their room.
    QSize minimumSizeHint() const override { return QSize(0, 0); }
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    // The content gets the width inside the frame, so the frame is taken off on both sides before
    // measuring.
    int heightForWidth(int width) const override { return contentHeight(width - 2 * frameWidth()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The content's own layout changed (a line shown or hidden): the
        // height this box asks for follows it.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Labels that wrap grow taller as they narrow, so their height is asked for at this width;
    // other content gives its size hint. With a maximum of 400, content of 900 asks for 400 and
    // scrolls.
    int contentHeight(int width) const
    {
        QWidget *content = widget();
        if (!content)
            return 0;
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        return std::min(height, maximumHeight());
    }
};

// The object the waiting coroutine listens to. It outlives the dialog, so a
// dialog destroyed with its window still wakes the waiter (with no value).
class AnswerRelay final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // Carries the dialog's result code, or Dismissed when the dialog is destroyed.
    void answered(int code);
};

} // namespace

ConfirmDialog::ConfirmDialog(QString title, QWidget *content, ConfirmDialogOptions options, QWidget *parent)
    : OverlayDialog(parent), m_options(std::move(options)), m_panel(new GlassPanel(this))
{
    setObjectName(QStringLiteral("confirmDialog"));
    setPanel(m_panel, m_panel->borderRadius());
    setPanelWidth(m_options.width);
    m_panel->setShowBorder(true);

    auto *body = new QWidget;
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(title);
    m_title->setObjectName(QStringLiteral("confirmTitle"));
    // Markup in a title is shown as typed, not interpreted.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(controlFont(16, 600));
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    m_close = new IconButton(QStringLiteral("close"), 20);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setColorKey(QStringLiteral("text"), QColor(0xFF9E9E9E));
    m_close->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(14);

    m_scroll = new ContentScrollArea;
    m_scroll->setObjectName(QStringLiteral("confirmContent"));
    prepareTransparentScrollArea(m_scroll);
    m_scroll->setMaximumHeight(kContentMaxHeight);
    // Not a stop of its own: Tab goes to the controls in it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    // Content is optional; an empty widget keeps the scroll box from being without a child.
    if (!content)
        content = new QWidget;
    setTransparentContent(m_scroll, content);
    column->addWidget(m_scroll, 1);
    column->addSpacing(24);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = secondaryButton(m_options.cancelLabel, [this] { reject(); });
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setFocusPolicy(Qt::StrongFocus);
    // Both variants run confirmPressed, so onConfirm can hold back a destructive confirmation as
    // well.
    m_confirm = m_options.destructive ? dangerButton(m_options.confirmLabel, [this] { confirmPressed(); })
                                      : primaryButton(m_options.confirmLabel, [this] { confirmPressed(); });
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setFocusPolicy(Qt::StrongFocus);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    m_cancel->setVisible(m_options.showCancel);
    column->addLayout(buttons);
    setDefaultButton(m_confirm);

    m_panel->setChild(body);
    // Runs after the body is in the panel, because applyColours finds the message label by
    // searching the dialog's children. The palettes hold fixed colours, so the same function is
    // also handed to followTheme.
    applyColours();
    followTheme(this, [this] { applyColours(); });
    // The close button takes the same path as Cancel.
    connect(m_close, &QAbstractButton::clicked, this, &OverlayDialog::reject);
}

ConfirmDialog::~ConfirmDialog() = default;

void ConfirmDialog::applyColours()
{
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, paletteColor(u"dialogTitleText"));
    m_title->setPalette(titlePalette);
    // The label exists under this name when the dialog was made from a message string; other
    // content without such a label keeps its own colours.
    if (auto *message = findChild<QLabel *>(QStringLiteral("confirmMessage"))) {
        QPalette messagePalette = message->palette();
        messagePalette.setColor(QPalette::WindowText, paletteColor(u"text"));
        message->setPalette(messagePalette);
    }
    update();
}

// Empty both while the dialog is still open and after a dismissal; call isFinished to tell the two
// apart.
std::optional<bool> ConfirmDialog::answer() const
{
    if (!isFinished() || result() == Dismissed)
        return std::nullopt;
    return result() == Accepted;
}

int ConfirmDialog::panelHeight(int width, int room) const
{
    // At most 80 % of the window, and never more than can be seen of it.
    const int maxHeight = std::min(room, std::max(kMinimumHeight, static_cast<int>(height() * 0.8)));
    const int wanted = OverlayDialog::panelHeight(width, room);
    // The lower bound is cut to maxHeight because std::clamp requires low not above high. When
    // room is smaller than kMinimumHeight, both bounds equal room and the panel gets exactly that.
    return std::clamp(wanted, std::min(kMinimumHeight, maxHeight), maxHeight);
}

// An onConfirm that returns false keeps the dialog open, for example while an input is not
// acceptable; without a callback the press accepts at once.
void ConfirmDialog::confirmPressed()
{
    if (m_options.onConfirm && !m_options.onConfirm())
        return;
    accept();
}

QCoro::Task<ConfirmResult> showConfirmDialog(QWidget *context, QString title, QWidget *content,
                                             ConfirmDialogOptions options)
{
    // No dialog will take the content over, so it is deleted here; callers hand it over in either
    // case.
    if (!context) {
        delete content;
        co_return ConfirmResult();
    }
    auto *dialog = new ConfirmDialog(std::move(title), content, std::move(options));
    // Lives in the coroutine's frame, so it stays valid across the suspension below.
    AnswerRelay relay;
    QObject::connect(dialog, &ConfirmDialog::finished, &relay, &AnswerRelay::answered);
    // The relay is the connection's context object. Once the coroutine ends and the relay is gone,
    // Qt drops the connection, so a dialog destroyed later does not reach a dead reference.
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay] { emit relay.answered(OverlayDialog::Dismissed); });
    dialog->open(context);
    // qCoro resumes through a queued call, never inside the click handler.
    auto answer = qCoro(&relay, &AnswerRelay::answered);
    const int code = co_await std::move(answer);
    // A code other than Dismissed and Accepted counts as a refusal and yields false.
    co_return ConfirmResult(code == OverlayDialog::Dismissed ? std::nullopt
                                                             : std::optional<bool>(code == OverlayDialog::Accepted));
}

QCoro::Task<ConfirmResult> showConfirmDialog(QWidget *context, QString title, QString message,
                                             ConfirmDialogOptions options)
{
    auto *label = new QLabel(message);
    // applyColours looks the label up by this name to give it the theme's text colour.
    label->setObjectName(QStringLiteral("confirmMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(controlFont(13));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Ownership of the label passes along with the call, which also deletes it when context is
    // null.
    auto task = showConfirmDialog(context, std::move(title), static_cast<QWidget *>(label), std::move(options));
    ConfirmResult result = co_await std::move(task);
    co_return result;
}

QCoro::Task<ConfirmResult> showConfirmDialog(QWidget *context, QString title, QString message, QString confirmLabel,
                                             QString cancelLabel, int width)
{
    // Options not set here keep their defaults.
    ConfirmDialogOptions options;
    options.confirmLabel = std::move(confirmLabel);
    options.cancelLabel = std::move(cancelLabel);
    options.width = width;
    auto task = showConfirmDialog(context, std::move(title), std::move(message), std::move(options));
    ConfirmResult result = co_await std::move(task);
    co_return result;
}

} // namespace folvia::ui

#include "confirm_dialog.moc"
