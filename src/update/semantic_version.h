// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace folvia::update {

// A version in the Semantic Versioning 2.0.0 form: MAJOR.MINOR.PATCH, then
// optionally "-" and dot-separated pre-release identifiers, then optionally
// "+" and dot-separated build identifiers. Identifiers are non-empty and use
// ASCII letters, digits and "-"; the three numbers and numeric pre-release
// identifiers have no leading zeros. Numbers may be of any length: they are
// held and compared as digit strings, so nothing overflows.
class SemanticVersion {
public:
    struct Identifier {
        QString text;
        bool numeric = false;
    };

    // No value for anything that is not exactly of that form (no prefix such
    // as "v", no spaces).
    static std::optional<SemanticVersion> parse(QStringView text);

    // The text it was read from (valid text is its own canonical form).
    const QString &text() const { return m_text; }
    const QString &major() const { return m_major; }
    const QString &minor() const { return m_minor; }
    const QString &patch() const { return m_patch; }
    const QList<Identifier> &preRelease() const { return m_preRelease; }
    const QList<Identifier> &build() const { return m_build; }

    // Precedence: the three numbers in turn; then a release is above its
    // pre-releases; then pre-release identifiers position by position
    // (numbers by value, below any text; texts by character codes; a shorter
    // list that is a prefix is lower). Build metadata does not count, so
    // 1.2.0+5 and 1.2.0 are equal here and neither is newer.
    friend std::strong_ordering operator<=>(const SemanticVersion &a, const SemanticVersion &b);
    friend bool operator==(const SemanticVersion &a, const SemanticVersion &b) { return (a <=> b) == 0; }

private:
    QString m_text;
    QString m_major;
    QString m_minor;
    QString m_patch;
    QList<Identifier> m_preRelease;
    QList<Identifier> m_build;
};

} // namespace folvia::update
