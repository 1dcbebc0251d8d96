// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_state.h>

#include <ui/sidebar/folder_colors.h>

#include <algorithm>

namespace folvia::ui {

// Keeps the sidebar's width, flags and folder colours and announces changes through changed().
// Hovering a collapsed sidebar sets a target width, which a repeating timer approaches step by
// step until stepTowardsTarget reports arrival. Toggling bypasses the steps and sets the width at
// once.
SidebarState::SidebarState(QObject *parent) : QObject(parent)
{
    m_animator.setInterval(kStepInterval);
    connect(&m_animator, &QTimer::timeout, this, [this] {
        if (stepTowardsTarget())
            m_animator.stop();
    });
}

QColor SidebarState::folderColorOf(const QString &key) const
{
    return QColor::fromRgba(m_folderColors.valueOr(key, kDefaultFolderColor));
}

void SidebarState::toggleSidebar()
{
    // A timer left running would pull the width back towards the old target after the jump.
    m_animator.stop();
    m_sidebarExpanded = !m_sidebarExpanded;
    m_sidebarWidth = m_sidebarExpanded ? kExpandedWidth : kCollapsedWidth;
    emit changed();
}

void SidebarState::animateSidebarTo(double target)
{
    m_animationTarget = target;
    if (m_sidebarWidth == target) {
        m_animator.stop();
        return;
    }
    // From 250 to 280 the width is 275 at once and 280 on the first tick. A running timer is not
    // restarted, since frequent calls would keep putting off its next tick.
    if (stepTowardsTarget())
        m_animator.stop();
    else if (!m_animator.isActive())
        m_animator.start();
}

bool SidebarState::stepTowardsTarget()
{
    const double target = m_animationTarget;
    if (m_sidebarWidth == target)
        return true;
    // The bound makes the last step land exactly on the target, so comparing doubles with ==
    // works: from 30 towards 20 gives max(5, 20) = 20.
    m_sidebarWidth = m_sidebarWidth > target ? std::max(m_sidebarWidth - kAnimationStep, target)
                                             : std::min(m_sidebarWidth + kAnimationStep, target);
    emit changed();
    return m_sidebarWidth == target;
}

void SidebarState::setSidebarHovered(bool hovered)
{
    m_sidebarHovered = hovered;
    // An expanded sidebar only records the hover; its width stays.
    if (!m_sidebarExpanded) {
        m_hoverTargetWidth = hovered ? kHoverOpenWidth : kHoverClosedWidth;
        animateSidebarTo(m_hoverTargetWidth);
    }
    emit changed();
}

void SidebarState::setFolderColor(const QString &key, QRgb color)
{
    m_folderColors.set(key, color);
    emit folderColorChanged(key, color);
    emit changed();
}

void SidebarState::setStepInterval(std::chrono::milliseconds interval)
{
    m_animator.setInterval(interval);
}

double SidebarState::drawnWidth(double width)
{
    return std::clamp(width, kMinShownWidth, kMaxDrawnWidth);
}

double SidebarState::dragTarget(double width, double dx)
{
    // A drag of 50 from 380 ends at 400, and one of -50 from 120 at 100.
    return std::clamp(width + dx, kCollapsedWidth, kMaxDragWidth);
}

} // namespace folvia::ui
