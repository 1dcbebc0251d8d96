// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace folvia::ui {

// The pieces the table's dialogs are made of: a one-pixel divider, a rounded
// box around a group of options and plain-text labels in a palette colour,
// each following theme changes.

class DividerLine : public QWidget {
    Q_OBJECT
public:
    explicit DividerLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class OptionBox : public QWidget {
    Q_OBJECT
public:
    explicit OptionBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class PaletteLabel : public QLabel {
    Q_OBJECT
public:
    PaletteLabel(const QString &text, QString colorKey, QWidget *parent = nullptr);

private:
    void applyColour();
    QString m_colorKey;
};

// A plain-text label of that size and weight in the palette colour.
PaletteLabel *plainLabel(const QString &text, int pixelSize, int weight, const QString &colorKey);
// The heading over a group of options.
PaletteLabel *sectionLabel(const QString &text);

} // namespace folvia::ui
