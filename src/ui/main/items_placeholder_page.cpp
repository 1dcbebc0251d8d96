// SPDX-License-Identifier: MIT
#include <ui/main/items_placeholder_page.h>

#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <zotero/zotero_library_state.h>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace folvia::ui {

// Shows the selected collection's name above its item count, in two plain-text labels that follow
// the library's changed signal. The constructor builds both labels before it connects and calls
// refresh(), which writes to them. refresh() turns the selected key into a name through
// selectionName(); painting only brings the labels' colour in line with the theme.
ItemsPlaceholderPage::ItemsPlaceholderPage(zotero::ZoteroLibraryState &library, QWidget *parent)
    : QWidget(parent), m_library(&library)
{
    setObjectName(QStringLiteral("itemsPlaceholderPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(appFont(20, 600));
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(appFont(13, 400));
    column->addWidget(m_title);
    column->addWidget(m_count);
    column->addStretch(1);
    connect(&library, &zotero::ZoteroLibraryState::changed, this, &ItemsPlaceholderPage::refresh);
    refresh();
}

QString ItemsPlaceholderPage::titleText() const
{
    return m_title->text();
}

QString ItemsPlaceholderPage::countText() const
{
    return m_count->text();
}

QString ItemsPlaceholderPage::selectionName() const
{
    const auto &key = m_library->selectedKey();
    if (!key)
        return {};
    // Personal collections come first, then each group's id and its collections. The first match
    // wins.
    for (const auto &entry : m_library->collections()) {
        if (entry.key == *key)
            return entry.name;
    }
    for (const auto &group : m_library->groups()) {
        if (group.id == *key)
            return group.name;
        for (const auto &entry : group.collections) {
            if (entry.key == *key)
                return entry.name;
        }
    }
    // A key found nowhere is shown as it stands.
    return *key;
}

void ItemsPlaceholderPage::refresh()
{
    const QString name = selectionName();
    m_title->setText(name);
    const auto &items = m_library->items();
    const int count = items ? items->size() : 0;
    // No name blanks the count as well. Otherwise 0, or a list that is not there, reads "0 items",
    // 1 reads "1 item" and 2 reads "2 items".
    m_count->setText(name.isEmpty() ? QString()
                                    : (count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count)));
}

void ItemsPlaceholderPage::paintEvent(QPaintEvent *)
{
    QPalette p = palette();
    const QColor text = themeColor(u"text");
    // Setting a palette can ask for another repaint, so it is done only when the colour differs,
    // not in every paint.
    if (m_title->palette().color(QPalette::WindowText) != text) {
        p.setColor(QPalette::WindowText, text);
        m_title->setPalette(p);
        m_count->setPalette(p);
    }
}

} // namespace folvia::ui
