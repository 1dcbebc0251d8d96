// SPDX-License-Identifier: MIT
#include "settings_dialog.h"

#include "settings_tab_button.h"

#include <ui/controls/control_style.h>
#include <ui/controls/glass_panel.h>
#include <ui/overlay/overlay_host.h>
#include <ui/theme/theme_look.h>

#include <platform/debug_log.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

namespace folvia::ui {

namespace {

constexpr int kSidebarWidth = 180;
constexpr qreal kFrameRadius = 12;

struct TabEntry {
    const char *icon;
    const char *label;
};

constexpr std::array<TabEntry, kSettingsTabCount> kTabs = {{
    {"tune", "General"},
    {"auto_awesome", "Prompts"},
    {"smart_toy", "Models"},
    {"hub", "Embeddings"},
    {"storage", "Database"},
    {"info", "About"},
}};

// The dialog's own box: the content background inside a thin rounded border.
class SettingsFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFrameRadius, kFrameRadius);
        painter.fillPath(path, paletteColor(u"settingsDialogMainBackground"));
        painter.setPen(QPen(paletteColor(u"settingsDialogBorder"), 1));
        painter.drawPath(path);
    }
};

// What the opening waits on until the dialog has gone.
class ClosedRelay final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void closed();
};

} // namespace

SettingsDialog::SettingsDialog(SettingsTabBodies bodies, int tab, QSize windowSize, QWidget *parent)
    : OverlayDialog(parent), m_size(dialogSize(windowSize)), m_frame(new SettingsFrame(this)),
      m_sidebar(new GlassPanel(m_frame))
{
    // Every widget is made inside the one that holds it. A widget given a
    // new parent is restyled, and its palette and font resolved again, with
    // everything below it, so a tree put together from the leaves up pays
    // that once per level.
    setObjectName(QStringLiteral("settingsDialog"));
    // Its size follows the window, not its tabs' content.
    setPanel(m_frame, kFrameRadius, false);
    setPanelWidth(m_size.width());
    m_frame->setObjectName(QStringLiteral("settingsFrame"));

    auto *row = new QHBoxLayout(m_frame);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);

    m_sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    m_sidebar->setFixedWidth(kSidebarWidth);
    // It lies inside the frame's opaque box.
    m_sidebar->setOverOpaqueSurface(true);
    auto *tabs = new QWidget(m_sidebar);
    tabs->setAttribute(Qt::WA_TranslucentBackground);
    auto *tabColumn = new QVBoxLayout(tabs);
    tabColumn->setContentsMargins(10, 16, 10, 16);
    tabColumn->setSpacing(4);
    for (int i = 0; i < kSettingsTabCount; ++i) {
        auto *button =
            new SettingsTabButton(QString::fromLatin1(kTabs[i].icon), QString::fromLatin1(kTabs[i].label), tabs);
        button->setObjectName(QStringLiteral("settingsTab%1").arg(i));
        connect(button, &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
        tabColumn->addWidget(button);
        m_buttons[i] = button;
    }
    tabColumn->addStretch(1);
    m_sidebar->setChild(tabs);
    row->addWidget(m_sidebar);

    auto *content = new QWidget(m_frame);
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(0);
    m_title = new QLabel(QStringLiteral("Settings"), content);
    m_title->setObjectName(QStringLiteral("settingsTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(controlFont(20, 600));
    column->addWidget(m_title);
    column->addSpacing(12);
    m_rule = new QWidget(content);
    m_rule->setFixedHeight(1);
    m_rule->setAutoFillBackground(true);
    column->addWidget(m_rule);
    column->addSpacing(12);
    m_bodies = new QStackedWidget(content);
    m_bodies->setObjectName(QStringLiteral("settingsBodies"));
    // The selected tab's body is made with the dialog and the others in the
    // turns right after its first painting, one a turn, so the dialog shows
    // without waiting for bodies that are not on screen.
    m_makers = std::move(bodies.create);
    column->addWidget(m_bodies, 1);
    row->addWidget(content, 1);

    applyColours();
    followTheme(this, [this] { applyColours(); });
    selectTab(std::clamp(tab, 0, kSettingsTabCount - 1));
}

SettingsDialog::~SettingsDialog() = default;

QSize SettingsDialog::dialogSize(QSize windowSize)
{
    const int width = static_cast<int>(std::floor(std::min(0.85 * windowSize.width(), 1000.0)));
    const int height = static_cast<int>(std::floor(std::min(0.85 * windowSize.height(), 700.0)));
    return QSize(width, height);
}

void SettingsDialog::selectTab(int tab)
{
    if (tab < 0 || tab >= kSettingsTabCount)
        return;
    m_selected = tab;
    for (int i = 0; i < kSettingsTabCount; ++i)
        m_buttons[i]->setSelected(i == tab);
    m_bodies->setCurrentWidget(ensureBody(tab));
}

QWidget *SettingsDialog::body(int tab)
{
    return tab >= 0 && tab < kSettingsTabCount ? ensureBody(tab) : nullptr;
}

QWidget *SettingsDialog::ensureBody(int tab)
{
    if (m_made[tab])
        return m_made[tab];
    QWidget *body = m_makers[tab] ? m_makers[tab](m_bodies) : nullptr;
    m_makers[tab] = nullptr;
    if (!body)
        body = new QWidget(m_bodies);
    if (body->objectName().isEmpty())
        body->setObjectName(QStringLiteral("settingsBody%1").arg(tab));
    // The stack keeps the bodies in tab order.
    const int position = static_cast<int>(
        std::count_if(m_made.begin(), m_made.begin() + tab, [](const QWidget *made) { return made != nullptr; }));
    m_bodies->insertWidget(position, body);
    m_made[tab] = body;
    return body;
}

void SettingsDialog::makeNextBody()
{
    const auto next = std::find(m_made.begin(), m_made.end(), nullptr);
    if (isFinished() || next == m_made.end())
        return;
    ensureBody(static_cast<int>(next - m_made.begin()));
    QTimer::singleShot(0, this, &SettingsDialog::makeNextBody);
}

SettingsTabButton *SettingsDialog::tabButton(int tab) const
{
    return tab >= 0 && tab < kSettingsTabCount ? m_buttons[tab] : nullptr;
}

int SettingsDialog::panelHeight(int, int) const
{
    // The size of the window at opening; a shorter visible area scrolls it.
    return m_size.height();
}

void SettingsDialog::applyColours()
{
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, paletteColor(u"settingsTitlesText"));
    m_title->setPalette(titlePalette);
    QPalette rulePalette = m_rule->palette();
    rulePalette.setColor(QPalette::Window, paletteColor(u"settingsDialogBorder"));
    m_rule->setPalette(rulePalette);
    update();
}

QWidget *SettingsDialog::initialFocus() const
{
    return m_buttons[m_selected];
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    OverlayDialog::showEvent(event);
    m_opened = true;
}

void SettingsDialog::paintEvent(QPaintEvent *event)
{
    if (m_opened && !m_makingRest) {
        m_makingRest = true;
        QTimer::singleShot(0, this, &SettingsDialog::makeNextBody);
    }
    OverlayDialog::paintEvent(event);
}

SettingsDialogLauncher::SettingsDialogLauncher(std::function<SettingsTabBodies()> makeBodies,
                                               std::function<QCoro::Task<>()> prepare)
    : m_makeBodies(std::move(makeBodies)), m_prepare(std::move(prepare))
{
}

QCoro::Task<> SettingsDialogLauncher::showSettingsDialog(QWidget *context, int tab)
{
    m_open = true;
    QPointer<QWidget> anchor = context;
    // The launcher can go while a dialog it opened is still on screen.
    const std::shared_ptr<bool> alive = m_alive;
    if (m_prepare) {
        try {
            auto preparing = m_prepare();
            co_await std::move(preparing);
        } catch (...) {
            platform::debugLog(QStringLiteral("Error opening settings: "), std::current_exception());
            if (*alive)
                m_open = false;
            co_return;
        }
    }
    if (!*alive)
        co_return;
    if (!anchor) {
        m_open = false;
        co_return;
    }
    QWidget *window = anchor->window();
    auto *dialog = new SettingsDialog(m_makeBodies ? m_makeBodies() : SettingsTabBodies{}, tab, window->size(),
                                      OverlayHost::of(anchor));
    m_dialog = dialog;
    // The relay outlives the dialog, so a dialog destroyed with its window
    // still ends the wait.
    ClosedRelay relay;
    QObject::connect(dialog, &SettingsDialog::finished, &relay, &ClosedRelay::closed);
    QObject::connect(dialog, &QObject::destroyed, &relay, &ClosedRelay::closed);
    dialog->open(anchor);
    auto closing = qCoro(&relay, &ClosedRelay::closed);
    co_await std::move(closing);
    if (*alive)
        m_open = false;
}

QCoro::Task<> SettingsDialogLauncher::openSettingsDialog(QWidget *context, int tab)
{
    if (m_open)
        co_return;
    co_await showSettingsDialog(context, tab);
}

} // namespace folvia::ui

#include "settings_dialog.moc"
