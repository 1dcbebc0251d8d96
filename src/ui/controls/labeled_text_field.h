// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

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

// A labelled text field: the label above, a rounded field box, and an error
// text below while one is set. onChanged reports edits by the user only, not
// texts set by code.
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
    // The field box's border colour as drawn now.
    QColor borderColor() const;

    static constexpr QRgb kErrorRed = 0xFFF44336; // (244, 67, 54)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColours();
    void userEdited(const QString &text);
    void controllerChanged(const QString &text);

    QPointer<TextController> m_controller;
    QWidget *m_box;
    QLabel *m_label;
    QLineEdit *m_lineEdit = nullptr;
    QPlainTextEdit *m_plainEdit = nullptr;
    QLabel *m_error;
    std::optional<QString> m_errorText;
    std::function<void(const QString &)> m_onChanged;
    bool m_settingFromCode = false;
};

} // namespace folvia::ui
