// SPDX-License-Identifier: MIT
#include "prompt_row.h"

#include "elided_text_label.h"
#include "prompt_sources.h"

#include <ui/controls/context_sources.h>
#include <ui/controls/control_style.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/toggle_chip.h>

#include <ui/theme/control_face.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace folvia::ui {

using ai::CustomPrompt;

// Shows one prompt and reports edits without applying them: a toggled chip or a picked model emits
// promptChanged with a changed copy, and the row looks different only after setPrompt is called
// with the new value. The constructor builds the handle, title, chips and delete icon. The model
// selector does not exist until the first setPrompt, which has replaceSelector put it ahead of the
// chips. The signals carry m_index as it stands at the click, so a row reused for another prompt
// reports its current place.
PromptRow::PromptRow(ai::AIService &ai, QWidget *parent)
    : QWidget(parent), m_ai(&ai), m_handle(new IconButton(QStringLiteral("drag_indicator"), 20, this)),
      m_titleButton(new QPushButton(this)), m_title(new ElidedTextLabel(m_titleButton)),
      m_delete(new IconButton(QStringLiteral("delete_outline"), 18, this))
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(8, 8, 12, 8);
    line->setSpacing(8);

    m_handle->setCursor(Qt::OpenHandCursor);
    m_handle->setColorKey(QStringLiteral("promptIcon"), QColor::fromRgba(kThemeColorFallback));
    // Keeps the handle out of the Tab chain, which orderTabs starts at the title button.
    m_handle->setFocusPolicy(Qt::NoFocus);
    line->addWidget(m_handle);

    // The title is a label inside a stock push button: a click on either,
    // or Space or Return on the focused button, opens the editor.
    setControlLook(m_titleButton, ControlLook::row);
    // Auto-default makes a push button act on Return while it has the focus.
    m_titleButton->setAutoDefault(true);
    m_titleButton->setCursor(Qt::PointingHandCursor);
    auto *titleBox = new QHBoxLayout(m_titleButton);
    titleBox->setContentsMargins(0, 0, 0, 0);
    titleBox->addWidget(m_title);
    m_title->setCursor(Qt::PointingHandCursor);
    m_title->setColorKey(QStringLiteral("promptText"));
    connect(m_title, &ElidedTextLabel::clicked, this, [this] { emit titleClicked(m_index); });
    connect(m_titleButton, &QAbstractButton::clicked, this, [this] { emit titleClicked(m_index); });
    line->addWidget(m_titleButton, 1);

    m_controls = new QHBoxLayout;
    m_controls->setSpacing(4);
    line->addLayout(m_controls);
    for (int position = 0; position < 4; ++position) {
        const PromptSource &chip = kPromptSources.at(static_cast<std::size_t>(position));
        // The chip starts in the colour of an unused source, since there is no prompt to read yet;
        // setPrompt recolours it.
        auto *toggle = new ToggleChip(
            contextIcon(chip.key), sourceChipColor(chip.key, false), QString::fromUtf16(chip.tooltip),
            [this, position] { toggleSource(position); }, this);
        m_chips.at(static_cast<std::size_t>(position)) = toggle;
        m_controls->addWidget(toggle);
    }
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setColorKey(QStringLiteral("promptIcon"), QColor::fromRgba(kThemeColorFallback));
    m_controls->addSpacing(4);
    m_controls->addWidget(m_delete);
    connect(m_delete, &QAbstractButton::clicked, this, [this] { emit deleteClicked(m_index); });
    orderTabs();
}

void PromptRow::orderTabs()
{
    // Tab follows the row from left to right: the members were made before
    // the chips, and the model selector comes later still.
    QWidget *previous = m_titleButton;
    // Each call links one widget behind the last, so previous has to move along. With a selector
    // the chain is title, selector, chips 0 to 3, delete.
    const auto next = [&previous](QWidget *widget) {
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    };
    // There is no selector yet when the constructor calls this.
    if (m_selector)
        next(m_selector);
    for (QWidget *chip : m_chips)
        next(chip);
    next(m_delete);
}

void PromptRow::placeTabsAfter(QWidget *before)
{
    // The title button has to move first, because orderTabs hangs the other controls behind it.
    QWidget::setTabOrder(before, m_titleButton);
    orderTabs();
}

QWidget *PromptRow::handle() const
{
    return m_handle;
}

void PromptRow::setPrompt(qsizetype index, const CustomPrompt &prompt)
{
    // The first call gets past this test, as m_prompt is still empty.
    const bool same = m_index == index && m_prompt && *m_prompt == prompt;
    if (same)
        return;
    m_index = index;
    // Must be set before replaceSelector below, which reads the model from m_prompt.
    m_prompt = prompt;
    m_title->setText(prompt.instructions());
    // The button has no text of its own, as the title is a label inside it, so assistive tools get
    // the name from here.
    m_titleButton->setAccessibleName(m_title->text());
    for (int position = 0; position < 4; ++position) {
        const PromptSource &chip = kPromptSources.at(static_cast<std::size_t>(position));
        m_chips.at(static_cast<std::size_t>(position))
            ->setColor(sourceChipColor(chip.key, usesSource(prompt, position)));
    }
    // Index 2 with model "x" gives "model_selector_2_x". A change to the instructions or the
    // sources alone keeps the key, and with it the selector.
    const QString key = QStringLiteral("model_selector_%1_%2").arg(index).arg(prompt.model());
    if (key != m_selectorKey) {
        m_selectorKey = key;
        replaceSelector();
    }
}

void PromptRow::replaceSelector()
{
    auto *selector = new ModelSelector(
        *m_ai, m_prompt->model(),
        [this](const QString &model) {
            // Reads m_prompt when the model is picked, not when the selector was made, so source
            // changes that came in between are kept.
            if (m_prompt)
                emit promptChanged(m_index, m_prompt->copyWith({.model = model}));
        },
        kSelectorWidth, this);
    selector->setMaximumWidth(kSelectorWidth);
    if (m_selector) {
        // The layout hands back the old selector's item, which is ours to delete.
        delete m_controls->replaceWidget(m_selector, selector);
        // Deletion is put off because this can run inside the old selector's own callback: picking
        // a model emits promptChanged, and a listener may answer at once with setPrompt. Until
        // then it is hidden so that the two do not show together.
        m_selector->hide();
        m_selector->deleteLater();
    } else {
        m_controls->insertWidget(0, selector);
    }
    // Has to precede orderTabs, which would otherwise link the selector that is on its way out.
    m_selector = selector;
    orderTabs();
}

void PromptRow::toggleSource(int position)
{
    if (!m_prompt)
        return;
    emit promptChanged(m_index, m_prompt->copyWith(sourceChange(position, !usesSource(*m_prompt, position))));
}

void PromptRow::setDragged(bool dragged)
{
    if (m_dragged == dragged)
        return;
    m_dragged = dragged;
    update();
}

void PromptRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen of width 1 is centred on the path, so the half-pixel inset keeps the whole border
    // inside: in a row 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    painter.fillPath(path, paletteColor(m_dragged ? u"promptBackgroundHover" : u"promptBackground"));
    painter.setPen(QPen(paletteColor(m_dragged ? u"primary" : u"promptBorder"), 1));
    painter.drawPath(path);
}

} // namespace folvia::ui
