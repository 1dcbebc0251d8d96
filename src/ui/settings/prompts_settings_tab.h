// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace folvia::ui {

// The Prompts tab of the settings dialog: its heading over the prompt
// library, which stores its own changes. The library panel belongs to the
// authoring screens, so the caller makes it and hands it in.
class PromptsSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit PromptsSettingsTab(QWidget *library, QWidget *parent = nullptr);

    QWidget *library() const { return m_library; }

private:
    void applyColours();

    QWidget *m_library;
};

} // namespace folvia::ui
