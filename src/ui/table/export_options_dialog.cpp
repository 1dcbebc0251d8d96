// SPDX-License-Identifier: MIT
#include "export_options_dialog.h"
#include "dialog_parts.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>
#include <ui/theme/theme_look.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace folvia::ui {

using exporting::ExportFormat;
using exporting::ExportOptions;

namespace {

// Asks how a table is to be exported and gives back the chosen options. The form keeps one options
// value as the truth: a toggled control writes into it, then sync pushes the whole value back to
// the controls, repaints and announces the change. The coroutine puts the form into a confirm
// dialog and waits for the answer. The confirm callback carries the options out of the form
// through a shared value.
constexpr int kDialogWidth = 450;
constexpr QRgb kAccentFallback = 0xFF007AFF;
constexpr QRgb kGreyFallback = 0xFF9E9E9E;

// A radio row drawn from the palette: the style's own mark takes its ring
// from the window colour, which all but vanishes on the dark panel. The
// style still places the mark and the label, so clicks land as before.
class FormatRadio final : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect mark = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
        const QRect label = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = paletteColor(u"primary", QColor::fromRgba(kAccentFallback));
        QColor ring = isChecked() ? accent : paletteColor(u"grayText", QColor::fromRgba(kGreyFallback));
        if (underMouse() && !isChecked())
            ring = accent;
        const qreal side = std::min(mark.width(), mark.height());
        // The circle sits at the mark's left edge, centred vertically. QRect::center works in
        // whole pixels, hence the 0.5: for a mark 17 high from 0, the centre is 8 and 8 - 8.5 +
        // 0.5 gives a top of 0.
        const QRectF circle = QRectF(QPointF(0, 0), QSizeF(side, side))
                                  .translated(QPointF(mark.left(), mark.center().y() - side / 2.0 + 0.5));
        painter.setPen(QPen(ring, 1.6));
        painter.setBrush(Qt::NoBrush);
        // The 1.6 pen reaches 0.8 to each side of its path, so an inset of 1 keeps the ring inside
        // the circle.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            // With 28 percent off each side the dot is 44 percent of the mark: for a side of 16,
            // the inset is 4.48 and the dot 7.04 wide.
            const qreal inset = side * 0.28;
            painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
        }
        // This handler replaces the style's painting, focus mark included, so keyboard focus would
        // not show without this outer ring.
        if (hasFocus() && focusPolicy() != Qt::NoFocus) {
            painter.setPen(QPen(withOpacity(accent, 0.5), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle.adjusted(-1.5, -1.5, 1.5, 1.5));
        }
        painter.setPen(paletteColor(u"text"));
        painter.setFont(font());
        painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

} // namespace

ExportOptionsForm::ExportOptionsForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("exportOptionsForm"));
    // The radio rows read the palette when they paint.
    followTheme(this, [this] { update(); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new DividerLine);

    column->addWidget(sectionLabel(QStringLiteral("Export Format")));
    auto *formatBox = new OptionBox;
    auto *formats = new QVBoxLayout(formatBox);
    formats->setContentsMargins(12, 8, 12, 8);
    formats->setSpacing(4);
    m_excel = new FormatRadio(QStringLiteral("Excel Spreadsheet"));
    m_excel->setObjectName(QStringLiteral("excelFormat"));
    m_markdown = new FormatRadio(QStringLiteral("Markdown Table"));
    m_markdown->setObjectName(QStringLiteral("markdownFormat"));
    // The group is exclusive by default: checking one row unchecks the other, so one pick fires
    // toggled on both buttons.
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
        // The stretch gives the texts the spare width and keeps the switch at the right edge,
        // whatever the length of the hint.
        row->addLayout(texts, 1);
        auto *toggle = new SwitchButton;
        toggle->setObjectName(name);
        // The visible title is a separate label, so a screen reader would find the switch without
        // a name.
        toggle->setAccessibleName(title);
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

    // The row being switched off fires too, with on false. It must leave the format alone, since
    // the row switched on is the one that sets it. One pick can therefore emit optionsChanged more
    // than once.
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
    // Neither radio row is checked until this first call applies the default options. Its
    // optionsChanged reaches nobody, as no listener can be connected during construction.
    sync();
}

void ExportOptionsForm::sync()
{
    // Without the blockers, the setChecked calls below would fire the toggled handlers and enter
    // sync again. They silence the two radio rows only, so the form's own optionsChanged still
    // goes out.
    const QSignalBlocker blockExcel(m_excel);
    const QSignalBlocker blockMarkdown(m_markdown);
    // An exclusive group refuses to uncheck its checked button. When changing from Excel to
    // Markdown, this call may do nothing, and the next one clears Excel by checking Markdown.
    m_excel->setChecked(m_options.format == ExportFormat::excel);
    m_markdown->setChecked(m_options.format == ExportFormat::markdown);
    // The switches need no blocker: setChecked emits nothing when the state is unchanged, and
    // their handlers store the new state before calling sync.
    m_webLinks->setChecked(m_options.includeWebLinks);
    m_appLinks->setChecked(m_options.includeAppLinks);
    update();
    emit optionsChanged();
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
    // The callback holds the form as a plain pointer, so it may run only while the dialog still
    // has it. The shared value stays alive for the coroutine after that.
    options.onConfirm = [form, chosen] {
        *chosen = form->options();
        return true;
    };
    auto asking = showConfirmDialog(context, QStringLiteral("Export Options"), form, std::move(options));
    const ConfirmResult result = co_await std::move(asking);
    // An empty result lets callers tell a cancelled dialog from one confirmed with the default
    // options.
    if (!result.confirmed())
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace folvia::ui
