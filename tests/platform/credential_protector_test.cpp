// SPDX-License-Identifier: MIT
#include <QtGlobal>

// The stored form and the key file are those of the portable protector.
#ifndef Q_OS_WIN

#include <platform/credential_protector.h>
#include <platform/errors.h>

#include <support/test_support.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace folvia;
using namespace folvia::platform;

namespace {

// Exercises the protector against a real key file in a temporary folder: texts go through
// protect() and come back through unprotect(), while the key file is damaged, replaced or raced
// for. Protectors made on one folder share its credential.key, so the tests often make a fresh one
// to show that a value depends on the file and not on the object. They also fix who writes the
// key: protect() makes or replaces it, while unprotect() only reads and gives none when it cannot
// decode.
const QString kMarker = QStringLiteral("sbx:v1:");

QString keyFile(const test::TempFolder &dir)
{
    return QDir(dir.path()).filePath(QStringLiteral("keys/credential.key"));
}

QString keyFolder(const test::TempFolder &dir)
{
    return QDir(dir.path()).filePath(QStringLiteral("keys"));
}

// The key file is a file of 32 bytes that only the user may read and write.
void expectPrivateKeyFile(const QString &path)
{
    const QFileInfo info(path);
    EXPECT_TRUE(info.isFile());
    EXPECT_EQ(info.size(), 32);
    struct stat status {};
    // ASSERT_EQ returns from this helper alone; the calling test goes on.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
    // clear too.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// The stored value with one character of its base64 body changed.
QString tampered(const QString &stored, qsizetype at)
{
    QString out = stored;
    // The new character always differs from the old one and is valid base64, so the damage lies in
    // the decoded bytes and not in the encoding.
    out[at] = out[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    return out;
}

} // namespace

TEST(CredentialProtector, RoundTripsAndNeverStoresThePlainText)
{
    test::TempFolder dir;
    auto protector = makePlatformCredentialProtector(keyFolder(dir));
    for (const QString &plain : {QStringLiteral("sk-proj-abcdefghijklmnop"), QString(), QStringLiteral("sbx:v1:"),
                                 QString::fromUtf8("ключ 🔑 key")}) {
        const QString stored = protector->protect(plain);
        EXPECT_NE(stored, plain);
        EXPECT_TRUE(stored.startsWith(kMarker));
        // These two texts would be found in any stored form: the empty one is part of every
        // string, and the marker is its prefix.
        if (!plain.isEmpty() && plain != kMarker) {
            EXPECT_FALSE(stored.contains(plain));
        }
        EXPECT_TRUE(protector->isProtected(stored));
        // The result is an optional, so for the empty text this needs a held empty string; nullopt
        // would not be equal.
        EXPECT_EQ(protector->unprotect(stored), plain);
    }
    // A fresh nonce each time: the same text never gives the same stored form.
    EXPECT_NE(protector->protect(QStringLiteral("same")), protector->protect(QStringLiteral("same")));
    EXPECT_FALSE(protector->isProtected(QStringLiteral("sk-plain-legacy-value")));
}

TEST(CredentialProtector, DamagedValuesGiveNone)
{
    test::TempFolder dir;
    auto protector = makePlatformCredentialProtector(keyFolder(dir));
    const QString stored = protector->protect(QStringLiteral("a-secret-value"));
    // The marker has 7 characters, so the first change hits index 9, the third base64 character.
    // The bare marker decodes to no bytes and "AAAA" to three, which covers bodies too short to
    // hold a value.
    const QStringList damaged{
        tampered(stored, kMarker.size() + 2), // in the nonce
        tampered(stored, stored.size() - 6),  // in the ciphertext
        stored.left(stored.size() - 4),       // cut short
        kMarker + QStringLiteral("not*base64"), kMarker, kMarker + QStringLiteral("AAAA"),
        QStringLiteral("a-secret-value"), // no marker: not ours
    };
    for (const QString &value : damaged)
        EXPECT_EQ(protector->unprotect(value), std::nullopt) << value.toStdString();
}

TEST(CredentialProtector, KeyFileIsPrivateAndSharedByProtectorsOfTheFolder)
{
    test::TempFolder dir;
    // This protector is gone after the statement, so what follows can rest only on the key file.
    const QString stored = makePlatformCredentialProtector(keyFolder(dir))->protect(QStringLiteral("shared-secret"));

    expectPrivateKeyFile(keyFile(dir));
    // Hidden files are listed too, so a temporary file left over from writing the key would show
    // up.
    EXPECT_EQ(QDir(keyFolder(dir)).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("credential.key")});

    EXPECT_EQ(makePlatformCredentialProtector(keyFolder(dir))->unprotect(stored), QStringLiteral("shared-secret"));

    // Another folder has another key, or none yet.
    test::TempFolder other;
    auto stranger = makePlatformCredentialProtector(keyFolder(other));
    EXPECT_EQ(stranger->unprotect(stored), std::nullopt);
    EXPECT_FALSE(QFile::exists(keyFile(other))) << "reading must not make a key";
    // Gives the other folder a key, so the next none comes from a wrong key and not from a missing
    // one.
    stranger->protect(QStringLiteral("its own"));
    EXPECT_EQ(stranger->unprotect(stored), std::nullopt);
}

TEST(CredentialProtector, ADamagedKeyFileIsMovedAsideAndANewKeyMadeOnTheNextWrite)
{
    enum class Damage { Short, Long, Empty, Folder };
    for (const Damage damage : {Damage::Short, Damage::Long, Damage::Empty, Damage::Folder}) {
        SCOPED_TRACE(static_cast<int>(damage));
        test::TempFolder dir;
        const QString stored = makePlatformCredentialProtector(keyFolder(dir))->protect(QStringLiteral("value"));
        QByteArray damagedBytes;
        if (damage == Damage::Folder) {
            ASSERT_TRUE(QFile::remove(keyFile(dir)));
            // Puts a folder at the key's own path, a damage that is not a matter of length.
            ASSERT_TRUE(QDir().mkpath(keyFile(dir)));
        } else {
            // A good key has 32 bytes: 31 is one too few, and 64 would still hold enough if only a
            // minimum were checked.
            damagedBytes = damage == Damage::Short  ? QByteArray(31, 'k')
                           : damage == Damage::Long ? QByteArray(64, 'k')
                                                    : QByteArray();
            // The file closes at the end of this block, which flushes the bytes before a protector
            // looks at them.
            QFile file(keyFile(dir));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damagedBytes);
        }
        QStringList reports;
        // Made after the damage, so it cannot have read the good key earlier.
        auto protector =
            makePlatformCredentialProtector(keyFolder(dir), [&reports](const QString &text) { reports.append(text); });

        // Reading gives none and leaves the file where it is.
        EXPECT_EQ(protector->unprotect(stored), std::nullopt);
        EXPECT_TRUE(reports.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(keyFile(dir) + QStringLiteral(".damaged")));

        // The next write works: the damaged file is kept aside, a new key made.
        const QString again = protector->protect(QStringLiteral("entered again"));
        EXPECT_EQ(protector->unprotect(again), QStringLiteral("entered again"));
        // The new key does not bring old values back; they have to be entered again.
        EXPECT_EQ(protector->unprotect(stored), std::nullopt);
        const QString aside = keyFile(dir) + QStringLiteral(".damaged");
        if (damage == Damage::Folder) {
            EXPECT_TRUE(QFileInfo(aside).isDir());
        } else {
            QFile kept(aside);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), damagedBytes);
        }
        expectPrivateKeyFile(keyFile(dir));
        // An ASSERT, since front() below needs an entry.
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports.front().contains(QStringLiteral("credential key")));
        EXPECT_TRUE(reports.front().contains(QDir::toNativeSeparators(aside)));

        // Once replaced, later writes and other protectors of the folder use the new key.
        protector->protect(QStringLiteral("more"));
        EXPECT_EQ(reports.size(), 1);
        // A fresh protector has to take the key from disk, so this shows that the new key was
        // saved and not just kept in memory.
        EXPECT_EQ(makePlatformCredentialProtector(keyFolder(dir))->unprotect(again), QStringLiteral("entered again"));
    }
}

TEST(CredentialProtector, AKeyDamagedAgainIsMovedToTheNextFreeName)
{
    test::TempFolder dir;
    // Round 0 makes the first key and empties it. Round 1 moves that to .damaged, round 2 moves
    // the next to .damaged-2, and the write after the loop moves the third to .damaged-3.
    for (int round = 0; round < 3; ++round) {
        makePlatformCredentialProtector(keyFolder(dir))->protect(QStringLiteral("value"));
        QFile file(keyFile(dir));
        // Opening with Truncate is the whole damage: it leaves a key file of 0 bytes.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    makePlatformCredentialProtector(keyFolder(dir))->protect(QStringLiteral("value"));
    EXPECT_EQ(QDir(keyFolder(dir)).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("credential.key"), QStringLiteral("credential.key.damaged"),
                           QStringLiteral("credential.key.damaged-2"), QStringLiteral("credential.key.damaged-3")}));
}

TEST(CredentialProtector, ProtectorsRacingForTheFirstKeyAgreeOnOne)
{
    test::TempFolder dir;
    // One protector for each thread, so they can agree only through the folder and not through
    // shared members.
    std::vector<std::unique_ptr<CredentialProtector>> protectors;
    for (int i = 0; i < 8; ++i)
        protectors.push_back(makePlatformCredentialProtector(keyFolder(dir)));
    // Sized before the threads start: each writes its own element, and the vector never
    // reallocates under them.
    std::vector<QString> stored(protectors.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < protectors.size(); ++i)
        threads.emplace_back([&, i] { stored[i] = protectors[i]->protect(QStringLiteral("value %1").arg(i)); });
    for (auto &t : threads)
        t.join();
    // Reads with the key that ended up on disk; a value protected with a key that lost the race
    // would give none.
    auto reader = makePlatformCredentialProtector(keyFolder(dir));
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(reader->unprotect(stored[i]), QStringLiteral("value %1").arg(i));
}

#endif
