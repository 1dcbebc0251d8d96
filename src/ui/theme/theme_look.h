// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

namespace folvia::ui {

// Announces every application of the look (palette and stylesheet), however
// it came about: a pick in the General tab, the platform's own change in mode
// `system`, a test applying it directly.
//
// Widgets that keep theme colours of their own (a label's palette, a style
// sheet, a blurred backdrop) follow this rather than palette events: Qt 6
// sends no ApplicationPaletteChange to widgets when the application palette
// is replaced, and with an application stylesheet a widget sees only the
// PaletteChange and StyleChange of its re-polish, which also come for
// reasons that are no theme change.
class ThemeLook : public QObject {
    Q_OBJECT
signals:
    void applied();
};

ThemeLook &themeLook();

// Runs recolour after every application of the look for as long as owner
// lives. The owner re-applies its colours from currentPalette(); the caller
// still colours it once when it is built.
void followTheme(QObject *owner, std::function<void()> recolour);

} // namespace folvia::ui
