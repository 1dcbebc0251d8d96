// SPDX-License-Identifier: MIT
#include "termination_requests.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace folvia::startup {

#ifdef Q_OS_UNIX
namespace {

// The signal handler may only write to a descriptor; the event loop reads
// the other end.
int g_wakeFds[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFds[0], &byte, 1);
}

void setHandlers(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

TerminationRequests::TerminationRequests(QObject *parent) : QObject(parent)
{
    if (g_wakeFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_wakeFds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_wakeFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_wakeFds[1], &byte, 1);
        QCoreApplication::quit();
    });
    setHandlers(&onTerminationSignal);
    m_installed = true;
}

void TerminationRequests::release()
{
    if (!m_installed)
        return;
    setHandlers(SIG_DFL);
    // A request that arrived just before must not cut the shutdown short.
    m_notifier->setEnabled(false);
    m_installed = false;
}
#else
TerminationRequests::TerminationRequests(QObject *parent) : QObject(parent)
{
}

void TerminationRequests::release()
{
}
#endif

TerminationRequests::~TerminationRequests()
{
    release();
}

} // namespace folvia::startup
