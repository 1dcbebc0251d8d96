// SPDX-License-Identifier: MIT
#pragma once

#include <QTextBrowser>

#include <functional>

namespace folvia::ui {

// The floating editor's read-only Markdown view. The text comes from users,
// notes and AI answers, so it is rendered inert: raw HTML is dropped, no
// image or other resource is ever loaded (local or remote), links are not
// followed, and nothing can be selected. A press calls onPressed.
class MarkdownPreview : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownPreview(QWidget *parent = nullptr);

    // Renders text at the base size, in the palette's Markdown colours.
    void setMarkdownText(const QString &text, double textSize);
    void setOnPressed(std::function<void()> onPressed) { m_onPressed = std::move(onPressed); }
    // Resources the document asked for (each got nothing).
    int refusedResources() const { return m_refused; }

    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void styleBlocks(double textSize);

    std::function<void()> m_onPressed;
    int m_refused = 0;
    QString m_shownText;
    double m_shownSize = -1;
    bool m_shown = false;
};

} // namespace folvia::ui
