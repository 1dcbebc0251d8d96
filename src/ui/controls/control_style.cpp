// SPDX-License-Identifier: MIT
#include "control_style.h"

#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>
#include <ui/theme/theme_look.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>

namespace folvia::ui {

QColor paletteColor(QStringView key, const QColor &fallback)
{
    return currentPalette().color(key, fallback);
}

void setTextColor(QWidget *widget, std::function<QColor()> colour)
{
    auto apply = [widget, colour = std::move(colour)] {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, colour());
        widget->setPalette(palette);
    };
    apply();
    followTheme(widget, std::move(apply));
}

void setTextColorKey(QWidget *widget, QString key, QColor fallback)
{
    setTextColor(widget, [key = std::move(key), fallback] { return paletteColor(key, fallback); });
}

QColor errorTextColor()
{
    return paletteColor(u"errorForeground", paletteColor(u"errorText"));
}

QFont controlFont(int pixelSize, int weight)
{
    return appFont(pixelSize, weight);
}

QFont controlIconFont(int pixelSize)
{
    return iconFont(pixelSize);
}

void markTransparent(QWidget *w)
{
    // Done in code, not by a style sheet rule: under an application style
    // sheet every widget is polished through the sheet, and one given a new
    // parent is restyled with all it holds.
    w->setAutoFillBackground(false);
    const bool editor =
        qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w);
    if (editor) {
        // On the editor alone: a plain container would hand it down to the
        // fields inside it.
        QPalette palette = w->palette();
        palette.setBrush(QPalette::Base, Qt::transparent);
        w->setPalette(palette);
    }
    if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setFrame(false);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setAutoFillBackground(false);
    }
}

void setTransparentContent(QScrollArea *area, QWidget *content)
{
    area->setWidget(content);
    content->setAutoFillBackground(false);
}

void prepareTransparentScrollArea(QScrollArea *area)
{
    markTransparent(area);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own (a nameless one a reader would meet between
    // controls): Tab goes to the controls in it, and the box scrolls each
    // into view as it takes the focus.
    area->setFocusPolicy(Qt::NoFocus);
}

bool animationsFrozen()
{
    static const bool frozen = qEnvironmentVariableIsSet("FOLVIA_FREEZE_ANIMATIONS");
    return frozen;
}

} // namespace folvia::ui
