// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <ui/theme/control_face.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace folvia::ui {

// The text a caller owns and a field edits: the caller creates it, keeps it
// and reads it; the field never deletes it.
class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(QString text = QString(), QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

signals:
    void textChanged(const QString &text);

private:
    QString m_text;
};

// A labelled text field: the label above, the field, and an error text below
// while one is set. The field is a stock QLineEdit (one line) or
// QPlainTextEdit that the program's style draws as the rounded field box, so
// a click anywhere in the box focuses it; the label is its buddy and its
// accessible name. onChanged reports edits by the user only, not texts set by
// code.
class LabeledTextField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString hint;
        std::optional<QString> errorText;
        // Hides the typed characters; one line only.
        bool obscureText = false;
        int maxLines = 1;
        std::function<void(const QString &)> onChanged;
    };

    LabeledTextField(TextController &controller, QString label, Options options, QWidget *parent = nullptr);

    void setErrorText(std::optional<QString> errorText);
    std::optional<QString> errorText() const { return m_errorText; }
    void setOnChanged(std::function<void(const QString &)> onChanged);

    QString text() const;
    TextController *controller() const { return m_controller; }
    // The editing widget: a QLineEdit for one line, a QPlainTextEdit otherwise.
    QWidget *editor() const;
    QLineEdit *lineEdit() const { return m_lineEdit; }
    QPlainTextEdit *plainTextEdit() const { return m_plainEdit; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *label() const { return m_label; }
    // The field box's border colour as drawn now while the field has no focus.
    QColor borderColor() const;

    static constexpr QRgb kErrorRed = kFieldErrorRed;

private:
    void applyColours();
    void userEdited(const QString &text);
    void controllerChanged(const QString &text);

    QPointer<TextController> m_controller;
    QLabel *m_label;
    QLineEdit *m_lineEdit = nullptr;
    QPlainTextEdit *m_plainEdit = nullptr;
    QLabel *m_error;
    std::optional<QString> m_errorText;
    std::function<void(const QString &)> m_onChanged;
    bool m_settingFromCode = false;
};

} // namespace folvia::ui
