// SPDX-License-Identifier: MIT
#include "labeled_text_field.h"

#include "control_style.h"

#include <ui/theme/theme_look.h>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

namespace folvia::ui {

TextController::TextController(QString text, QObject *parent) : QObject(parent), m_text(std::move(text))
{
}

void TextController::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

namespace {

void setForeground(QWidget *w, const QColor &text, const QColor &placeholder = QColor())
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Base, Qt::transparent);
    if (placeholder.isValid())
        p.setColor(QPalette::PlaceholderText, placeholder);
    w->setPalette(p);
}

} // namespace

LabeledTextField::LabeledTextField(TextController &controller, QString label, Options options, QWidget *parent)
    : QWidget(parent), m_controller(&controller), m_box(new QWidget), m_label(new QLabel(label)), m_error(new QLabel),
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

    m_box->setObjectName(QStringLiteral("fieldBox"));
    m_box->installEventFilter(this);
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(12, 8, 12, 8);
    const QFont fieldFont = controlFont(13);
    if (lines == 1) {
        m_lineEdit = new QLineEdit(controller.text());
        markTransparent(m_lineEdit);
        m_lineEdit->setTextMargins(0, 0, 0, 0);
        m_lineEdit->setContentsMargins(0, 0, 0, 0);
        m_lineEdit->setFont(fieldFont);
        m_lineEdit->setPlaceholderText(options.hint);
        // Password mode also stops copying and dragging the text out.
        if (options.obscureText) {
            m_lineEdit->setEchoMode(QLineEdit::Password);
            // The bullet on every platform (some styles draw a larger dot).
            m_lineEdit->setStyleSheet(QStringLiteral(
                "QLineEdit { lineedit-password-character: 8226; border: none; background: transparent; }"));
        }
        connect(m_lineEdit, &QLineEdit::textEdited, this, &LabeledTextField::userEdited);
        boxLayout->addWidget(m_lineEdit);
    } else {
        m_plainEdit = new QPlainTextEdit(controller.text());
        markTransparent(m_plainEdit);
        m_plainEdit->setFont(fieldFont);
        m_plainEdit->setPlaceholderText(options.hint);
        m_plainEdit->document()->setDocumentMargin(0);
        const QFontMetrics metrics(fieldFont);
        m_plainEdit->setFixedHeight(metrics.lineSpacing() * lines + 2);
        // QPlainTextEdit has no user-only signal; code writes set a flag.
        connect(m_plainEdit, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_settingFromCode)
                userEdited(m_plainEdit->toPlainText());
        });
        boxLayout->addWidget(m_plainEdit);
    }
    column->addWidget(m_box);

    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(controlFont(12));
    setForeground(m_error, QColor::fromRgba(kErrorRed));
    column->addSpacing(4);
    column->addWidget(m_error);

    applyColours();
    followTheme(this, [this] { applyColours(); });
    connect(&controller, &TextController::textChanged, this, &LabeledTextField::controllerChanged);
    setErrorText(std::move(options.errorText));
}

void LabeledTextField::applyColours()
{
    const QColor titleColour = paletteColor(u"sectionTitle");
    setForeground(m_label, titleColour);
    setForeground(editor(), titleColour, withOpacity(titleColour, 0.6));
    m_box->update();
}

void LabeledTextField::setErrorText(std::optional<QString> errorText)
{
    m_errorText = std::move(errorText);
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    // The 4 px gap belongs to the error line.
    if (auto *column = qobject_cast<QVBoxLayout *>(layout())) {
        if (QLayoutItem *gap = column->itemAt(column->count() - 2); gap && gap->spacerItem())
            gap->spacerItem()->changeSize(0, m_errorText ? 4 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        column->invalidate();
    }
    m_box->update();
}

void LabeledTextField::setOnChanged(std::function<void(const QString &)> onChanged)
{
    m_onChanged = std::move(onChanged);
}

QString LabeledTextField::text() const
{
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
        m_settingFromCode = true;
        m_controller->setText(text);
        m_settingFromCode = false;
    }
    if (m_onChanged)
        m_onChanged(text);
}

void LabeledTextField::controllerChanged(const QString &text)
{
    if (m_settingFromCode || text == this->text())
        return;
    m_settingFromCode = true;
    if (m_lineEdit)
        m_lineEdit->setText(text);
    else
        m_plainEdit->setPlainText(text);
    m_settingFromCode = false;
}

bool LabeledTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box && event->type() == QEvent::Paint) {
        QPainter painter(m_box);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(m_box->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(shape, paletteColor(u"settingsDialogBackground", QColor(0xFFFFFFFF)));
        painter.setPen(QPen(borderColor(), 1.0));
        painter.drawPath(shape);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace folvia::ui
