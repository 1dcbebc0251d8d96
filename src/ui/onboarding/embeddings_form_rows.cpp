// SPDX-License-Identifier: MIT
#include "embeddings_form_rows.h"

#include "embeddings_form.h"
#include "onboarding_style.h"

#include <ui/controls/control_style.h>
#include <ui/controls/dropdown_menu.h>
#include <ui/controls/dropdown_select.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/link_button.h>
#include <ui/controls/spinner.h>
#include <ui/controls/themed_button.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_look.h>

#include <platform/async.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// Shows one embeddings form as widgets and passes the user's actions back to it. Data runs in a
// circle: a dropdown, the key field, Cancel or the link calls an action of the form, and the
// form's changed() runs refresh(), which writes the form's state back into the controls. The
// widgets therefore hold no choice of their own that could drift from the form. Each screen
// supplies its own action button, so what a save does stays outside these rows.
QWidget *choiceRow(const QString &label, DropdownSelect *select)
{
    auto *row = new QWidget;
    row->setFixedHeight(EmbeddingsFormRows::kRowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(keyedLabel(label, appFont(14, 500), QStringLiteral("text")));
    layout->addWidget(select, 1);
    return row;
}

} // namespace

EmbeddingsFormRows::EmbeddingsFormRows(EmbeddingsForm &form, QWidget *button, QWidget *parent)
    : QWidget(parent), m_form(form), m_provider(new DropdownSelect), m_model(new DropdownSelect),
      m_keyText(new TextController(form.keyText(), this)), m_key(nullptr),
      m_link(new LinkButton(QString(), QStringLiteral("textLink.foreground"))), m_checking(new QWidget),
      m_spinner(new Spinner), m_cancel(nullptr)
{
    setObjectName(QStringLiteral("embeddingsFormRows"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The callbacks live in the widgets and may outlast the form: both screens create the form as
    // their child before these rows, so Qt deletes it first at teardown. The guard turns a late
    // callback into a no-op.
    QPointer<EmbeddingsForm> guarded(&form);
    m_provider->setObjectName(QStringLiteral("embeddingProviderSelect"));
    m_provider->setOnChanged([guarded](const QString &provider) {
        // Choosing a provider is a coroutine, so it has to be spawned. It takes the name by value
        // and does not depend on the callback's reference, which ends with this call.
        if (guarded)
            platform::spawn(guarded->chooseProvider(provider), guarded,
                            QStringLiteral("Error choosing the embedding provider: "));
    });
    m_model->setObjectName(QStringLiteral("embeddingModelSelect"));
    m_model->setOnChanged([guarded](const QString &model) {
        if (guarded)
            guarded->chooseModel(model);
    });
    column->addWidget(choiceRow(QStringLiteral("Provider:"), m_provider));
    column->addWidget(choiceRow(QStringLiteral("Model:"), m_model));

    LabeledTextField::Options options;
    options.hint = kKeyHint;
    options.obscureText = true;
    options.onChanged = [guarded](const QString &text) {
        if (guarded)
            guarded->editKey(text);
    };
    m_key = new LabeledTextField(*m_keyText, QString(), std::move(options));
    m_key->setObjectName(QStringLiteral("embeddingKeyField"));
    column->addWidget(m_key);

    m_checking->setObjectName(QStringLiteral("embeddingKeyChecking"));
    auto *checking = new QHBoxLayout(m_checking);
    checking->setContentsMargins(0, 0, 0, 0);
    checking->setSpacing(8);
    m_spinner->setDiameter(18);
    m_spinner->setStrokeWidth(2);
    checking->addWidget(m_spinner);
    checking->addWidget(keyedLabel(kCheckingText, appFont(13), QStringLiteral("text")), 1);
    m_cancel = secondaryButton(QStringLiteral("Cancel"), [guarded] {
        if (guarded)
            guarded->cancelKeyTest();
    });
    m_cancel->setObjectName(QStringLiteral("cancelKeyCheckButton"));
    m_cancel->setMinimumSize(90, 32);
    checking->addWidget(m_cancel);
    // An explicit hide() keeps the row out of view when the parent is shown; otherwise the layout
    // would show it along with its siblings. refresh() also compares against this hidden state.
    m_checking->hide();
    column->addWidget(m_checking);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 8, 0, 0);
    bottom->setSpacing(6);
    bottom->addWidget(iconLabel(QStringLiteral("open_in_new"), 16, QStringLiteral("textLink.foreground")));
    m_link->setObjectName(QStringLiteral("embeddingKeyPageLink"));
    m_link->setFont(appFont(13, 500));
    connect(m_link, &QPushButton::clicked, this, [guarded] {
        if (guarded)
            guarded->openKeyPage();
    });
    bottom->addWidget(m_link);
    bottom->addStretch(1);
    // The layout hands the button to this widget as parent, which is how the rows come to own it.
    bottom->addWidget(button);
    column->addLayout(bottom);

    // Connected and filled only after all the controls exist, since refresh() writes to each of
    // them without a null check.
    connect(&form, &EmbeddingsForm::changed, this, &EmbeddingsFormRows::refresh);
    refresh();
    applyColours();
    followTheme(this, [this] { applyColours(); });
}

// Rewrites everything, because changed() does not say which field changed. The provider goes
// before the model, whose option list depends on it.
void EmbeddingsFormRows::refresh()
{
    m_provider->setOptions(EmbeddingsForm::providers());
    m_provider->setValue(m_form.selectedProvider());
    m_model->setOptions(m_form.models());
    m_model->setValue(m_form.selectedModel());
    m_keyText->setText(m_form.keyText());
    m_key->setErrorText(m_form.errorMessage());
    m_link->setText(QStringLiteral("Get ") + m_form.selectedProvider() + QStringLiteral(" API Key"));
    const bool checking = m_form.isLoading();
    // isHidden() is the row's own flag, so this works even while the whole screen is out of view,
    // where isVisible() would be false. Checking with a hidden row (true == true) shows it, and
    // not checking with a shown row (false == false) hides it. In the other two cases nothing
    // moves, so ordinary changes such as typing leave the focus alone.
    if (checking == m_checking->isHidden()) {
        // Cancel takes the focus the screen's button had, and gives it back.
        const bool hadFocus = m_cancel->hasFocus();
        // hadFocus has to be read before this call, because Qt moves the focus away from a widget
        // that gets hidden.
        m_checking->setVisible(checking);
        if (checking)
            m_cancel->setFocus(Qt::OtherFocusReason);
        else if (hadFocus && m_key->lineEdit())
            m_key->lineEdit()->setFocus(Qt::OtherFocusReason);
    }
}

// The spinner is no label, so applyKeyedColours() passes it by and it needs its colour set here,
// at the start and after each theme change.
void EmbeddingsFormRows::applyColours()
{
    applyKeyedColours(this);
    m_spinner->setColor(paletteColor(u"primary"));
}

} // namespace folvia::ui
