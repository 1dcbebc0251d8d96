// SPDX-License-Identifier: MIT
#include "chat_client_local.h"

#include "chat_request.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/json_repair.h>
#include <storage/preference_keys.h>

#include <QStringDecoder>

namespace folvia::ai {

using nlohmann::ordered_json;
using platform::AppError;
using platform::HttpResponse;

namespace {

// Asks a chat server at an address taken from the preferences, and reads its reply by the declared
// media type and charset. call runs the shared exchange: requestFor looks up the address and makes
// the request, checkResponse insists on status 200, and answerText decodes, repairs and parses the
// body before taking out the answer. A failure in any of these ends in the catch block of call,
// which logs it and throws an AppError in its place.
bool isJsonMediaType(const HttpResponse &response)
{
    const QByteArray contentType = response.header("Content-Type").value_or(QByteArray());
    // Parameters and case are ignored: "Application/Problem+JSON; charset=x" becomes
    // "application/problem+json", which the "+json" test accepts. A missing header gives an empty
    // type, which does not count as JSON.
    const QByteArray mediaType = contentType.split(';').value(0).trimmed().toLower();
    return mediaType == "application/json" || mediaType.endsWith("+json");
}

} // namespace

ChatClientLocal::ChatClientLocal(platform::HttpClient &http, storage::PreferencesStore &preferences)
    : HttpChatClient(http, preferences, ChatLimits{})
{
}

QUrl ChatClientLocal::chatCompletionsUrl(const QString &baseAddress)
{
    QString base = baseAddress;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/v1/chat/completions"));
}

ordered_json ChatClientLocal::requestBody(const QString &model, const QString &prompt)
{
    ordered_json body;
    body["model"] = model.toStdString();
    body["messages"] = ordered_json::array({{{"role", "user"}, {"content", prompt.toStdString()}}});
    body["temperature"] = 0.7;
    return body;
}

QString ChatClientLocal::decodeBody(const HttpResponse &response)
{
    const QByteArray charset = response.charset();
    if (isJsonMediaType(response) || charset.isEmpty() || charset == "utf-8" || charset == "utf8")
        return QString::fromUtf8(response.body);
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromUtf8(response.body);
    // decode returns an object that still refers to decoder and does its work on conversion to
    // QString. The conversion happens in this return, while decoder is alive; the result must not
    // be kept in an auto variable that outlives it.
    return decoder.decode(response.body);
}

QString ChatClientLocal::answerText(const HttpResponse &response)
{
    // Decoding has replaced malformed bytes; unpaired surrogate escapes are
    // repaired here.
    const QByteArray utf8 = platform::repairedJson(decodeBody(response).toUtf8());
    // The final false turns parse exceptions off: malformed JSON gives a discarded value instead,
    // which the next test turns into this client's own error.
    const ordered_json body = ordered_json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (body.is_discarded())
        throw AppError(QStringLiteral("Invalid response: the body is not JSON"));
    return chatCompletionAnswer(body);
}

QCoro::Task<platform::HttpRequest> ChatClientLocal::requestFor(ChatCall asked)
{
    const QString key = storage::prefs::kLocalApiKey.key();
    const std::optional<QString> stored = co_await preferences().getString(key);
    // An address that was never stored and one stored as an empty text are treated alike, as not
    // configured.
    const QString baseAddress = stored.value_or(QString());
    if (baseAddress.isEmpty())
        throw AppError(QStringLiteral("Local API URL not configured"));
    co_return chatPost(chatCompletionsUrl(baseAddress), requestBody(asked.model, asked.prompt), {}, asked, limits());
}

void ChatClientLocal::checkResponse(const HttpResponse &response) const
{
    // Other success statuses, such as 204, fail as well.
    if (response.status != 200)
        throw AppError(QStringLiteral("Failed to get response: %1").arg(response.status));
}

QCoro::Task<QString> ChatClientLocal::call(ChatCall asked)
{
    try {
        auto exchanging = exchange(asked);
        QString answer = co_await std::move(exchanging);
        co_return answer;
    } catch (...) {
        // A cancelled call ends here too and is not told apart: the caller gets an AppError for it
        // and has to look at its own token to know. The original exception's type is lost, and
        // only its printed text lives on in the new message.
        const std::exception_ptr failure = std::current_exception();
        platform::debugLog(QStringLiteral("Local API Error: "), failure);
        throw AppError(QStringLiteral("Error connecting to local API: ") + platform::printable(failure));
    }
}

} // namespace folvia::ai
