// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace folvia::ui {

// The Embeddings tab of the settings dialog: its title and help text above
// the embeddings panel (handed in, it stores its own changes), all in one
// scrolling column.
class EmbeddingsTabHeader : public QWidget {
    Q_OBJECT
public:
    // panel becomes the tab's; it may be none.
    explicit EmbeddingsTabHeader(QWidget *panel, QWidget *parent = nullptr);

    QWidget *panel() const { return m_panel; }

private:
    void applyColours();

    QWidget *m_panel;
};

} // namespace folvia::ui
