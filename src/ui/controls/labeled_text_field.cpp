// SPDX-License-Identifier: MIT
#include "labeled_text_field.h"

#include "control_style.h"

#include <ui/theme/theme_look.h>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

namespace folvia::ui {

// Keeps an editor and a text owned by the caller in step, with a label above and an error line
// below. A user's edit passes through userEdited to the controller and then to onChanged. A change
// made on the controller passes through controllerChanged into the editor and does not reach
// onChanged. m_settingFromCode marks both kinds of write, so that neither comes back as a new
// edit.
TextController::TextController(QString text, QObject *parent) : QObject(parent), m_text(std::move(text))
{
}

void TextController::setText(const QString &text)
{
    // Setting an equal text emits nothing, which also ends the echo between several fields sharing
    // one controller.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

namespace {

void setForeground(QWidget *w, const QColor &text, const QColor &placeholder = QColor())
{
    // Labels draw with WindowText and the editors with Text, so setting both lets one helper serve
    // either. Without a valid placeholder colour, that role keeps its value.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    if (placeholder.isValid())
        p.setColor(QPalette::PlaceholderText, placeholder);
    w->setPalette(p);
}

} // namespace

// A multi-line field whose box padding lies between its frame and its text:
// a press there still lands on the field and focuses it.
class FieldTextEdit final : public QPlainTextEdit {
public:
    explicit FieldTextEdit(const QString &text) : QPlainTextEdit(text)
    {
        // The margins are protected in QAbstractScrollArea, which is why this needs a subclass.
        setViewportMargins(kFieldPadX, kFieldPadY, kFieldPadX, kFieldPadY);
    }
};

// The controller must exist here but may be destroyed before the field, since it is held by a
// QPointer. The child widgets start without a parent and get this one when they are added to the
// column.
LabeledTextField::LabeledTextField(TextController &controller, QString label, Options options, QWidget *parent)
    : QWidget(parent), m_controller(&controller), m_label(new QLabel(label)), m_error(new QLabel),
      m_onChanged(std::move(options.onChanged))
{
    // A masked field must not show its text elsewhere: one line only.
    const int lines = options.obscureText ? 1 : std::max(1, options.maxLines);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);

    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(controlFont(14, 500));
    column->addWidget(m_label);
    // A field without a label starts with its box.
    if (label.isEmpty())
        m_label->hide();
    else
        column->addSpacing(8);

    const QFont fieldFont = controlFont(13);
    QWidget *field = nullptr;
    if (lines == 1) {
        m_lineEdit = new QLineEdit(controller.text());
        m_lineEdit->setFrame(false);
        m_lineEdit->setTextMargins(kFieldPadX, kFieldPadY, kFieldPadX, kFieldPadY);
        m_lineEdit->setFont(fieldFont);
        m_lineEdit->setPlaceholderText(options.hint);
        // Password mode also stops copying and dragging the text out.
        if (options.obscureText)
            m_lineEdit->setEchoMode(QLineEdit::Password);
        // textEdited is not emitted by setText, so this editor needs no flag to tell the user's
        // edits from code.
        connect(m_lineEdit, &QLineEdit::textEdited, this, &LabeledTextField::userEdited);
        field = m_lineEdit;
    } else {
        m_plainEdit = new FieldTextEdit(controller.text());
        markTransparent(m_plainEdit);
        m_plainEdit->setFont(fieldFont);
        m_plainEdit->setPlaceholderText(options.hint);
        // With no document margin, the padding comes from the viewport margins alone, as the
        // height below assumes.
        m_plainEdit->document()->setDocumentMargin(0);
        m_plainEdit->setTabChangesFocus(true);
        const QFontMetrics metrics(fieldFont);
        // With a line spacing of 16 and three lines this is 48 + 2 plus the padding above and
        // below. Longer text scrolls.
        m_plainEdit->setFixedHeight(metrics.lineSpacing() * lines + 2 + 2 * kFieldPadY);
        // QPlainTextEdit has no user-only signal; code writes set a flag.
        connect(m_plainEdit, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_settingFromCode)
                userEdited(m_plainEdit->toPlainText());
        });
        field = m_plainEdit;
    }
    setControlLook(field, ControlLook::field);
    m_label->setBuddy(field);
    // A field without a label is named by its hint.
    field->setAccessibleName(label.isEmpty() ? options.hint : label);
    setFocusProxy(field);
    column->addWidget(field);

    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(controlFont(12));
    // setErrorText finds this gap as the last item but one, so nothing may be added to the column
    // after the error label.
    column->addSpacing(4);
    column->addWidget(m_error);

    applyColours();
    followTheme(this, [this] { applyColours(); });
    connect(&controller, &TextController::textChanged, this, &LabeledTextField::controllerChanged);
    // This comes last because it needs the editor and the finished column.
    setErrorText(std::move(options.errorText));
}

void LabeledTextField::applyColours()
{
    const QColor titleColour = paletteColor(u"sectionTitle");
    setForeground(m_label, titleColour);
    setForeground(editor(), titleColour, withOpacity(titleColour, 0.6));
    setForeground(m_error, errorTextColor());
}

// No value clears the error. An empty string still counts as one: the line and its gap are shown
// and the field is marked.
void LabeledTextField::setErrorText(std::optional<QString> errorText)
{
    m_errorText = std::move(errorText);
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    // The 4 px gap belongs to the error line.
    if (auto *column = qobject_cast<QVBoxLayout *>(layout())) {
        if (QLayoutItem *gap = column->itemAt(column->count() - 2); gap && gap->spacerItem())
            gap->spacerItem()->changeSize(0, m_errorText ? 4 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // A layout does not notice a changed spacer by itself, so it has to be told.
        column->invalidate();
    }
    setFieldError(editor(), m_errorText.has_value());
    // The error is read out with the field.
    editor()->setAccessibleDescription(m_errorText.value_or(QString()));
}

void LabeledTextField::setOnChanged(std::function<void(const QString &)> onChanged)
{
    m_onChanged = std::move(onChanged);
}

QString LabeledTextField::text() const
{
    // Exactly one of the two editors exists, chosen in the constructor.
    return m_lineEdit ? m_lineEdit->text() : m_plainEdit->toPlainText();
}

QWidget *LabeledTextField::editor() const
{
    return m_lineEdit ? static_cast<QWidget *>(m_lineEdit) : static_cast<QWidget *>(m_plainEdit);
}

QColor LabeledTextField::borderColor() const
{
    return m_errorText ? withOpacity(QColor::fromRgba(kErrorRed), 0.8) : paletteColor(u"floatingWindowBorder");
}

void LabeledTextField::userEdited(const QString &text)
{
    if (m_controller) {
        // The controller's signal calls controllerChanged before setText returns; the flag makes
        // it leave the editor alone while the user types.
        m_settingFromCode = true;
        m_controller->setText(text);
        m_settingFromCode = false;
    }
    // Runs after the controller is updated and the flag is cleared, so a callback can read the new
    // text there or set another, which then reaches the editor. It runs even when the controller
    // is gone.
    if (m_onChanged)
        m_onChanged(text);
}

void LabeledTextField::controllerChanged(const QString &text)
{
    // Skipping an equal text also keeps the cursor where it is, as writing the text would move it.
    if (m_settingFromCode || text == this->text())
        return;
    // setPlainText emits textChanged, which would otherwise count as an edit by the user and call
    // onChanged.
    m_settingFromCode = true;
    if (m_lineEdit)
        m_lineEdit->setText(text);
    else
        m_plainEdit->setPlainText(text);
    m_settingFromCode = false;
}

} // namespace folvia::ui
