// SPDX-License-Identifier: MIT
#pragma once

#include "inert_text_document.h"

#include <QTextBrowser>

#include <memory>

class QLabel;

namespace folvia::ui {

class ThemedButton;

// A read-only view of text from outside. It shows an InertTextDocument (so
// it loads nothing and draws images as placeholders), follows no link, and
// lays out a bounded part at once: a longer document shows its first part
// with a line under it that says how much is shown and a "Show more" button
// that appends the next part. Copies leave out the break opportunities put
// into long runs.
class BoundedTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    // The characters of one part.
    static constexpr int kPartCharacters = 100'000;

    explicit BoundedTextBrowser(QWidget *parent = nullptr);
    ~BoundedTextBrowser() override;

    // Shows a prepared outside document (outsideHtml and its kin), at most
    // partCharacters of it at first and then at each showMore().
    void showOutsideDocument(std::unique_ptr<InertTextDocument> document, int partCharacters = kPartCharacters);
    bool hasMore() const { return m_rest != nullptr; }
    // Appends the next part; nothing when all is shown.
    void showMore();
    // Characters shown and in all, counted in the prepared document.
    int shownCharacters() const { return m_shownUpTo; }
    int totalCharacters() const { return m_total; }
    ThemedButton *showMoreButton() const { return m_moreButton; }
    QWidget *moreBar() const { return m_moreBar; }

    // Resources the shown document asked for (each got an empty value).
    int resourceRequests() const;
    // Answers every request with an empty value, as the document does.
    QVariant loadResource(int type, const QUrl &name) override;

signals:
    // A new document or another part is in place.
    void contentShown();

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent *event) override;
    // The height of the line with the "Show more" button while it is shown.
    int moreBarHeight() const;

private:
    void updateMoreBar();
    void placeMoreBar();

    std::unique_ptr<InertTextDocument> m_rest; // the whole document, while parts are left
    int m_partCharacters = kPartCharacters;
    int m_shownUpTo = 0;
    int m_total = 0;
    // The break opportunities put into the shown part and into the whole.
    qsizetype m_shownBreaks = 0;
    qsizetype m_allBreaks = 0;
    QWidget *m_moreBar;
    QLabel *m_moreLabel;
    ThemedButton *m_moreButton;
};

// Where a part that starts at from ends, at most budget characters on: never
// inside a table or frame (one bigger than a part is a part of its own),
// preferably at the end of a paragraph, else after a space, else between
// graphemes.
int partEnd(const QTextDocument &document, int from, int budget);

} // namespace folvia::ui
