// SPDX-License-Identifier: MIT
#include <ai/text_service.h>

#include <platform/graphemes.h>

#include <support/test_support.h>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace folvia;
using namespace folvia::ai;

namespace {

// Exercises TextService from cleaning and hashing single strings to splitting whole texts. The
// chunking tests go through this helper, which runs the asynchronous splitIntoChunks to its end
// and returns the chunks, with defaults for whatever a test does not care about. Expected chunks
// are worked out as slices of generated text, so limits, overlap and order can be checked exactly.
std::vector<TextChunk> chunksOf(const QStringList &texts,
                                nlohmann::ordered_json extra = nlohmann::ordered_json::object(),
                                std::optional<QString> parentKey = std::nullopt,
                                const QString &contentType = QStringLiteral("pdf_content"))
{
    TextService service;
    return test::run(service.splitIntoChunks(contentType, texts, std::move(extra), std::move(parentKey)));
}

QStringList textsOf(const std::vector<TextChunk> &chunks)
{
    QStringList texts;
    for (const TextChunk &chunk : chunks)
        texts.push_back(chunk.text);
    return texts;
}

// Letters without any separator, so only the empty separator can cut.
QString run(qsizetype length)
{
    QString text;
    text.reserve(length);
    // The alphabet repeats every 26 letters, so a shifted slice usually shows: position 1900 holds
    // 'c' because 1900 % 26 is 2, while position 0 holds 'a'.
    for (qsizetype i = 0; i < length; ++i)
        text.append(QChar(static_cast<char16_t>(u'a' + i % 26)));
    return text;
}

TEST(TextService, CleansMarkupEntitiesAndWhiteSpace)
{
    struct Case {
        QString input;
        QString expected;
    };
    // In "<<b>>" the tag match runs from the first '<' to the first '>', which leaves one '>'.
    // Without a closing '>' nothing counts as a tag. U+200B is not white space and stays, while
    // the no-break, em and ideographic spaces collapse into one plain space.
    const std::vector<Case> cases{
        {QStringLiteral("<p>Research &amp; development</p>\n\n   results"),
         QStringLiteral("Research & development results")},
        {QString(), QString()},
        {QStringLiteral("<br/><p></p>"), QString()},
        // Entities are decoded one after the other, after the tags are gone.
        {QStringLiteral("&amp;lt;b&amp;gt;"), QStringLiteral("<b>")},
        {QStringLiteral("&nbsp;&quot;x&quot; &#39;y&#39;&nbsp;"), QStringLiteral("\"x\" 'y'")},
        {QStringLiteral("<<b>>"), QStringLiteral(">")},
        {QStringLiteral("an unclosed <tag"), QStringLiteral("an unclosed <tag")},
        {QString::fromUtf16(u"a\u00A0\u2003\u3000b\u200Bc"), QString::fromUtf16(u"a b\u200Bc")},
        // Controls go after the trim: a removed one leaves its spaces behind.
        {QStringLiteral("a \x01 b"), QStringLiteral("a  b")},
        {QStringLiteral("a \x01"), QStringLiteral("a ")},
        // U+0085 is trimmed but not collapsed, and removed as a control.
        {QString::fromUtf16(u"\u0085a\u0085b\u0085"), QStringLiteral("ab")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextService::cleanText(c.input), c.expected) << c.input.toStdString();
}

TEST(TextService, ChunkHashIsTheFixedThirtyBitHashOfUtf16Units)
{
    struct Case {
        QString text;
        quint32 hash;
    };
    // The empty text hashes to 1, not 0. The last case lies outside the basic plane and is two
    // UTF-16 units, a surrogate pair, so both halves enter the hash.
    const std::vector<Case> cases{
        {QString(), 1},
        {QStringLiteral("a"), 170824770},
        {QStringLiteral("abc"), 756227931},
        {QStringLiteral("hello world"), 1045060183},
        {QString::fromUtf16(u"\u00E9"), 1028356693},
        {QString::fromUtf16(u"\u20AC"), 442215337},
        {QString::fromUtf16(u"\U0001F600"), 472421242},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextService::chunkHashOf(c.text), c.hash) << c.text.toStdString();
}

TEST(TextService, TextsThatCleanToNothingGiveNoChunk)
{
    EXPECT_TRUE(chunksOf({}).empty());
    // Three ways to end up empty: nothing to begin with, only tags around a space, and an entity
    // that decodes to white space.
    EXPECT_TRUE(chunksOf({QString(), QStringLiteral("<p> </p>"), QStringLiteral("&nbsp;")}).empty());
}

TEST(TextService, MetadataKeysInOrderWithExtrasLast)
{
    const auto chunks = chunksOf({QStringLiteral("<b>A short highlight</b>")}, {{"source", "annotation"}},
                                 QStringLiteral("ABCD2345"), QStringLiteral("highlights"));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].text, QStringLiteral("A short highlight"));
    // Comparing dumps also checks the key order, which a comparison by key would not show. The
    // hash is stored as a quoted string but the length as a number, 17 for the cleaned text
    // without its tags.
    const auto expected =
        nlohmann::ordered_json::parse(R"({"content_type":"highlights","parent_key":"ABCD2345","chunk_hash":")" +
                                      std::to_string(TextService::chunkHashOf(QStringLiteral("A short highlight"))) +
                                      R"(","chunk_length":17,"source":"annotation"})");
    EXPECT_EQ(chunks[0].metadata.dump(), expected.dump());

    // An extra key equal to a fixed one replaces its value in place; no
    // parent key, no parent_key.
    const auto replaced = chunksOf({QStringLiteral("note")}, {{"content_type", "x"}, {"source", "y"}});
    ASSERT_EQ(replaced.size(), 1u);
    // content_type keeps its first place although its value now comes from the extras; only the
    // new key, source, is appended.
    EXPECT_EQ(replaced[0].metadata.dump(), R"({"content_type":"x","chunk_hash":")" +
                                               std::to_string(TextService::chunkHashOf(QStringLiteral("note"))) +
                                               R"(","chunk_length":4,"source":"y"})");
}

TEST(TextService, ShortTextsAreOneChunkAndTextsKeepTheirOrder)
{
    const QString almost = run(1999);
    const auto chunks = chunksOf({almost, QStringLiteral("second")});
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text, almost);
    EXPECT_EQ(chunks[0].metadata["chunk_length"], 1999);
    // nlohmann::json treats 1999 and 1999.0 as equal, so the comparison above would accept a
    // floating-point length.
    EXPECT_TRUE(chunks[0].metadata["chunk_length"].is_number_integer());
    EXPECT_EQ(chunks[1].text, QStringLiteral("second"));
}

TEST(TextService, RunsWithoutSeparatorsAreCutIntoOverlappingChunks)
{
    struct Case {
        qsizetype length;
        std::vector<std::pair<qsizetype, qsizetype>> spans; // start, end in the text
    };
    // Each further chunk starts 100 units before the end of the one before: 2000 - 100 = 1900,
    // then 3900 - 100 = 3800. One unit over the limit therefore gives a second chunk of 101 units,
    // not of one.
    const std::vector<Case> cases{
        {2000, {{0, 2000}}},
        {2001, {{0, 2000}, {1900, 2001}}},
        {5000, {{0, 2000}, {1900, 3900}, {3800, 5000}}},
    };
    for (const Case &c : cases) {
        const QString text = run(c.length);
        QStringList expected;
        for (const auto &[start, end] : c.spans)
            expected.push_back(text.mid(start, end - start));
        EXPECT_EQ(textsOf(chunksOf({text})), expected) << c.length;
    }
}

TEST(TextService, SentenceChunksStartWithThePreviousChunksLastSentence)
{
    // Sentences whose pieces (". " + sentence) are 90 to 100 units long.
    QString text;
    for (int i = 0; text.size() < 5000; ++i) {
        const int length = 88 + (i * 7) % 11;
        // The number makes each sentence unique, so a chunk can be found at one place in the text
        // only.
        QString sentence = QStringLiteral("Sentence %1 ").arg(i);
        while (sentence.size() < length)
            sentence.append(QChar(static_cast<char16_t>(u'a' + sentence.size() % 26)));
        if (!text.isEmpty())
            text.append(QStringLiteral(". "));
        text.append(sentence);
    }
    const auto chunks = chunksOf({text});
    // At least 5000 units in chunks of at most 2000 need three or more.
    ASSERT_GE(chunks.size(), 3u);
    qsizetype searchFrom = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const QString &chunk = chunks[i].text;
        EXPECT_LE(chunk.size(), 2000);
        const qsizetype at = text.indexOf(chunk, searchFrom);
        EXPECT_GE(at, 0) << "chunk " << i << " is not a slice of the text";
        // The next chunk overlaps this one, so the search resumes one unit after its start, not
        // after its end. That still demands that chunks begin in increasing order.
        searchFrom = at + 1;
        if (i > 0) {
            const QString &previous = chunks[i - 1].text;
            // The separator stays at the head of the piece that follows it, so the last piece runs
            // from the last ". " to the end. Pieces of 90 to 100 units fit the 100-unit overlap
            // once, never twice.
            const QString lastPiece = previous.mid(previous.lastIndexOf(QStringLiteral(". ")));
            EXPECT_TRUE(chunk.startsWith(lastPiece)) << "chunk " << i;
            EXPECT_TRUE(chunk.startsWith(QStringLiteral(". "))) << "chunk " << i;
        }
    }
    // Together with the slice checks, this makes sure the tail of the text is not dropped.
    EXPECT_TRUE(text.endsWith(chunks.back().text));
}

TEST(TextService, SplitterCountsGraphemeClustersNotUnits)
{
    // 3 clusters in 6 units per word, joined by spaces: 2800 units but about
    // 1600 clusters, so the splitter gives the whole text back as one chunk.
    const QString word = QString::fromUtf16(u"e\u0301e\u0301e\u0301");
    QStringList words;
    for (int i = 0; i < 400; ++i)
        words.push_back(word);
    const QString text = words.join(QLatin1Char(' '));
    // Guards the premise: 400 * 6 + 399 spaces = 2799 units, above 2000, against 400 * 3 + 399 =
    // 1599 clusters.
    ASSERT_GE(text.size(), 2000);
    EXPECT_EQ(textsOf(chunksOf({text})), QStringList{text});

    // Twice as many words: cut at spaces into chunks of at most 2000 clusters.
    const QString longer = text + QLatin1Char(' ') + text;
    const auto chunks = chunksOf({longer});
    // The doubled text has 1599 * 2 + 1 = 3199 clusters, which two chunks can hold; counted in
    // units, its 5599 would need at least three.
    ASSERT_EQ(chunks.size(), 2u);
    for (const TextChunk &chunk : chunks) {
        EXPECT_LE(platform::graphemeCount(chunk.text), 2000);
        EXPECT_GT(chunk.text.size(), 2000);
        // The metadata length stays in UTF-16 units even though the limit is counted in clusters.
        EXPECT_EQ(chunk.metadata["chunk_length"], chunk.text.size());
    }
}

} // namespace
