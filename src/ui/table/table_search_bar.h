// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QLineEdit;

namespace folvia::ui {

class IconButton;

// The toolbar's search: a search icon that opens into a 280-wide field
// ("Search in all columns..."), its width easing over 200 ms with the
// content at the right edge; the field takes the keyboard focus once the bar
// has opened. Typing reports the text 300 ms after the last key; the clear
// icon empties it and reports at once. The field closes again when it loses
// focus while empty. Where the toolbar has no room for 280, it opens only as
// wide as the toolbar allows.
class TableSearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedWidth = 40;
    static constexpr int kExpandedWidth = 280;
    static constexpr int kDebounceMs = 300;
    static constexpr int kFocusDelayMs = 200;

    explicit TableSearchBar(QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    bool isResizing() const { return m_resize.state() == QAbstractAnimation::Running; }
    void expand();
    // The width of the open bar (at most kExpandedWidth); an open bar takes
    // it at once.
    void setExpandedWidth(int width);
    int expandedWidth() const { return m_expandedWidth; }
    QLineEdit *field() const { return m_field; }
    // Empties the field and reports the empty text at once (another
    // collection was selected).
    void reset();

signals:
    void searchChanged(const QString &text);
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setExpanded(bool expanded);
    void clear();

    IconButton *m_icon;
    QLineEdit *m_field;
    IconButton *m_clear;
    QTimer m_debounce;
    QTimer m_focusDelay;
    QVariantAnimation m_resize;
    bool m_expanded = false;
    int m_expandedWidth = kExpandedWidth;
};

} // namespace folvia::ui
