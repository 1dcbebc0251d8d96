// SPDX-License-Identifier: MIT
#include "export_options_dialog.h"
#include "dialog_parts.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace folvia::ui {

using exporting::ExportFormat;
using exporting::ExportOptions;

namespace {

constexpr int kDialogWidth = 450;

} // namespace

ExportOptionsForm::ExportOptionsForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("exportOptionsForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new DividerLine);

    column->addWidget(sectionLabel(QStringLiteral("Export Format")));
    auto *formatBox = new OptionBox;
    auto *formats = new QVBoxLayout(formatBox);
    formats->setContentsMargins(12, 8, 12, 8);
    formats->setSpacing(4);
    m_excel = new QRadioButton(QStringLiteral("Excel Spreadsheet"));
    m_excel->setObjectName(QStringLiteral("excelFormat"));
    m_markdown = new QRadioButton(QStringLiteral("Markdown Table"));
    m_markdown->setObjectName(QStringLiteral("markdownFormat"));
    auto *group = new QButtonGroup(this);
    for (QRadioButton *radio : {m_excel, m_markdown}) {
        radio->setFont(controlFont(13));
        radio->setCursor(Qt::PointingHandCursor);
        group->addButton(radio);
        formats->addWidget(radio);
    }
    column->addWidget(formatBox);

    auto switchBox = [&](const QString &title, const QString &description, const QString &name) {
        auto *box = new OptionBox;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(12, 10, 12, 10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(title, 13, 500, QStringLiteral("text")));
        auto *hint = plainLabel(description, 12, 400, QStringLiteral("grayText"));
        hint->setWordWrap(true);
        texts->addWidget(hint);
        row->addLayout(texts, 1);
        auto *toggle = new SwitchButton;
        toggle->setObjectName(name);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        column->addWidget(box);
        return toggle;
    };
    m_webLinks = switchBox(QStringLiteral("Include Web Library Links"),
                           QStringLiteral("Links to items in your online Zotero library"), QStringLiteral("webLinks"));
    m_appLinks = switchBox(QStringLiteral("Include App Links"),
                           QStringLiteral("Links that open items directly in your Zotero desktop app"),
                           QStringLiteral("appLinks"));
    column->addWidget(new DividerLine);

    connect(m_excel, &QAbstractButton::toggled, this, [this](bool on) {
        if (on)
            m_options.format = ExportFormat::excel;
        sync();
    });
    connect(m_markdown, &QAbstractButton::toggled, this, [this](bool on) {
        if (on)
            m_options.format = ExportFormat::markdown;
        sync();
    });
    connect(m_webLinks, &QAbstractButton::toggled, this, [this](bool on) {
        m_options.includeWebLinks = on;
        sync();
    });
    connect(m_appLinks, &QAbstractButton::toggled, this, [this](bool on) {
        m_options.includeAppLinks = on;
        sync();
    });
    sync();
    applyColours();
}

void ExportOptionsForm::sync()
{
    const QSignalBlocker blockExcel(m_excel);
    const QSignalBlocker blockMarkdown(m_markdown);
    m_excel->setChecked(m_options.format == ExportFormat::excel);
    m_markdown->setChecked(m_options.format == ExportFormat::markdown);
    m_webLinks->setChecked(m_options.includeWebLinks);
    m_appLinks->setChecked(m_options.includeAppLinks);
    update();
    emit optionsChanged();
}

void ExportOptionsForm::applyColours()
{
    for (QRadioButton *radio : {m_excel, m_markdown}) {
        QPalette p = radio->palette();
        p.setColor(QPalette::WindowText, paletteColor(u"text"));
        radio->setPalette(p);
    }
}

void ExportOptionsForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColours();
}

QCoro::Task<std::optional<ExportOptions>> showExportOptionsDialog(QWidget *context)
{
    auto *form = new ExportOptionsForm;
    // The form goes with the dialog; the answer is copied out when Export is
    // pressed.
    auto chosen = std::make_shared<ExportOptions>();
    ConfirmDialogOptions options;
    options.confirmLabel = QStringLiteral("Export");
    options.width = kDialogWidth;
    options.onConfirm = [form, chosen] {
        *chosen = form->options();
        return true;
    };
    auto asking = showConfirmDialog(context, QStringLiteral("Export Options"), form, std::move(options));
    const ConfirmResult result = co_await std::move(asking);
    if (!result.confirmed())
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace folvia::ui
