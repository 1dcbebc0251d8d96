// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace folvia::ui {

// The card that holds a wizard step's controls: the input background in a
// rounded box with a soft shadow, optionally bordered. Its rows go into
// rows(); the card leaves room for the shadow around the box.
class WizardStepCard : public QWidget {
    Q_OBJECT
public:
    explicit WizardStepCard(bool bordered = false, QWidget *parent = nullptr);

    QVBoxLayout *rows() const { return m_rows; }

    // A row that gives the card as much of its width as the card's maximum
    // allows and centres it.
    static QHBoxLayout *centred(WizardStepCard *card);

    static constexpr int kShadowRoom = 28;
    static constexpr int kPadding = 24;
    static constexpr qreal kRadius = 12.0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_bordered;
    QVBoxLayout *m_rows;
};

} // namespace folvia::ui
