// SPDX-License-Identifier: MIT
#pragma once

#include <update/update_status.h>

#include <QPushButton>
#include <QString>

#include <ui/theme/control_face.h>

namespace folvia::ui {

class Spinner;

// The update component's status chip: a raised red-orange button with a
// white icon and label, and a tooltip, for the statuses that show one.
// While downloading, a small progress ring takes the icon's place. A stock
// push button the program's style draws; its label is its accessible name.
class UpdateChip : public QPushButton, public StyledControl {
    Q_OBJECT
public:
    static constexpr QRgb kChipColour = 0xC1E42315;
    static constexpr int kSpinnerSide = 15;

    explicit UpdateChip(QWidget *parent = nullptr);

    // installs: see update::updateChipTexts.
    void setStatus(update::UpdateStatus status, const QString &latestVersion, bool installs = true);
    update::UpdateStatus status() const { return m_status; }
    QString label() const { return m_texts.label; }
    // The tooltip as written (the widget's own tooltip is that text escaped).
    QString tooltipText() const { return m_texts.tooltip; }
    Spinner *spinner() const { return m_spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    ControlFace controlFace() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QChar iconGlyph() const;

    update::UpdateStatus m_status = update::UpdateStatus::idle;
    update::UpdateChipTexts m_texts;
    Spinner *m_spinner;
};

} // namespace folvia::ui
