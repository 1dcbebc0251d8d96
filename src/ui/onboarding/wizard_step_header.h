// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;

namespace folvia::ui {

// The top of every wizard step: a round badge with the step's icon, the
// title and the centred subtitle.
class WizardStepHeader : public QWidget {
    Q_OBJECT
public:
    // icon is an icon-font glyph by its ligature name.
    WizardStepHeader(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }

    static constexpr int kBadgeSize = 72;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};

} // namespace folvia::ui
