// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QString>

namespace folvia::ui {

// A fixed colour, or a palette key read when painting, with the colour as its
// fallback: a control holding one follows theme changes without being told.
class ThemedColor {
public:
    ThemedColor(QColor colour = {}) : m_colour(colour) {}

    static ThemedColor fromKey(QString key, QColor fallback);

    void setFixed(QColor colour);
    void setKey(QString key, QColor fallback);
    QColor resolve() const;
    bool isValid() const { return m_colour.isValid() || !m_key.isEmpty(); }

    friend bool operator==(const ThemedColor &, const ThemedColor &) = default;

private:
    QColor m_colour;
    QString m_key;
};

} // namespace folvia::ui
