// SPDX-License-Identifier: MIT
#include "file_open_watch.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace folvia::test {

// Puts one inotify watch on each path and turns the queued events into a count and a list of
// touched paths. Descriptors are stored in step with m_paths, failed watches included, so an index
// in one serves the other. Nothing is read in the background: events wait in the kernel until
// touches() or touchedFiles() drains them.
FileOpenWatch::FileOpenWatch(const QStringList &paths) : m_paths(paths)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    for (const QString &path : m_paths) {
        const int descriptor = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
        m_descriptors.append(descriptor);
        if (descriptor >= 0)
            ++m_watched;
    }
}

FileOpenWatch::~FileOpenWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

void FileOpenWatch::drain()
{
    if (m_fd < 0)
        return;
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t got = read(m_fd, buffer.data(), buffer.size());
        // The descriptor is non-blocking, so an empty queue returns -1 here.
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            // Drops notices the kernel adds by itself, such as IN_IGNORED.
            if (!(event.mask & (IN_OPEN | IN_ACCESS)))
                continue;
            ++m_touches;
            const qsizetype index = m_descriptors.indexOf(event.wd);
            if (index >= 0 && !m_touched.contains(m_paths[index]))
                m_touched.append(m_paths[index]);
        }
    }
}

int FileOpenWatch::touches()
{
    drain();
    return m_touches;
}

QStringList FileOpenWatch::touchedFiles()
{
    drain();
    return m_touched;
}

} // namespace folvia::test
