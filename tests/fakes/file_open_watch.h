// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace folvia::test {

// Sees every open and read of the watched files by anyone (the kernel's
// inotify), so a test can show that a renderer never touched a file its text
// names. Create it after the test has written the files.
class FileOpenWatch {
public:
    explicit FileOpenWatch(const QStringList &paths);
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch &) = delete;
    FileOpenWatch &operator=(const FileOpenWatch &) = delete;

    // Whether every file is watched.
    bool isWatching() const { return m_fd >= 0 && m_watched == m_paths.size(); }
    // Opens and reads seen so far, and the files they touched.
    int touches();
    QStringList touchedFiles();

private:
    void drain();

    QStringList m_paths;
    int m_fd = -1;
    qsizetype m_watched = 0;
    QList<int> m_descriptors;
    int m_touches = 0;
    QStringList m_touched;
};

} // namespace folvia::test
