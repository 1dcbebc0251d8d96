// SPDX-License-Identifier: MIT
#pragma once

#include <ui/overlay/overlay_dialog.h>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;

namespace folvia::ui {

class GlassPanel;
class SettingsTabButton;

// The tabs in sidebar order; the index is what callers pass.
enum SettingsTabIndex : int {
    kGeneralTab = 0,
    kPromptsTab = 1,
    kModelsTab = 2,
    kEmbeddingsTab = 3,
    kDatabaseTab = 4,
    kAboutTab = 5,
};
inline constexpr int kSettingsTabCount = 6;

// What the tab bodies are made from. Each maker runs once as the dialog
// opens, so every body starts its loading then and keeps its state while the
// user switches tabs; an empty maker leaves its tab blank. A maker builds its
// body inside the parent it is given.
struct SettingsTabBodies {
    std::array<std::function<QWidget *(QWidget *parent)>, kSettingsTabCount> create;
};

// The settings dialog as an in-window modal overlay: a dimming barrier over
// the window with the dialog centred on it, a sidebar of six tabs and the
// selected tab's body. A click on the barrier (or Escape) closes it; it then
// emits finished() once, hides and deletes itself.
class SettingsDialog : public OverlayDialog {
    Q_OBJECT
public:
    // windowSize is the main window's size when the dialog opens; the dialog
    // keeps the size it gives.
    SettingsDialog(SettingsTabBodies bodies, int tab, QSize windowSize, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // The dialog's size for a window of that size.
    static QSize dialogSize(QSize windowSize);

    int selectedTab() const { return m_selected; }
    void selectTab(int tab);
    // The tab's body, made now if it has not been yet.
    QWidget *body(int tab);
    SettingsTabButton *tabButton(int tab) const;
    QWidget *frame() const { return m_frame; }

protected:
    int panelHeight(int width, int room) const override;
    // The selected tab's button: the dialog's own navigation comes first.
    QWidget *initialFocus() const override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColours();
    QWidget *ensureBody(int tab);
    void makeNextBody();

    QSize m_size;
    QWidget *m_frame;
    GlassPanel *m_sidebar;
    QLabel *m_title = nullptr;
    QWidget *m_rule = nullptr;
    QStackedWidget *m_bodies = nullptr;
    std::array<SettingsTabButton *, kSettingsTabCount> m_buttons{};
    std::array<std::function<QWidget *(QWidget *parent)>, kSettingsTabCount> m_makers;
    std::array<QWidget *, kSettingsTabCount> m_made{};
    int m_selected = kGeneralTab;
    bool m_opened = false;
    bool m_makingRest = false;
};

// Opens the settings dialog and knows whether one is open. One lives for the
// whole process, beside the main window's routes.
class SettingsDialogLauncher {
public:
    // makeBodies builds the bodies for one opening; prepare runs before the
    // dialog shows (the AI service's one-time start).
    SettingsDialogLauncher(std::function<SettingsTabBodies()> makeBodies, std::function<QCoro::Task<>()> prepare);
    ~SettingsDialogLauncher() { *m_alive = false; }
    SettingsDialogLauncher(const SettingsDialogLauncher &) = delete;
    SettingsDialogLauncher &operator=(const SettingsDialogLauncher &) = delete;

    // True from the start of showSettingsDialog until its dialog has closed.
    bool isSettingsDialogOpen() const { return m_open; }
    // The dialog on screen, if any.
    SettingsDialog *dialog() const { return m_dialog; }

    // Opens the dialog over context's window at the tab and completes when it
    // has closed. When preparing fails, no dialog shows and the flag clears.
    QCoro::Task<> showSettingsDialog(QWidget *context, int tab = kGeneralTab);
    // The same, unless a dialog is already open or opening: then nothing.
    QCoro::Task<> openSettingsDialog(QWidget *context, int tab);

private:
    std::function<SettingsTabBodies()> m_makeBodies;
    std::function<QCoro::Task<>()> m_prepare;
    bool m_open = false;
    QPointer<SettingsDialog> m_dialog;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace folvia::ui
