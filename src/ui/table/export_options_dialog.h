// SPDX-License-Identifier: MIT
#pragma once

#include <export/export_options.h>
#include <ui/controls/switch_button.h>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QRadioButton;

namespace folvia::ui {

// The body of the export options dialog: the format radio rows and the two
// link switches. Every change is applied to the options at once.
class ExportOptionsForm : public QWidget {
    Q_OBJECT
public:
    explicit ExportOptionsForm(QWidget *parent = nullptr);

    const exporting::ExportOptions &options() const { return m_options; }

    QRadioButton *excelButton() const { return m_excel; }
    QRadioButton *markdownButton() const { return m_markdown; }
    SwitchButton *webLinksSwitch() const { return m_webLinks; }
    SwitchButton *appLinksSwitch() const { return m_appLinks; }

signals:
    void optionsChanged();

private:
    void sync();

    exporting::ExportOptions m_options;
    QRadioButton *m_excel;
    QRadioButton *m_markdown;
    SwitchButton *m_webLinks;
    SwitchButton *m_appLinks;
};

// Asks how to export: "Export Options" over the context's window, starting
// from Excel with both link options off. Gives the options after "Export",
// nothing after "Cancel" or a click outside.
QCoro::Task<std::optional<exporting::ExportOptions>> showExportOptionsDialog(QWidget *context);

} // namespace folvia::ui
