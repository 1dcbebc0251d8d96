// SPDX-License-Identifier: MIT
#include "item_view_dialog.h"

#include "item_content_views.h"

#include <ui/controls/control_style.h>
#include <ui/theme/theme_look.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/inert_text_document.h>
#include <ui/overlay/overlay_host.h>
#include <ui/theme/control_face.h>
#include <ui/theme/fonts.h>

#include <zotero/repair_utf8.h>

#include <storage/index_database.h>

#include <platform/debug_log.h>
#include <platform/text.h>

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace folvia::ui {

using zotero::AnnotationType;

// Shows one item's stored content in a dialog with a tab for each kind the index has.
// showItemViewDialog asks the index what exists, builds a view for each kind found and passes them
// to ItemViewDialog, which stacks them under a header and starts a view's query when its tab is
// selected. With several tabs, a segment bar reports a click through chosen, and the dialog
// answers by switching the stack. The panel's height follows the current view, so it is placed
// again on a tab change and when a view has loaded.
QString itemViewTabLabel(AnnotationType kind)
{
    switch (kind) {
    case AnnotationType::abstract:
        return QStringLiteral("Abstract");
    case AnnotationType::note:
        return QStringLiteral("Notes");
    case AnnotationType::annotation:
        return QStringLiteral("Highlights");
    case AnnotationType::pdfContent:
        return QStringLiteral("PDF Content");
    }
    return QString();
}

// Gives the glyph name that Segment puts in its control face. The return after the switch covers a
// value outside the listed kinds.
QString itemViewTabGlyph(AnnotationType kind)
{
    switch (kind) {
    case AnnotationType::abstract:
        return QStringLiteral("subject");
    case AnnotationType::note:
        return QStringLiteral("sticky_note_2");
    case AnnotationType::annotation:
        return QStringLiteral("border_color");
    case AnnotationType::pdfContent:
        return QStringLiteral("picture_as_pdf");
    }
    return QString();
}

namespace {

// The bar adds 4 pixels above and below this, which makes it 42 high; segmentRect uses the same 4
// as its top.
constexpr int kSegmentHeight = 34;
constexpr int kHeaderHeight = 64;

// A segment: the tab's glyph and label, white while selected, on the
// control's sliding thumb. A stock push button the program's style draws.
class Segment final : public QPushButton, public StyledControl {
public:
    Segment(AnnotationType kind, QWidget *parent) : QPushButton(itemViewTabLabel(kind), parent), m_kind(kind)
    {
        setCheckable(true);
        setAutoDefault(true);
        setCursor(Qt::PointingHandCursor);
        setFont(controlFont(13, 500));
    }
    // The thumb's rectangle is in the bar's coordinates, so it is shifted by the segment's
    // position into the segment's own. With the segment at x 100 and the thumb at x 60, the thumb
    // starts at -40 here.
    ControlFace controlFace() const override
    {
        ControlFace face;
        face.look = ControlLook::segment;
        face.glyph = itemViewTabGlyph(m_kind);
        face.glyphSize = 16;
        face.radius = 8;
        face.ink = ThemedColor::fromKey(QStringLiteral("text"), QColor::fromRgba(kThemeColorFallback));
        // White where the sliding thumb lies under the label.
        if (auto *segments = qobject_cast<const ItemViewSegments *>(parentWidget()))
            face.thumb = QRectF(segments->thumbRect()).translated(-pos());
        return face;
    }

protected:
    // The dialog chooses the shown tab; a click asks for it.
    void nextCheckState() override {}

private:
    AnnotationType m_kind;
};

// Plain text format keeps mark-up in a stored title from being rendered. The key is copied into
// the colour function because a view could outlive the string it points to. The label starts
// without a parent and gets one from the layout it is added to.
QLabel *plainLabel(const QString &text, int size, int weight, QStringView colourKey)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(size, weight));
    setTextColor(label, [key = colourKey.toString()] { return paletteColor(key, paletteColor(u"text")); });
    return label;
}

} // namespace

// --- ItemViewSegments -------------------------------------------------------

ItemViewSegments::ItemViewSegments(const QList<AnnotationType> &kinds, QWidget *parent)
    : QWidget(parent), m_animation(new QPropertyAnimation(this, "thumb", this))
{
    setObjectName(QStringLiteral("itemViewSegments"));
    setFixedHeight(kSegmentHeight + 8);
    for (int i = 0; i < kinds.size(); ++i) {
        auto *segment = new Segment(kinds[i], this);
        segment->setObjectName(QStringLiteral("segment_") + itemViewTabLabel(kinds[i]));
        // The bar switches before it emits, so when the dialog's setCurrentTab runs, the index is
        // already current and the slide is not started a second time.
        connect(segment, &QAbstractButton::clicked, this, [this, i] {
            setCurrent(i, true);
            emit chosen(i);
        });
        m_segments.append(segment);
    }
    QEasingCurve ease(QEasingCurve::BezierSpline);
    ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    m_animation->setEasingCurve(ease);
    // A duration of 0 makes setCurrent place the thumb at once instead of sliding it.
    m_animation->setDuration(animationsFrozen() ? 0 : 300);
    if (!m_segments.isEmpty())
        m_segments.front()->setChecked(true);
}

// An index out of range gives null, so callers must test the result.
QAbstractButton *ItemViewSegments::segment(int index) const
{
    return index >= 0 && index < m_segments.size() ? m_segments[index] : nullptr;
}

// Both edges are computed from the whole inner width, so rounding leaves no gap between neighbours
// and the last segment ends at the margin. A width of 108 with three segments has an inner width
// of 100 and gives left edges 4, 37 and 70, with widths 33, 33 and 34. The count is at least 1 to
// avoid a division by zero.
QRect ItemViewSegments::segmentRect(int index) const
{
    const int count = std::max<int>(1, static_cast<int>(m_segments.size()));
    const int inner = width() - 8;
    const int left = 4 + inner * index / count;
    const int right = 4 + inner * (index + 1) / count;
    return QRect(left, 4, right - left, kSegmentHeight);
}

// The segments are repainted along with the bar because their faces depend on where the thumb
// lies.
void ItemViewSegments::setThumb(QRect rect)
{
    m_thumb = rect;
    update();
    for (QAbstractButton *segment : m_segments)
        segment->update();
}

// Ignores an index out of range. It does not emit chosen, so the dialog can call it without being
// called back.
void ItemViewSegments::setCurrent(int index, bool animate)
{
    if (index < 0 || index >= m_segments.size())
        return;
    m_current = index;
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(i == index);
    // A slide still running would go on moving the thumb towards the old segment. The new slide
    // starts from wherever the thumb stood.
    m_animation->stop();
    // Before the first layout the thumb is a null rectangle and there is no place to slide from.
    if (animate && m_animation->duration() > 0 && !m_thumb.isNull()) {
        m_animation->setStartValue(m_thumb);
        m_animation->setEndValue(segmentRect(index));
        m_animation->start();
    } else {
        setThumb(segmentRect(index));
    }
}

void ItemViewSegments::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setGeometry(segmentRect(i));
    // A running slide ends at a rectangle worked out for the old width, so it is dropped and the
    // thumb goes straight to its new place.
    m_animation->stop();
    setThumb(segmentRect(m_current));
}

// A parent paints before its children, so the track and the thumb end up beneath the segments'
// labels.
void ItemViewSegments::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(paletteColor(u"text"), 0.06));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.setBrush(paletteColor(u"settingsDialogSelectedTab", QColor(0xFF007AFF)));
    painter.drawRoundedRect(QRectF(m_thumb), 8, 8);
}

// --- ItemViewDialog ---------------------------------------------------------

ItemViewDialog::ItemViewDialog(Header header, QList<ItemViewTab> tabs, int selected, QWidget *parent)
    : OverlayDialog(parent), m_tabs(std::move(tabs)), m_panel(new GlassPanel(this))
{
    setObjectName(QStringLiteral("itemViewDialog"));
    setBarrierOpacity(50.0 / 255.0);
    setPanel(m_panel, m_panel->borderRadius());
    setPanelWidth(kWidth);
    m_panel->setShowBorder(true);

    auto *body = new QWidget;
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_headerBand = new QWidget;
    m_headerBand->setObjectName(QStringLiteral("itemViewHeader"));
    m_headerBand->setFixedHeight(kHeaderHeight);
    // Without this the band would not paint the Window colour that colourFrame puts in its
    // palette.
    m_headerBand->setAutoFillBackground(true);
    // The colours are copied into the panel and the palette, so they do not follow the theme by
    // themselves. It runs once here and is handed to followTheme for later changes.
    auto colourFrame = [this] {
        m_panel->setBorderColor(paletteColor(u"highlightsDialogBorder", paletteColor(u"floatingWindowBorder")));
        QPalette band = m_headerBand->palette();
        band.setColor(QPalette::Window,
                      paletteColor(u"highlightsDialogHeaderBackground", withOpacity(paletteColor(u"text"), 0.04)));
        m_headerBand->setPalette(band);
    };
    colourFrame();
    followTheme(this, colourFrame);
    auto *headerRow = new QHBoxLayout(m_headerBand);
    headerRow->setContentsMargins(20, 10, 14, 10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // This also decides the controls: a single tab gets a close button, several get the segment
    // bar.
    const bool single = m_tabs.size() == 1;
    // One tab: the repaired title and the non-empty parts joined by a space;
    // several: the title as stored and always "author, year".
    const QString titleText = single ? zotero::repairUtf8Text(header.title) : header.title;
    m_title = plainLabel(QString(), 16, 600, u"highlightsDialogTitleText");
    m_title->setObjectName(QStringLiteral("itemViewTitle"));
    // The label has no laid-out width yet, so the title is cut to a fixed one derived from the
    // panel's. The uncut title is kept in the fullText property.
    m_title->setText(platform::isolated(elidedLine(QFontMetrics(m_title->font()), titleText, kWidth - 100)));
    m_title->setProperty("fullText", titleText);
    texts->addWidget(m_title);
    // For author "A" and year "2020" a single tab shows "A 2020" and several show "A, 2020". If
    // both are empty, the single form is empty and gets no label, while the other still holds the
    // comma.
    QString subtitle;
    if (single) {
        QStringList parts;
        for (const QString &part : {header.author, header.year})
            if (!part.isEmpty())
                parts.append(part);
        subtitle = parts.join(QLatin1Char(' '));
    } else {
        subtitle = header.author + QStringLiteral(", ") + header.year;
    }
    if (!subtitle.isEmpty()) {
        m_subtitle = plainLabel(QString(), 13, 400, u"highlightsDialogSecondaryText");
        m_subtitle->setText(elidedLine(QFontMetrics(m_subtitle->font()), subtitle, kWidth - 100));
        m_subtitle->setObjectName(QStringLiteral("itemViewSubtitle"));
        texts->addWidget(m_subtitle);
    }
    headerRow->addLayout(texts, 1);
    if (single) {
        m_close = new IconButton(QStringLiteral("close"), 20);
        m_close->setObjectName(QStringLiteral("itemViewClose"));
        m_close->setColorKey(QStringLiteral("highlightsDialogCloseIcon"), paletteColor(u"text"));
        m_close->setCursor(Qt::PointingHandCursor);
        connect(m_close, &QAbstractButton::clicked, this, &OverlayDialog::reject);
        headerRow->addWidget(m_close, 0, Qt::AlignVCenter);
    }
    column->addWidget(m_headerBand);

    if (!single) {
        QList<AnnotationType> kinds;
        for (const ItemViewTab &tab : m_tabs)
            kinds.append(tab.kind);
        auto *segmentsBox = new QWidget;
        auto *segmentsRow = new QHBoxLayout(segmentsBox);
        segmentsRow->setContentsMargins(20, 10, 20, 4);
        m_segments = new ItemViewSegments(kinds);
        segmentsRow->addWidget(m_segments);
        column->addWidget(segmentsBox);
        connect(m_segments, &ItemViewSegments::chosen, this, [this](int index) { setCurrentTab(index); });
    }

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("itemViewContent"));
    // A view's preferred height can change once its content is in place, so loaded makes the panel
    // take its size again.
    for (const ItemViewTab &tab : m_tabs) {
        m_stack->addWidget(tab.view);
        connect(tab.view, &ItemContentView::loaded, this, [this] { placePanel(); });
    }
    column->addWidget(m_stack, 1);
    m_panel->setChild(body);
    // This comes last because setCurrentTab needs the stack, the segment bar and the panel in
    // place. It also starts the first tab's query without waiting for the view to be shown.
    setCurrentTab(std::clamp<int>(selected, 0, static_cast<int>(m_tabs.size()) - 1));
}

int ItemViewDialog::currentTab() const
{
    return m_stack->currentIndex();
}

// Clicks on the bar and the constructor both come through here; an index out of range changes
// nothing.
void ItemViewDialog::setCurrentTab(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    m_stack->setCurrentIndex(index);
    m_tabs[index].view->load();
    // After a click the bar is already at this index and is left alone. A change made before the
    // dialog is visible moves the thumb without a slide.
    if (m_segments && m_segments->current() != index)
        m_segments->setCurrent(index, isVisible());
    placePanel();
}

int ItemViewDialog::panelHeight(int, int room) const
{
    // Without tabs there is no current view to ask for a height.
    if (m_tabs.isEmpty())
        return kHeaderHeight;
    // With the segment bar this is 64 + 42 + 14 = 120, the 14 being the margins of the bar's row.
    // If the view wants 600 after clamping and the room is 500, the content gets 380 and the panel
    // 500, provided the minimum is no more than 380. The content does not go below
    // kMinContentHeight.
    int chrome = kHeaderHeight;
    if (m_segments)
        chrome += m_segments->height() + 14;
    // The tab's own view scrolls: in a short window it gets what is left
    // below the header instead of pushing the panel past the window's edge.
    const int wanted = std::clamp(m_tabs[currentTab()].view->preferredHeight(), kMinContentHeight, kMaxContentHeight);
    return chrome + std::min(wanted, std::max(kMinContentHeight, room - chrome));
}

// --- showItemViewDialog -----------------------------------------------------

QCoro::Task<> showItemViewDialog(QWidget *context, ItemViewServices services, QString itemKey, AnnotationType kind)
{
    // The context widget may be destroyed while the queries are awaited; the guarded pointer then
    // turns null. The services and the key are taken by value so that they live in the coroutine
    // across each suspension.
    QPointer<QWidget> anchor(context);
    storage::ItemMetadata metadata;
    bool notes = false;
    bool highlights = false;
    bool pdf = false;
    bool abstract = false;
    // The queries run one after another, and a failure in any of them is logged and ends the call
    // without a dialog, even if earlier ones found content.
    try {
        auto readingMetadata = services.index.getItemMetadata(itemKey);
        metadata = co_await std::move(readingMetadata);
        auto askingNotes = services.index.hasNotes(itemKey);
        notes = co_await std::move(askingNotes);
        auto askingHighlights = services.index.hasHighlights(itemKey);
        highlights = co_await std::move(askingHighlights);
        auto askingPdf = services.index.hasPdf(itemKey);
        pdf = co_await std::move(askingPdf);
        auto askingAbstract = services.index.hasAbstract(itemKey);
        abstract = co_await std::move(askingAbstract);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error opening item view: "), std::current_exception());
        co_return;
    }
    if (!anchor)
        co_return;
    // The views are built after the last await and the anchor check, so an early return up to
    // there leaves none behind. They have no parent until the dialog adds them to its stack. The
    // order of these tests is the order of the tabs.
    QList<ItemViewTab> tabs;
    if (abstract)
        tabs.append({AnnotationType::abstract, new AbstractView(services, itemKey)});
    if (notes)
        tabs.append({AnnotationType::note, new NotesView(services, itemKey)});
    if (highlights)
        tabs.append({AnnotationType::annotation, new HighlightsView(services, itemKey)});
    if (pdf)
        tabs.append({AnnotationType::pdfContent, new PdfContentView(services, itemKey)});
    if (tabs.isEmpty())
        co_return;
    // If the requested kind has no tab, the first one opens: asking for notes on an item with just
    // an abstract and a PDF shows the abstract.
    int selected = 0;
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs[i].kind == kind)
            selected = i;
    // Missing fields become empty strings, which the dialog's header leaves out of a single tab's
    // subtitle.
    ItemViewDialog::Header header{metadata.title.value_or(QString()), metadata.author.value_or(QString()),
                                  metadata.year.value_or(QString())};
    auto *dialog = new ItemViewDialog(std::move(header), std::move(tabs), selected);
    dialog->open(anchor);
}

} // namespace folvia::ui
