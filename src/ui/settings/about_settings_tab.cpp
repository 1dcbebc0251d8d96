// SPDX-License-Identifier: MIT
#include "about_settings_tab.h"

#include "plain_label.h"

#include <platform/async.h>
#include <platform/debug_log.h>
#include <ui/controls/control_style.h>
#include <ui/theme/screen_state.h>
#include <ui/theme/theme_look.h>

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace folvia::ui {

// Builds a transparent, scrolling column of four plain labels and fills in the version line once
// it has been read. The constructor shows the loading text through refresh() and then starts
// loadAppVersion(), whose result goes into m_versionText and back through refresh() to the label.
// applyColours() runs once here and again through followTheme. The labels must exist before any of
// these run, since they use the label pointers unchecked.
AboutSettingsTab::AboutSettingsTab(update::ApplicationVersionReader readVersion, QWidget *parent)
    : QWidget(parent), m_readVersion(std::move(readVersion))
{
    auto *scroll = new QScrollArea(this);
    prepareTransparentScrollArea(scroll);
    auto *column = new QWidget;
    markTransparent(column);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);

    m_title = makePlainLabel(QStringLiteral("Folvia"), controlFont(24, 700), column);
    m_version = makePlainLabel(QString(), controlFont(14), column);
    m_heading = makePlainLabel(QStringLiteral("About"), controlFont(18, 600), column);
    m_description = makePlainLabel(description(), controlFont(14), column);
    m_title->setObjectName(QStringLiteral("aboutTitle"));
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    m_heading->setObjectName(QStringLiteral("aboutHeading"));
    m_description->setObjectName(QStringLiteral("aboutDescription"));
    layout->addWidget(m_title);
    layout->addSpacing(8);
    layout->addWidget(m_version);
    layout->addSpacing(24);
    layout->addWidget(m_heading);
    layout->addSpacing(8);
    layout->addWidget(m_description);
    layout->addStretch(1);
    setTransparentContent(scroll, column);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    applyColours();
    followTheme(this, [this] { applyColours(); });
    refresh();
    // Comes last because a QCoro task starts running as soon as it is called, up to its first
    // suspension, and may reach refresh() from there.
    platform::spawn(loadAppVersion(), this, QStringLiteral("Error getting package info: "));
}

QString AboutSettingsTab::description()
{
    return QStringLiteral("Folvia is an AI-powered research assistant that integrates with Zotero to help you manage "
                          "and analyze your research papers more effectively.");
}

QCoro::Task<> AboutSettingsTab::loadAppVersion()
{
    // Made before the co_await and tested after it: once it reports false, neither m_versionText
    // nor the label is touched.
    const ShownCheck shown(this);
    auto reading = m_readVersion();
    const QString version = co_await std::move(reading);
    if (!shown)
        co_return;
    m_versionText = version;
    refresh();
}

void AboutSettingsTab::refresh()
{
    // An empty m_versionText counts as not read yet, so the loading text stays; "1.2.0" gives
    // "Version: 1.2.0".
    m_version->setText(m_versionText.isEmpty() ? QStringLiteral("Loading version...")
                                               : QStringLiteral("Version: ") + m_versionText);
}

void AboutSettingsTab::applyColours()
{
    // The general text colour is passed as the fallback for the dialog's own colour.
    setLabelColour(m_title, paletteColor(u"settingsDialogText", paletteColor(u"text")));
    setLabelColour(m_heading, paletteColor(u"settingsDialogText", paletteColor(u"text")));
    setLabelColour(m_version, paletteColor(u"settingsDialogSecondaryText", paletteColor(u"secondaryText")));
    setLabelColour(m_description, paletteColor(u"settingsDialogSecondaryText", paletteColor(u"secondaryText")));
}

} // namespace folvia::ui
