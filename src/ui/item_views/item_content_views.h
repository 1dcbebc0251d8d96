// SPDX-License-Identifier: MIT
#pragma once

#include "item_view_services.h"

#include <storage/item_row.h>

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace folvia::ui {

class InertTextBrowser;
class Spinner;

// One tab's content: a centred spinner while its query runs (started the
// first time it is shown), then what it found, or its empty-state text when
// the query failed or found nothing.
class ItemContentView : public QWidget {
    Q_OBJECT
public:
    ItemContentView(ItemViewServices services, QString itemKey, QString emptyText, QWidget *parent = nullptr);

    enum class Phase { waiting, loading, shown, empty };
    Phase phase() const { return m_phase; }
    // The height the view would like inside the dialog.
    virtual int preferredHeight() const;
    // Starts the query now if it has not run (the dialog does it for the tab it opens on).
    void load();

signals:
    // The query ended and the content is in place.
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;
    // Runs the query and builds the content; false when there is nothing to show.
    virtual QCoro::Task<bool> fill() = 0;
    // Where the content goes.
    void setContent(QWidget *content);
    // Called once the content is shown at its place: long texts go in here,
    // so they are laid out once, at the width they are shown at, and not
    // first at the width of a widget that has no place yet.
    virtual void present() {}

    ItemViewServices m_services;
    QString m_itemKey;

private:
    QCoro::Task<> run();

    QStackedLayout *m_stack;
    Spinner *m_spinner;
    QLabel *m_empty;
    QPointer<QWidget> m_content;
    Phase m_phase = Phase::waiting;
};

// The abstract, as HTML when it carries such mark-up, else as plain text.
class AbstractView : public ItemContentView {
    Q_OBJECT
public:
    AbstractView(ItemViewServices services, QString itemKey, QWidget *parent = nullptr);
    int preferredHeight() const override;
    InertTextBrowser *browser() const { return m_browser; }

protected:
    QCoro::Task<bool> fill() override;

private:
    InertTextBrowser *m_browser = nullptr;
};

// The item's notes, one card each, as note HTML rendered without loading
// anything.
class NotesView : public ItemContentView {
    Q_OBJECT
public:
    NotesView(ItemViewServices services, QString itemKey, QWidget *parent = nullptr);
    int preferredHeight() const override;
    QList<InertTextBrowser *> noteBrowsers() const { return m_notes; }

protected:
    QCoro::Task<bool> fill() override;

    void present() override;

private:
    QScrollArea *m_scroll = nullptr;
    QList<InertTextBrowser *> m_notes;
    QStringList m_pendingHtml;
};

// The highlights grouped by page, each with its comment and tags: one
// document, so hundreds of highlights cost one layout and the text selects
// across entries. Texts and comments are plain text.
class HighlightsView : public ItemContentView {
    Q_OBJECT
public:
    HighlightsView(ItemViewServices services, QString itemKey, QWidget *parent = nullptr);
    int preferredHeight() const override;
    InertTextBrowser *browser() const { return m_browser; }

protected:
    QCoro::Task<bool> fill() override;

    void present() override;

private:
    InertTextBrowser *m_browser = nullptr;
    std::vector<storage::HighlightRow> m_pending;
};

// A PDF file of the item: its name, "Click to open in Zotero", an "indexed"
// badge when it has text; a click opens it in Zotero.
class PdfFileCard : public QFrame {
    Q_OBJECT
public:
    PdfFileCard(QString filename, QString itemKey, bool hasExtractedText, QWidget *parent = nullptr);
    const QString &itemKey() const { return m_itemKey; }
    const QString &filename() const { return m_filename; }
    bool hasExtractedText() const { return m_hasText; }
    bool isHovered() const { return m_hovered; }

signals:
    void clicked(const QString &itemKey);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColours();

    QString m_filename;
    QString m_itemKey;
    bool m_hasText;
    bool m_hovered = false;
    QLabel *m_fileIcon;
};

// The item's PDF files with stored text rows, one card each.
class PdfContentView : public ItemContentView {
    Q_OBJECT
public:
    PdfContentView(ItemViewServices services, QString itemKey, QWidget *parent = nullptr);
    int preferredHeight() const override;
    QList<PdfFileCard *> cards() const { return m_cards; }

protected:
    QCoro::Task<bool> fill() override;

private:
    QWidget *m_list = nullptr;
    QList<PdfFileCard *> m_cards;
};

// Opens the PDF item in the Zotero app (the group form for a group library).
// A key or group id that is no Zotero identifier opens nothing.
QCoro::Task<> openPdfInZotero(ItemViewServices services, QString pdfItemKey);

} // namespace folvia::ui
