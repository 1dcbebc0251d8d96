// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

// The page right of the sidebar until the items table exists: the selected
// collection's name and how many items it holds.
class ItemsPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit ItemsPlaceholderPage(zotero::ZoteroLibraryState &library, QWidget *parent = nullptr);

    QString titleText() const;
    QString countText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QString selectionName() const;

    zotero::ZoteroLibraryState *m_library;
    QLabel *m_title;
    QLabel *m_count;
};

} // namespace folvia::ui
