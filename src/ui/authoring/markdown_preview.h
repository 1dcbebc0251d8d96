// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/bounded_text_browser.h>

#include <functional>

namespace folvia::ui {

// The floating editor's read-only Markdown view. The text comes from users,
// notes and AI answers, so it is rendered inert: raw HTML is dropped, no
// image or other resource is ever loaded (local or remote) and images show
// as placeholders, links are not followed, nothing can be selected, and a
// long text shows a part at a time. A press calls onPressed.
class MarkdownPreview : public BoundedTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownPreview(QWidget *parent = nullptr);

    // Renders text at the base size, in the palette's Markdown colours.
    void setMarkdownText(const QString &text, double textSize);
    void setOnPressed(std::function<void()> onPressed) { m_onPressed = std::move(onPressed); }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The palette's Markdown colours and sizes, applied before the layout.
    static void styleBlocks(QTextDocument &document, double textSize);

    std::function<void()> m_onPressed;
    QString m_shownText;
    double m_shownSize = -1;
    bool m_shown = false;
};

} // namespace folvia::ui
