// SPDX-License-Identifier: MIT
// The anchor of the start-up figures: a bare Qt program that shows what the
// program's first window shows at its least, a QMainWindow of 1280 x 800
// whose central widget is a QTreeView of 1,000 collection rows (every fourth
// a top-level row, the three after it its children, all expanded), and
// nothing else. It links Qt alone.
//
//   bare_tree_window --report-paint   prints the moment (ns on the monotonic
//                                     clock) the tree is first painted with
//                                     its rows, then exits
//   bare_tree_window                  runs until FOLVIA_QUIT_AFTER_MS, like
//                                     the program (for whole-process figures)
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kRows = 1'000;

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class FirstPaint final : public QObject {
public:
    explicit FirstPaint(QWidget *viewport) : m_viewport(viewport) {}
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == m_viewport && event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            std::printf("%lld\n", static_cast<long long>(monotonicNanoseconds()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        }
        return false;
    }

private:
    QWidget *m_viewport;
    bool m_reported = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool reportPaint = argc > 1 && std::strcmp(argv[1], "--report-paint") == 0;

    QStandardItemModel model;
    QStandardItem *parent = nullptr;
    for (int i = 0; i < kRows; ++i) {
        auto *row = new QStandardItem(QStringLiteral("Collection %1").arg(i));
        if (i % 4 == 0 || !parent) {
            model.appendRow(row);
            parent = row;
        } else {
            parent->appendRow(row);
        }
    }
    QMainWindow window;
    auto *tree = new QTreeView;
    tree->setHeaderHidden(true);
    tree->setModel(&model);
    tree->expandAll();
    window.setCentralWidget(tree);

    FirstPaint watch(tree->viewport());
    if (reportPaint)
        tree->viewport()->installEventFilter(&watch);

    bool quitAfterOk = false;
    const int quitAfter = qEnvironmentVariableIntValue("FOLVIA_QUIT_AFTER_MS", &quitAfterOk);
    if (quitAfterOk && quitAfter >= 0)
        QTimer::singleShot(quitAfter, &app, [] { QCoreApplication::quit(); });

    window.resize(1280, 800);
    window.show();
    return app.exec();
}
