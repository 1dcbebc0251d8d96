// SPDX-License-Identifier: MIT
#include "graphemes.h"

#include "errors.h"

#include <unicode/ubrk.h>
#include <unicode/utypes.h>

#include <memory>

namespace folvia::platform {
namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// Opening an iterator loads and compiles the rules, which costs far more than
// walking a short text, so each thread keeps one and only re-points it.
UBreakIterator &characterIterator()
{
    thread_local BreakIteratorPtr iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        BreakIteratorPtr opened(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status) || !opened)
            throw AppError(QStringLiteral("Cannot open the grapheme break iterator: ") +
                           QString::fromLatin1(u_errorName(status)));
        return opened;
    }();
    return *iterator;
}

UBreakIterator &iteratorOver(QStringView text)
{
    UBreakIterator &iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    static_assert(sizeof(UChar) == sizeof(char16_t));
    ubrk_setText(&iterator, reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        throw AppError(QStringLiteral("Cannot segment text: ") + QString::fromLatin1(u_errorName(status)));
    return iterator;
}

// Below U+0300 no character extends, joins or prepends to a cluster, so every
// unit is a cluster of its own except an LF that follows a CR. Most source
// texts are covered by this and never reach ICU.
constexpr char16_t kFirstClusterForming = 0x0300;

// The count for text made only of units below U+0300, or -1.
qsizetype simpleCount(QStringView text)
{
    qsizetype pairs = 0;
    char16_t previous = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= kFirstClusterForming)
            return -1;
        if (c == u'\n' && previous == u'\r')
            ++pairs;
        previous = c;
    }
    return text.size() - pairs;
}

} // namespace

qsizetype graphemeCount(QStringView text)
{
    if (text.size() <= 1)
        return text.size();
    if (const qsizetype simple = simpleCount(text); simple >= 0)
        return simple;
    UBreakIterator &iterator = iteratorOver(text);
    qsizetype count = 0;
    for (int32_t at = ubrk_next(&iterator); at != UBRK_DONE; at = ubrk_next(&iterator))
        ++count;
    return count;
}

std::vector<qsizetype> graphemeBoundaries(QStringView text)
{
    std::vector<qsizetype> boundaries;
    boundaries.push_back(0);
    if (text.isEmpty())
        return boundaries;
    UBreakIterator &iterator = iteratorOver(text);
    for (int32_t at = ubrk_next(&iterator); at != UBRK_DONE; at = ubrk_next(&iterator))
        boundaries.push_back(at);
    return boundaries;
}

} // namespace folvia::platform
