// SPDX-License-Identifier: MIT
#include "general_settings_tab.h"

#include "settings_scroll_column.h"
#include "theme_segmented_control.h"

#include <ui/controls/control_style.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/model_selector.h>
#include <ui/state/app_context.h>
#include <ui/theme/theme_look.h>
#include <ui/theme/theme_state.h>

#include <ai/ai_service.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/key_value_store.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// Fills a settings page with controls and ties each one to its stored value. The constructor
// builds the column from top to bottom, makes the connections and starts the loads last, so a
// loaded value finds its control ready. Loads and slow saves are coroutines that hold a QPointer
// to the tab when they need it after a wait, because the tab may be gone by then. The loaded and
// the picked default model both reach the drop-down through defaultModelChanged. m_themePicked
// stops a late theme load from undoing the user's choice.
QLabel *sectionTitle(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(15, 600));
    // The colour key travels with the label as a dynamic property, so colourLabels can find and
    // recolour it without a list of labels.
    label->setProperty("paletteKey", QStringLiteral("settingsTitlesText"));
    return label;
}

QLabel *helpText(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(controlFont(12));
    label->setProperty("paletteKey", QStringLiteral("settingsDialogSecondaryText"));
    return label;
}

// Walks all labels below root, nested ones included, and recolours those that carry a key. It can
// run any number of times.
void colourLabels(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QString key = label->property("paletteKey").toString();
        // Labels inside other controls are found too; without a key they keep the colours their
        // own control gave them.
        if (key.isEmpty())
            continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, paletteColor(key));
        label->setPalette(palette);
    }
}

// This number is what gets stored, and loadThemeChoice casts it back, so reordering the
// enumerators would change the meaning of settings already saved.
int modeIndex(ThemeMode mode)
{
    return static_cast<int>(mode);
}

} // namespace

// The theme control and the batch field are created without a parent and get one through the
// layout. The order below is the order on screen.
GeneralSettingsTab::GeneralSettingsTab(AppContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_theme(new ThemeSegmentedControl), m_batchSize(new QLineEdit),
      m_instructionsText(new TextController(QString(), this))
{
    setObjectName(QStringLiteral("generalSettingsTab"));
    const SettingsScrollColumn body = makeSettingsScrollColumn(this, 8);
    QVBoxLayout *layout = body.layout;

    layout->addWidget(sectionTitle(QStringLiteral("Theme")));
    layout->addWidget(m_theme);
    layout->addWidget(helpText(QStringLiteral("Choose between system, dark and light theme for the application.")));
    layout->addSpacing(16);

    layout->addWidget(sectionTitle(QStringLiteral("AI Processing Batch Size")));
    m_batchSize->setObjectName(QStringLiteral("batchSizeField"));
    m_batchSize->setAccessibleName(QStringLiteral("AI Processing Batch Size"));
    m_batchSize->setFixedWidth(120);
    // Digits only, but the pattern also accepts an empty field so the user can clear it while
    // typing; saveBatchSize sorts out what may be stored.
    m_batchSize->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_batchSize));
    layout->addWidget(m_batchSize);
    layout->addWidget(helpText(QStringLiteral("Number of items to process simultaneously in AI operations. Lower "
                                              "values reduce memory usage but increase processing time.")));
    layout->addSpacing(16);

    layout->addWidget(helpText(QStringLiteral("This is where your research database and cached files are stored.")));
    layout->addSpacing(16);

    LabeledTextField::Options instructions;
    instructions.hint = QStringLiteral("Enter system instructions for AI models...");
    instructions.maxLines = 6;
    m_instructions = new LabeledTextField(*m_instructionsText, QStringLiteral("System Instructions"), instructions);
    m_instructions->setObjectName(QStringLiteral("systemInstructionsField"));
    // Only the user's edits store; the loaded text does not.
    m_instructions->setOnChanged([this](const QString &text) { saveSystemInstructions(text); });
    layout->addWidget(m_instructions);
    layout->addWidget(helpText(QStringLiteral("These instructions will be used as system prompt for all AI models.")));
    layout->addSpacing(16);

    const QString modelHeading = QStringLiteral("Default AI Model");
    layout->addWidget(sectionTitle(modelHeading));
    // Must exist before setDefaultModelChooser is called below, which adds the drop-down to it.
    m_modelRow = new QVBoxLayout;
    m_modelRow->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_modelRow);
    // Empty until the stored default arrives.
    auto *chooser = new ModelSelector(
        m_context.ai, QString(),
        [this](const QString &model) {
            platform::spawn(saveDefaultModel(model), this, QStringLiteral("Error saving default model: "));
        },
        300);
    chooser->setObjectName(QStringLiteral("defaultModelSelector"));
    chooser->setFixedWidth(300);
    // One signal serves both the loaded and the picked model, so the drop-down has a single way to
    // receive its value.
    connect(this, &GeneralSettingsTab::defaultModelChanged, chooser, &ModelSelector::setValue);
    // Until the stored default names it, the drop-down is named by its heading.
    chooser->setAccessibleName(modelHeading);
    // The chooser is also the context object, so the connection ends with it and the captured
    // pointer is not used afterwards.
    connect(this, &GeneralSettingsTab::defaultModelChanged, chooser, [chooser, modelHeading](const QString &model) {
        chooser->setAccessibleName(model.isEmpty() ? modelHeading : QString());
    });
    setDefaultModelChooser(chooser);
    layout->addWidget(
        helpText(QStringLiteral("This model will be used as default for custom prompts and new AI columns.")));
    layout->addStretch(1);
    // Runs after the last label was added, since it colours just the labels that exist at that
    // moment.
    colourLabels(this);
    followTheme(this, [this] { colourLabels(this); });

    // The flag is set before the save starts, so a theme load still under way sees it and leaves
    // the control alone.
    connect(m_theme, &ThemeSegmentedControl::modePicked, this, [this](ThemeMode mode) {
        m_themePicked = true;
        platform::spawn(saveThemeMode(mode), this, QStringLiteral("Error saving theme: "));
    });
    // textEdited fires for the user's typing but not for setText, so showing the stored size in
    // startLoads does not write it back.
    connect(m_batchSize, &QLineEdit::textEdited, this, &GeneralSettingsTab::saveBatchSize);

    startLoads();
}

GeneralSettingsTab::~GeneralSettingsTab() = default;

void GeneralSettingsTab::setDefaultModelChooser(QWidget *chooser)
{
    m_modelRow->addWidget(chooser, 0, Qt::AlignLeft);
}

void GeneralSettingsTab::startLoads()
{
    // Four loads, none waiting for another; each lands only while shown.
    platform::spawn(loadDefaultModel(), this, QStringLiteral("Error loading default model: "));
    platform::spawn(loadSystemInstructions(), this, QStringLiteral("Error loading system instructions: "));
    platform::spawn(loadThemeChoice(), this, QStringLiteral("Error loading theme: "));
    // The batch size is read directly, not by a coroutine, so its errors are caught here; a
    // failure leaves the field empty and the tab usable.
    try {
        m_batchSize->setText(QString::number(m_context.ai.storedBatchSize()));
    } catch (...) {
        platform::debugLog(QStringLiteral("Error loading batch size: "), std::current_exception());
    }
}

// The member is set before the signal goes out, so a listener that calls defaultModel() gets the
// new value.
QCoro::Task<> GeneralSettingsTab::loadDefaultModel()
{
    QPointer<GeneralSettingsTab> self = this;
    auto loading = m_context.ai.getDefaultModel();
    const QString model = co_await std::move(loading);
    if (!self)
        co_return;
    m_defaultModel = model;
    emit defaultModelChanged(model);
}

QCoro::Task<> GeneralSettingsTab::loadSystemInstructions()
{
    QPointer<GeneralSettingsTab> self = this;
    auto loading = m_context.ai.getSystemInstructions();
    const QString text = co_await std::move(loading);
    // The tab may have been destroyed during the wait; no member may be touched before this check.
    if (!self)
        co_return;
    m_instructionsText->setText(text);
}

QCoro::Task<> GeneralSettingsTab::loadThemeChoice()
{
    QPointer<GeneralSettingsTab> self = this;
    auto reading = m_context.preferences.getThemeModeIndex();
    const std::optional<qint64> index = co_await std::move(reading);
    if (!self || m_themePicked)
        co_return;
    // A missing value counts as 0 and passes the range test; 7 or -1 fails it and gives system.
    // The test is made on the 64-bit value, before the cast.
    const qint64 value = index.value_or(0);
    // Only 0, 1 and 2 are ever written; anything else shows as System.
    m_theme->setMode(value >= 0 && value <= 2 ? static_cast<ThemeMode>(value) : ThemeMode::system);
}

// Switches the running application first, then writes the index, then updates the control. The
// first two tasks are bound to the theme state and not to the tab, since the theme concerns the
// whole application.
QCoro::Task<> GeneralSettingsTab::saveThemeMode(ThemeMode mode)
{
    QPointer<GeneralSettingsTab> self = this;
    // Taken before the wait, because m_context cannot be reached through a destroyed tab, while
    // changed() is emitted even then.
    ThemeState *theme = &m_context.theme;
    platform::spawn(theme->setThemeMode(mode), theme, QStringLiteral("Error setting theme: "));
    platform::spawn(setAppThemeMode(mode), theme, QStringLiteral("Error applying theme: "));
    const QString value = QString::number(modeIndex(mode));
    auto writing = m_context.preferences.withDatabase([value](storage::PreferencesTransaction &t) {
        t.putRow(storage::prefs::kAppThemeMode.key(), value, QStringLiteral("int"));
    });
    co_await std::move(writing);
    if (self)
        m_theme->setMode(mode);
    emit theme->changed();
}

// Runs on each edit: typing 25 stores 2 and then 25. Empty text, 0 and numbers too large for an
// int are skipped, which leaves the last stored size in place.
void GeneralSettingsTab::saveBatchSize(const QString &text)
{
    bool ok = false;
    const int size = text.toInt(&ok);
    if (!ok || size <= 0)
        return;
    m_context.keyValues.setInt(QString::fromLatin1(storage::kAiBatchSizeKey), size);
}

void GeneralSettingsTab::saveSystemInstructions(const QString &text)
{
    // Bound to the application object, not the tab, so the write does not hang on the dialog
    // staying open.
    platform::spawn(m_context.preferences.setString(storage::prefs::kAiSystemInstructions.key(), text),
                    QCoreApplication::instance(), QStringLiteral("Error saving system instructions: "));
}

// The model is taken by value because the coroutine still needs it after its waits, when a
// caller's reference could be dead. The drop-down is told first, so the pick shows without delay.
QCoro::Task<> GeneralSettingsTab::saveDefaultModel(QString model)
{
    m_defaultModel = model;
    emit defaultModelChanged(model);
    // Fetched before the first wait; afterwards the tab, and m_context with it, may no longer
    // exist.
    storage::PreferencesStore *preferences = &m_context.preferences;
    auto initializing = m_context.ai.initialize();
    co_await std::move(initializing);
    auto storing = preferences->setString(storage::prefs::kDefaultModel.key(), model);
    co_await std::move(storing);
}

} // namespace folvia::ui
