// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <platform/errors.h>
#include <platform/http_errors.h>
#include <platform/json_repair.h>
#include <platform/redaction.h>

#include <QLoggingCategory>
#include <QUtf8StringView>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

namespace folvia::fuzz {

namespace {

// Gives the fuzz targets a reset per input, the input as bytes or as a response, and checks that
// turn a broken rule into std::abort, which a fuzzing engine records as a crash. A target calls
// prepareRun first, wraps its data, then runs its reader inside readExpectingAppError.
// readChatAnswer joins these steps for one body read twice, as a success and as an HTTP error. The
// message handler stays installed between inputs, while the registered secrets are cleared for
// each.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qUtf8Printable(message));
        std::abort();
    }
}

} // namespace

void prepareRun()
{
    // A function-local static is initialised on the first call only, so later inputs skip the
    // filter and handler setup.
    static const bool installed = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        qInstallMessageHandler(quietHandler);
        return true;
    }();
    (void)installed;
    platform::clearRegisteredSecrets();
}

QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    // This constructor copies the bytes, so the result does not depend on the engine's buffer, and
    // the explicit size keeps embedded NUL bytes.
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

platform::HttpResponse responseOf(const QByteArray &body, const QByteArray &contentType)
{
    platform::HttpResponse response;
    response.status = 200;
    response.reason = QByteArrayLiteral("OK");
    if (!contentType.isEmpty())
        response.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    response.body = body;
    return response;
}

void readExpectingAppError(const char *reader, const std::function<void()> &read)
{
    // The AppError clause stands first, so a refusal does not reach the handlers below that abort.
    try {
        read();
    } catch (const platform::AppError &) {
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s let through a %s: %s\n", reader, typeid(error).name(), error.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "%s let through an exception of unknown type\n", reader);
        std::abort();
    }
}

void readChatAnswer(const char *provider, const QByteArray &body,
                    const std::function<void(const platform::HttpResponse &)> &answerText,
                    const std::function<void(const platform::HttpStatusError &)> &errorMessage)
{
    platform::HttpResponse response = responseOf(body, QByteArrayLiteral("application/json"));
    checkJsonRepair(body);
    const std::string answerReader = std::string("the ") + provider + " answer reader";
    readExpectingAppError(answerReader.c_str(), [&] { answerText(response); });
    response.status = 400;
    const std::string errorReader = std::string("the ") + provider + " error reader";
    readExpectingAppError(errorReader.c_str(), [&] { errorMessage(platform::HttpStatusError(response)); });
}

void checkJsonRepair(const QByteArray &body)
{
    const QByteArray repaired = platform::repairedJson(body);
    // Checked as bytes: a round trip through QString would drop a leading
    // byte order mark, which the parser skips.
    require(QUtf8StringView(repaired).isValidUtf8(), "repaired JSON that is not UTF-8");
    require(platform::repairedJson(repaired) == repaired, "repaired JSON that needs repair again");
    // The parser takes a NUL byte for the end of its input: what it reads is
    // what stands before the first one.
    const qsizetype read = body.contains('\0') ? body.indexOf('\0') : body.size();
    const QByteArray parsed = body.left(read);
    // With the four bytes {, }, NUL and x, read is 2: the parser takes {} and the repair must
    // still begin with {}, while the tail is not compared.
    if (nlohmann::ordered_json::accept(parsed.cbegin(), parsed.cend()))
        require(repaired.left(read) == parsed, "JSON the parser takes, changed by the repair");
}

void require(bool condition, const char *what)
{
    // A plain test instead of assert, so the check also runs in builds that define NDEBUG.
    if (!condition) {
        std::fprintf(stderr, "Broken: %s\n", what);
        std::abort();
    }
}

} // namespace folvia::fuzz
