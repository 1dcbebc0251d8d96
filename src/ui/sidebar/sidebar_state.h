// SPDX-License-Identifier: MIT
#pragma once

#include <ui/sidebar/folder_color_map.h>

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace folvia::ui {

// The width and open state of the library sidebar, shared by the main
// window, the sidebar itself and the items page, plus the application-wide
// folder colours. The program keeps one, in the AppContext.
//
// Width changes are animated by one animator: a new target replaces the one
// in flight and toggleSidebar stops it, so opposite requests (a quick hover
// in and out, a drag back and forth) can never keep the width moving for ever.
class SidebarState : public QObject {
    Q_OBJECT
public:
    static constexpr double kStartWidth = 250;
    static constexpr double kExpandedWidth = 280;
    static constexpr double kCollapsedWidth = 100;
    // The area is shown from this width on and drawn no wider than the maximum.
    static constexpr double kMinShownWidth = 100;
    static constexpr double kMaxDrawnWidth = 500;
    static constexpr double kMaxDragWidth = 400;
    // Where a collapsed sidebar goes while the pointer is over it and after it
    // has left (below kMinShownWidth it is hidden until toggled).
    static constexpr double kHoverOpenWidth = 280;
    static constexpr double kHoverClosedWidth = 20;
    static constexpr double kAnimationStep = 25;
    static constexpr std::chrono::milliseconds kStepInterval{16};

    explicit SidebarState(QObject *parent = nullptr);

    bool sidebarExpanded() const { return m_sidebarExpanded; }
    bool sidebarHovered() const { return m_sidebarHovered; }
    double sidebarWidth() const { return m_sidebarWidth; }
    double hoverTargetWidth() const { return m_hoverTargetWidth; }
    const FolderColorMap &folderColors() const { return m_folderColors; }
    // The folder colour of the key, systemBlue when it has none.
    QColor folderColorOf(const QString &key) const;

    // Flips the expanded flag; the width jumps to 280 (expanded) or 100.
    void toggleSidebar();
    // Moves the width in steps of 25 towards the target, one step now and one
    // per interval after, never past it; replaces any animation in flight.
    void animateSidebarTo(double target);
    // The pointer entered or left the sidebar. While collapsed the sidebar
    // opens to 280 under the pointer and narrows towards 20 once it has left.
    void setSidebarHovered(bool hovered);
    void setFolderColor(const QString &key, QRgb color);

    bool isAnimating() const { return m_animator.isActive(); }
    double animationTarget() const { return m_animationTarget; }
    void setStepInterval(std::chrono::milliseconds interval);

    // Whether the main window shows the sidebar area at this width, and the
    // width it draws it at.
    static bool isShownAt(double width) { return width >= kMinShownWidth; }
    static double drawnWidth(double width);
    // The target of a resize drag that moved by dx from this width.
    static double dragTarget(double width, double dx);

signals:
    void changed();
    // A folder colour was set, wherever it was picked (before changed()).
    void folderColorChanged(const QString &key, QRgb color);

private:
    // One step towards the target; true when it has been reached.
    bool stepTowardsTarget();

    bool m_sidebarExpanded = true;
    bool m_sidebarHovered = false;
    double m_sidebarWidth = kStartWidth;
    double m_hoverTargetWidth = kStartWidth;
    FolderColorMap m_folderColors;
    double m_animationTarget = kStartWidth;
    QTimer m_animator;
};

} // namespace folvia::ui
