// SPDX-License-Identifier: MIT
// Cleaning and chunking of one large source text, as vector indexing does it
// for a book-length PDF, and of a long run without any separator (tables,
// base64 remains, scripts without spaces), which cuts into single units and
// merges them back.

#include "bench_main.h"

#include <ai/text_service.h>

#include <QString>
#include <QStringList>

#include <random>

using namespace folvia;

namespace {

// Prose with paragraphs, sentences, clauses, a little markup and entities,
// and some non-ASCII letters, about `length` units long.
QString prose(qsizetype length)
{
    static const QStringList words{
        QStringLiteral("the"),
        QStringLiteral("model"),
        QStringLiteral("of"),
        QStringLiteral("embedding"),
        QStringLiteral("retrieval"),
        QStringLiteral("corpus"),
        QStringLiteral("analysis"),
        QStringLiteral("significant"),
        QStringLiteral("Müller"),
        QStringLiteral("résumé"),
        QStringLiteral("and"),
        QStringLiteral("results"),
        QStringLiteral("<i>in situ</i>"),
        QStringLiteral("&amp;"),
        QStringLiteral("data"),
    };
    std::mt19937 random(42);
    QString text;
    text.reserve(length + 200);
    int sentenceWords = 0;
    int sentences = 0;
    while (text.size() < length) {
        text += words[static_cast<qsizetype>(random() % words.size())];
        ++sentenceWords;
        if (sentenceWords > 12 + static_cast<int>(random() % 10)) {
            sentenceWords = 0;
            text += (++sentences % 9 == 0) ? QStringLiteral(".\n\n") : QStringLiteral(". ");
        } else {
            text += (random() % 11 == 0) ? QStringLiteral(", ") : QStringLiteral(" ");
        }
    }
    return text;
}

QString runWithoutSeparators(qsizetype length)
{
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        text.append(QChar(static_cast<char16_t>(u'A' + (i * 7) % 26)));
    return text;
}

void chunk(benchmark::State &state, const QString &text)
{
    const ai::TextService service;
    std::size_t chunks = 0;
    for (auto _ : state) {
        const auto result = bench::run(service.splitIntoChunks(QStringLiteral("pdf_content"), {text}));
        chunks = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    state.counters["units"] = static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * text.size() * static_cast<qint64>(sizeof(QChar)));
}

void BM_ChunkProse1M(benchmark::State &state)
{
    static const QString text = prose(1'000'000);
    chunk(state, text);
}

void BM_ChunkRunWithoutSeparators200k(benchmark::State &state)
{
    static const QString text = runWithoutSeparators(200'000);
    chunk(state, text);
}

} // namespace

BENCHMARK(BM_ChunkProse1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkRunWithoutSeparators200k)->Unit(benchmark::kMillisecond);

FOLVIA_BENCHMARK_MAIN();
