// SPDX-License-Identifier: MIT
#pragma once

#include <update/application_version.h>

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;

namespace folvia::ui {

// The last tab of the settings dialog: the product's name, the running
// version and what the program is for. It reads the version when it opens
// and shows "Loading version..." until then.
class AboutSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettingsTab(update::ApplicationVersionReader readVersion = update::applicationVersionReader(),
                              QWidget *parent = nullptr);

    const QString &versionText() const { return m_versionText; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *headingLabel() const { return m_heading; }
    QLabel *descriptionLabel() const { return m_description; }

    static QString description();

    // Reads the application's version and shows it.
    QCoro::Task<> loadAppVersion();

private:
    void refresh();
    void applyColours();

    update::ApplicationVersionReader m_readVersion;
    QString m_versionText;
    QLabel *m_title;
    QLabel *m_version;
    QLabel *m_heading;
    QLabel *m_description;
};

} // namespace folvia::ui
