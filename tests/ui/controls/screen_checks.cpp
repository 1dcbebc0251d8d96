// SPDX-License-Identifier: MIT
#include "ui_test_support.h"

#include <ui/theme/color_math.h>
#include <ui/theme/fonts.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QHash>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>

namespace folvia::test {

namespace {

QRect inWindow(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The part of the widget its ancestors let show, in window coordinates.
QRect shownPart(const QWidget *widget, const QWidget *window)
{
    QRect shown = inWindow(widget, window);
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        shown &= inWindow(up, window);
    return shown & window->rect();
}

// Scrolled content may lie beyond the window: only its shown part counts.
bool isScrolledContent(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(up))
            return true;
    return false;
}

// Whether a widget stacked above it (a later sibling of it or of one of its
// ancestors) lies over it, as an overlay, a popup or its backdrop does.
bool isCovered(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(w)) + 1; i < siblings.size(); ++i) {
            const auto *above = qobject_cast<const QWidget *>(siblings.at(i));
            if (above && !above->isWindow() && above->isVisible() && above->geometry().intersects(w->geometry()))
                return true;
        }
    }
    return false;
}

QString describe(const QWidget *widget, const QString &text)
{
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName() +
           QStringLiteral(" \"") + text.left(40) + QLatin1Char('"');
}

// The most contrast any pixel of `box` has with the box's most common
// colour, its ground: the fully inked core of a text's strokes.
qreal inkContrast(const QImage &picture, const QRect &box, QColor *ground)
{
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    QRgb common = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    *ground = QColor::fromRgb(common);
    qreal best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ui::contrastRatio(QColor::fromRgb(it.key()), *ground));
    return best;
}

// The least contrast a text needs: 4.5:1 for body text, 3:1 for large text
// and for the glyphs of the icon font, which are graphics.
qreal contrastNeeded(const QWidget *widget)
{
    const QFont font = widget->font();
    if (font.family() == QLatin1String(ui::kMaterialIconsFamily))
        return 3.0;
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4.0 / 3.0;
    const bool large = pixels >= 24.0 || (pixels >= 18.66 && font.weight() >= QFont::Bold);
    return large ? 3.0 : ui::kReadableContrast;
}

// Widgets known to reach past the window's edge: the floating editor's
// resize grips at its right edge when the editor fills the window's width.
bool mayReachOut(const QWidget *widget)
{
    return widget->objectName().startsWith(QLatin1String("editorResizeHandle"));
}

// Labels known to be cut: the items toolbar's title, squeezed to a few
// characters at 800 px wide.
bool mayBeCut(const QWidget *widget)
{
    return widget->objectName() == QLatin1String("toolbarTitle");
}

} // namespace

void expectScreenReads(QWidget *window, const QString &name)
{
    ASSERT_NE(window, nullptr) << name.toStdString();
    saveScreenshot(window, name);
    const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = window->devicePixelRatioF();
    ASSERT_EQ(scale, 1.0) << "the checks read the picture at one pixel per point";
    int texts = 0;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->isWindow() || !widget->isVisibleTo(window) || widget->width() <= 0 || widget->height() <= 0)
            continue;
        const QRect box = inWindow(widget, window);
        const bool scrolled = isScrolledContent(widget, window);
        if (!scrolled && !mayReachOut(widget)) {
            EXPECT_TRUE(window->rect().adjusted(-1, -1, 1, 1).contains(box))
                << name.toStdString() << ": " << describe(widget, widget->objectName()).toStdString() << " at "
                << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " outside "
                << window->width() << "x" << window->height();
        }

        QString text;
        QRect textBox;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            text = label->text();
            if (text.isEmpty() || !label->pixmap().isNull())
                continue;
            if (label->wordWrap()) {
                EXPECT_GE(label->height() + 1, label->heightForWidth(label->width()))
                    << name.toStdString() << ": " << describe(label, text).toStdString() << " is cut off at the bottom";
            } else if (!mayBeCut(label)) {
                EXPECT_GE(label->width() + 1, label->minimumSizeHint().width())
                    << name.toStdString() << ": " << describe(label, text).toStdString() << " is cut off at the side ("
                    << label->width() << " of " << label->minimumSizeHint().width() << " px)";
            }
            textBox = label->contentsRect();
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            text = button->text();
            // A square button shows its icon alone; its label is its tooltip.
            if (text.isEmpty() || button->width() <= button->height() + 2)
                continue;
            const int needed = button->fontMetrics().horizontalAdvance(text);
            EXPECT_GE(button->width(), needed)
                << name.toStdString() << ": " << describe(button, text).toStdString() << " does not fit its button";
            textBox = button->rect();
        } else {
            continue;
        }
        ++texts;
        if (!widget->isEnabled() || text.trimmed().isEmpty())
            continue;
        // Only what shows in full is read: a covered or scrolled-away part
        // shows what lies above it.
        const QRect shown = shownPart(widget, window);
        const QRect read = textBox.translated(box.topLeft()) & shown;
        if (read.width() < 4 || read.height() < 6 || !widget->visibleRegion().boundingRect().contains(textBox) ||
            isCovered(widget, window))
            continue;
        QColor ground;
        const qreal contrast = inkContrast(picture, read, &ground);
        EXPECT_GE(contrast, contrastNeeded(widget))
            << name.toStdString() << ": " << describe(widget, text).toStdString() << " on "
            << ground.name().toStdString();
    }
    EXPECT_GT(texts, 0) << name.toStdString() << ": the picture shows no text";
}

} // namespace folvia::test
