// SPDX-License-Identifier: MIT
#include "installer_checks.h"

namespace folvia::update {

QByteArray normalisedThumbprint(const QString &pin)
{
    QByteArray out;
    for (const QChar c : pin) {
        if (c == QLatin1Char(' ') || c == QLatin1Char(':'))
            continue;
        const char16_t u = c.toLower().unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
        if (!hex)
            return QByteArray();
        out.append(static_cast<char>(u));
    }
    return out.size() == 64 ? out : QByteArray();
}

QString fileVersionText(const FileVersion &version)
{
    return QStringLiteral("%1.%2.%3.%4").arg(version.major).arg(version.minor).arg(version.patch).arg(version.build);
}

bool installerVersionMatches(const FileVersion &file, const std::optional<QString> &productVersion,
                             const SemanticVersion &offered)
{
    // The offered numbers are digit strings without leading zeros, so their
    // decimal texts compare as the numbers do, however long they are.
    if (QString::number(file.major) != offered.major() || QString::number(file.minor) != offered.minor() ||
        QString::number(file.patch) != offered.patch())
        return false;
    if (!productVersion)
        return true;
    const std::optional<SemanticVersion> product = SemanticVersion::parse(productVersion->trimmed());
    return !product || *product == offered;
}

} // namespace folvia::update
