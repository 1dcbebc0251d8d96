// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace folvia::ui {

// Whether the writer window is shown over the main window. One instance
// lives at the root of the interface; it starts false.
class WriterWindowToggle : public QObject {
    Q_OBJECT
public:
    explicit WriterWindowToggle(QObject *parent = nullptr) : QObject(parent) {}

    // The instance at the root of the interface, created on first use and
    // owned by the application object.
    static WriterWindowToggle &root();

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
