// SPDX-License-Identifier: MIT
#include "embeddings_tab_header.h"

#include "plain_label.h"
#include "settings_scroll_column.h"

#include <ui/controls/control_style.h>
#include <ui/theme/theme_look.h>

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace folvia::ui {

// Sets a heading and a description above a panel supplied by the caller, all in one scrolling
// column. The two texts come from a small table, and each label carries its palette key as a
// property for colourKeyedLabels(). applyColours() runs at the end of construction and again
// through followTheme. The panel may be null, in which case only the texts are shown.
EmbeddingsTabHeader::EmbeddingsTabHeader(QWidget *panel, QWidget *parent) : QWidget(parent), m_panel(panel)
{
    setObjectName(QStringLiteral("embeddingsTabHeader"));
    const SettingsScrollColumn body = makeSettingsScrollColumn(this, 6);
    const struct {
        const char *text;
        int size;
        int weight;
        const char *key;
    } lines[] = {
        {"Text Embeddings", 15, 600, "settingsTitlesText"},
        {"Configure text embedding settings for document analysis and semantic search.", 12, 400,
         "settingsDialogSecondaryText"},
    };
    for (const auto &line : lines) {
        auto *label = new QLabel(QString::fromLatin1(line.text));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(controlFont(line.size, line.weight));
        label->setProperty("paletteKey", QString::fromLatin1(line.key));
        body.layout->addWidget(label);
    }
    body.layout->addSpacing(14);
    // Adding the panel to the layout places it below this widget, so findChildren() in
    // applyColours() also finds the panel's labels.
    if (m_panel)
        body.layout->addWidget(m_panel);
    // Takes up the spare height, so the content stays at the top.
    body.layout->addStretch(1);
    applyColours();
    followTheme(this, [this] { applyColours(); });
}

void EmbeddingsTabHeader::applyColours()
{
    // The panel colours its own labels.
    QList<QLabel *> own;
    for (QLabel *label : findChildren<QLabel *>()) {
        // Without a panel, each label found belongs to the header.
        if (!m_panel || !m_panel->isAncestorOf(label))
            own.push_back(label);
    }
    colourKeyedLabels(own);
}

} // namespace folvia::ui
