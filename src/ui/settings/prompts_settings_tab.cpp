// SPDX-License-Identifier: MIT
#include "prompts_settings_tab.h"

#include "plain_label.h"

#include <ui/controls/control_style.h>
#include <ui/theme/theme_look.h>

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// Stacks a heading, a description and the library widget it is handed, and keeps the two texts in
// theme colours. Each label carries its palette key as a property, so one pass over the tab's
// labels can colour them, both at construction and from the callback given to followTheme.
QLabel *plainLabel(const QString &text, int size, int weight, const QString &colourKey)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(controlFont(size, weight));
    label->setProperty("paletteKey", colourKey);
    return label;
}

} // namespace

PromptsSettingsTab::PromptsSettingsTab(QWidget *library, QWidget *parent) : QWidget(parent), m_library(library)
{
    setObjectName(QStringLiteral("promptsSettingsTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(plainLabel(QStringLiteral("Prompts"), 15, 600, QStringLiteral("settingsTitlesText")));
    column->addWidget(plainLabel(QStringLiteral("Create and manage custom prompts for processing your research items."),
                                 12, 400, QStringLiteral("settingsDialogSecondaryText")));
    column->addSpacing(10);
    // Without a library, the stretch takes the spare height and holds the labels at the top.
    if (m_library)
        column->addWidget(m_library, 1);
    else
        column->addStretch(1);
    applyColours();
    followTheme(this, [this] { applyColours(); });
}

void PromptsSettingsTab::applyColours()
{
    // The layout has made both labels direct children of the tab; labels deeper inside the library
    // are not touched.
    colourKeyedLabels(findChildren<QLabel *>(Qt::FindDirectChildrenOnly));
}

} // namespace folvia::ui
