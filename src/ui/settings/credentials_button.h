// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

#include <ui/theme/control_face.h>

namespace folvia::ui {

// The small button in a provider's header of the Models tab: "Edit Key" or
// "Add API Key" ("Edit URL" or "Add URL" for the local server), drawn
// outlined when the provider is set up and filled with the accent when not.
// A stock push button the program's style draws.
class CredentialsButton : public QPushButton, public StyledControl {
    Q_OBJECT
public:
    CredentialsButton(QString provider, QWidget *parent = nullptr);

    const QString &provider() const { return m_provider; }
    bool isConfigured() const { return m_configured; }
    void setConfigured(bool configured);

    QSize sizeHint() const override;
    ControlFace controlFace() const override;

private:
    QString iconName() const;

    QString m_provider;
    bool m_configured = false;
};

} // namespace folvia::ui
