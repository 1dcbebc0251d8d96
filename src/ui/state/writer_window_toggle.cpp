// SPDX-License-Identifier: MIT
#include <ui/state/writer_window_toggle.h>

namespace folvia::ui {

// Stores the flag; a first set(false) still emits changed(), later repeats do not.
void WriterWindowToggle::set(bool value)
{
    if (m_wasSet && value == m_value)
        return;
    m_wasSet = true;
    m_value = value;
    emit changed();
}

} // namespace folvia::ui
