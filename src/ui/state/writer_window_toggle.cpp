// SPDX-License-Identifier: MIT
#include <ui/state/writer_window_toggle.h>

#include <QCoreApplication>
#include <QPointer>

namespace folvia::ui {

WriterWindowToggle &WriterWindowToggle::root()
{
    static QPointer<WriterWindowToggle> instance;
    if (!instance)
        instance = new WriterWindowToggle(QCoreApplication::instance());
    return *instance;
}

void WriterWindowToggle::set(bool value)
{
    if (m_wasSet && value == m_value)
        return;
    m_wasSet = true;
    m_value = value;
    emit changed();
}

} // namespace folvia::ui
