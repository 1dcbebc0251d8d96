// SPDX-License-Identifier: MIT
#include "prompt_library_panel.h"

#include "prompt_editor_dialog.h"
#include "prompt_row.h"
#include "prompt_row_list.h"

#include <ui/controls/control_style.h>
#include <ui/controls/spinner.h>
#include <ui/controls/themed_button.h>

#include <platform/async.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// Builds the three pages of the prompt library (spinner, empty state, rows) in one stacked layout
// and shows the one that fits the state object. Data runs in a circle: a row's signal starts a
// coroutine on PromptLibraryState, which alters its working list and emits changed(); that queues
// one refresh, which hands the list back to the rows and picks the page. The panel keeps no list
// of its own, so an index from a row is a position in the state's working list. The signals have
// to be connected before the load starts, since the load's changed() is what takes the spinner
// away.
constexpr int kEmptyStateWidth = 360;

// Plain text is set because QLabel otherwise guesses the format, and a text with tags in it would
// be laid out as rich text.
QLabel *textLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *iconLabel(const QString &glyph, int size, QWidget *parent)
{
    auto *label = textLabel(glyph, parent);
    label->setFont(controlIconFont(size));
    return label;
}

// The primary button with the add icon before "Add Prompt", both white.
ThemedButton *addPromptButton(std::function<void()> onPressed, QWidget *parent)
{
    // The button's own text stays empty, as the two labels laid out on it show the content; screen
    // readers therefore need the accessible name.
    auto *button = primaryButton(QString(), std::move(onPressed), parent);
    button->setAccessibleName(QStringLiteral("Add Prompt"));
    auto *content = new QHBoxLayout(button);
    content->setContentsMargins(12, 6, 14, 7);
    content->setSpacing(6);
    auto *icon = iconLabel(QStringLiteral("add"), 16, button);
    auto *text = textLabel(QStringLiteral("Add Prompt"), button);
    text->setFont(controlFont(13, 500));
    for (QLabel *label : {icon, text}) {
        // Mouse events pass through the labels to the button beneath, so its whole face reacts as
        // one.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        content->addWidget(label);
    }
    // Measured last, once both labels have their fonts and are in the layout, because the button's
    // empty text says nothing about the room they need.
    button->setFixedSize(content->sizeHint());
    return button;
}

// The box of example prompts in the empty state: a heading and three lines
// of text, none of which does anything.
class ExamplesBox : public QWidget {
public:
    explicit ExamplesBox(QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(10);
        auto *heading = textLabel(QStringLiteral("EXAMPLE PROMPTS"), this);
        heading->setFont(controlFont(11, 600));
        setTextColorKey(heading, QStringLiteral("promptTextSecondary"));
        column->addWidget(heading);
        for (const char *example : {"Summarize key findings", "Analyze methodology", "Extract research gaps"}) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *mark = iconLabel(QStringLiteral("chevron_right"), 16, this);
            setTextColorKey(mark, QStringLiteral("primary"));
            auto *text = textLabel(QString::fromLatin1(example), this);
            text->setFont(controlFont(13));
            setTextColorKey(text, QStringLiteral("promptText"));
            line->addWidget(mark);
            // The stretch goes to the text, so the mark keeps its own width and the text begins
            // right beside it.
            line->addWidget(text, 1);
            column->addLayout(line);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Moved in by half a pixel because the pen is centred on the path: in a box 100 wide the
        // line runs along 0.5 and 99.5 and so fills whole pixels inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, paletteColor(u"promptBackground"));
        painter.setPen(QPen(paletteColor(u"promptBorder"), 1));
        painter.drawPath(path);
    }
};

} // namespace

PromptLibraryPanel::PromptLibraryPanel(PromptLibraryServices services,
                                       PromptLibraryState::PromptsChanged onPromptsChanged, QWidget *parent)
    : QWidget(parent), m_state(new PromptLibraryState(services, std::move(onPromptsChanged), this)),
      m_pages(new QStackedLayout(this))
{
    // Loading: a spinner in the middle.
    m_loadingPage = new QWidget(this);
    auto *loadingColumn = new QVBoxLayout(m_loadingPage);
    auto *spinner = new Spinner(m_loadingPage);
    spinner->setDiameter(28);
    spinner->setStrokeWidth(3);
    spinner->setColor(ThemedColor::fromKey(QStringLiteral("primary"), QColor::fromRgba(kThemeColorFallback)));
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(m_loadingPage);

    // No prompts yet.
    m_emptyPage = new QWidget(this);
    auto *emptyOuter = new QVBoxLayout(m_emptyPage);
    auto *emptyColumnHolder = new QWidget(m_emptyPage);
    emptyColumnHolder->setFixedWidth(kEmptyStateWidth);
    auto *emptyColumn = new QVBoxLayout(emptyColumnHolder);
    emptyColumn->setSpacing(16);
    auto *listIcon = iconLabel(QStringLiteral("format_list_bulleted"), 40, emptyColumnHolder);
    setTextColorKey(listIcon, QStringLiteral("promptIcon"));
    emptyColumn->addWidget(listIcon, 0, Qt::AlignHCenter);
    auto *heading = textLabel(QStringLiteral("Create Your First Prompt"), emptyColumnHolder);
    heading->setFont(controlFont(17, 600));
    setTextColorKey(heading, QStringLiteral("promptText"));
    emptyColumn->addWidget(heading, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(new ExamplesBox(emptyColumnHolder));
    m_emptyAdd = addPromptButton([this] { openEditor(); }, emptyColumnHolder);
    emptyColumn->addWidget(m_emptyAdd, 0, Qt::AlignHCenter);
    // Equal stretches above and below hold the column in the middle of the page's height.
    emptyOuter->addStretch(1);
    emptyOuter->addWidget(emptyColumnHolder, 0, Qt::AlignHCenter);
    emptyOuter->addStretch(1);
    m_pages->addWidget(m_emptyPage);

    // The rows, then "Add Prompt", in a column that scrolls.
    m_listPage = new QWidget(this);
    auto *listOuter = new QVBoxLayout(m_listPage);
    listOuter->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(m_listPage);
    prepareTransparentScrollArea(m_scroll);
    auto *content = new QWidget;
    markTransparent(content);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(16, 16, 16, 16);
    contentColumn->setSpacing(16);
    m_rows = new PromptRowList(services.ai, content);
    contentColumn->addWidget(m_rows);
    m_listAdd = addPromptButton([this] { openEditor(); }, content);
    // The rows come before "Add Prompt" in the Tab chain, as on screen; the
    // empty page's button, hidden with its page, stands just before it.
    m_rows->setTabAnchor(m_emptyAdd);
    contentColumn->addWidget(m_listAdd, 0, Qt::AlignHCenter);
    contentColumn->addStretch(1);
    setTransparentContent(m_scroll, content);
    listOuter->addWidget(m_scroll);
    m_pages->addWidget(m_listPage);

    connect(m_state, &PromptLibraryState::changed, this, &PromptLibraryPanel::scheduleRefresh);
    connect(m_rows, &PromptRowList::titleClicked, this, [this](qsizetype index) { openEditor(index); });
    connect(m_rows, &PromptRowList::promptChanged, this, [this](qsizetype index, ai::CustomPrompt prompt) {
        // The prompt arrives whole, with the row's change in it, and replaces the one at the
        // index.
        platform::spawn(m_state->updatePrompt(index, std::move(prompt)), m_state,
                        QStringLiteral("Error saving prompts: "));
    });
    connect(m_rows, &PromptRowList::deleteClicked, this, [this](qsizetype index) {
        platform::spawn(m_state->deletePrompt(index), m_state, QStringLiteral("Error removing prompt: "));
    });
    connect(m_rows, &PromptRowList::reorderRequested, this, [this](qsizetype oldIndex, qsizetype newIndex) {
        // Both numbers are passed on untouched, since reorderPrompts() itself turns the gap into a
        // final position; correcting it here as well would set a prompt dragged down one place too
        // high.
        platform::spawn(m_state->reorderPrompts(oldIndex, newIndex), m_state, QStringLiteral("Error saving prompts: "));
    });

    m_pages->setCurrentWidget(m_loadingPage);
    // Comes last because the task runs at once up to its first wait: with a provider that is
    // already loaded, changed() is emitted within this call and needs its connection.
    platform::spawn(m_state->loadPrompts(), m_state, QStringLiteral("Error loading prompts: "));
}

PromptLibraryPanel::~PromptLibraryPanel() = default;

QWidget *PromptLibraryPanel::currentPage() const
{
    return m_pages->currentWidget();
}

ThemedButton *PromptLibraryPanel::addButton() const
{
    // The loading page has no such button; while it shows, the list's button is given.
    return currentPage() == m_emptyPage ? m_emptyAdd : m_listAdd;
}

void PromptLibraryPanel::openEditor(std::optional<qsizetype> index)
{
    std::optional<ai::CustomPrompt> prompt;
    if (index) {
        // The rows catch up with the list only on the queued refresh, so a click may carry an
        // index that is already gone; such a click opens nothing.
        if (*index < 0 || *index >= m_state->editedPrompts().size())
            return;
        // Copied, because a reference into the list could be left dangling when the list changes
        // while the editor is open.
        prompt = m_state->editedPrompts().at(*index);
    }
    platform::spawn(runPromptEditor(this, std::move(prompt), index), this, QStringLiteral("Error in prompt dialog: "));
}

void PromptLibraryPanel::scheduleRefresh()
{
    // Several changes before the next turn of the event loop end in one refresh, which reads the
    // list as it is by then.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Queued because changed() can be emitted while a row's own signal is still being handled, and
    // setting the rows at that moment could pull the row away from under its handler.
    QMetaObject::invokeMethod(this, &PromptLibraryPanel::refresh, Qt::QueuedConnection);
}

void PromptLibraryPanel::refreshNow()
{
    // A refresh already queued is not taken back: it runs later and sets the list again.
    refresh();
    m_rows->finishRows();
}

void PromptLibraryPanel::refresh()
{
    // Cleared before anything else, so that a change announced during this refresh queues another
    // one, and so that the early return below cannot leave it set, which would block every later
    // refresh.
    m_refreshPending = false;
    if (m_state->isLoading()) {
        m_pages->setCurrentWidget(m_loadingPage);
        return;
    }
    const QList<ai::CustomPrompt> &prompts = m_state->editedPrompts();
    // Set for an empty list too, so that no old rows are left for the moment the list page comes
    // back.
    m_rows->setPrompts(prompts);
    m_pages->setCurrentWidget(prompts.isEmpty() ? m_emptyPage : m_listPage);
}

} // namespace folvia::ui
