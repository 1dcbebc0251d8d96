// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace folvia::ui {

// Whether the writer window is shown over the main window. The program keeps
// one, in the AppContext; it starts false.
class WriterWindowToggle : public QObject {
    Q_OBJECT
public:
    explicit WriterWindowToggle(QObject *parent = nullptr) : QObject(parent) {}

    bool value() const { return m_value; }
    // Announces the new value; setting the value it already has, once it was
    // set, announces nothing.
    void set(bool value);

signals:
    void changed();

private:
    bool m_value = false;
    bool m_wasSet = false;
};

} // namespace folvia::ui
