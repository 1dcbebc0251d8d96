// SPDX-License-Identifier: MIT
#pragma once

#include "inline_markdown.h"

#include <QWidget>

#include <memory>

namespace folvia::ui {

// Text with light inline mark-up (bold, code, italic, links), at most
// maxLines lines and cut with an ellipsis. Its font is the text style: set
// it to merge over the surrounding one. Links are underlined and inert; the
// widget never loads or opens anything.
class InlineMarkdownText : public QWidget {
    Q_OBJECT
public:
    explicit InlineMarkdownText(QString text = QString(), int maxLines = 1, QWidget *parent = nullptr);

    void setText(QString text);
    QString text() const { return m_text; }
    void setMaxLines(int maxLines);
    int maxLines() const { return m_maxLines; }
    void setTextColor(QColor colour);

    // The current layout at the widget's width.
    const InlineMarkdownLayout &currentLayout() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void invalidate();

    QString m_text;
    int m_maxLines;
    QColor m_colour;
    mutable std::unique_ptr<InlineMarkdownLayout> m_layout;
    mutable int m_layoutWidth = -1;
};

} // namespace folvia::ui
