// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QSocketNotifier;

namespace folvia::startup {

// A request to terminate (SIGTERM from the session's end or a `kill`, SIGINT
// from a terminal) ends the program as closing its window does: the event
// loop quits and the orderly shutdown follows, instead of dying mid-write.
// One instance, made on the event loop's thread before it runs; a second
// request after release() takes the default action.
class TerminationRequests : public QObject {
public:
    explicit TerminationRequests(QObject *parent = nullptr);
    ~TerminationRequests() override;

    // From here on a request takes the default action again.
    void release();

private:
    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace folvia::startup
