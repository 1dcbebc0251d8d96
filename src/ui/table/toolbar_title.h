// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

namespace folvia::ui {

// The toolbar's title: the name of the collection in view, as plain text,
// at most `maximumTextWidth` wide. It asks for its whole text's width but
// takes any width down to none, and shows as much as fits, ending in "…";
// the tooltip holds the whole name.
class ToolbarTitle : public QLabel {
public:
    explicit ToolbarTitle(int maximumTextWidth, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // The width the whole text asks for, up to the maximum.
    int wantedWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_full;
    int m_maximum;
};

} // namespace folvia::ui
