// SPDX-License-Identifier: MIT
#include "update_dialog.h"

#include "plain_label.h"
#include "update_chip.h"

#include <platform/async.h>
#include <platform/debug_log.h>
#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>
#include <ui/theme/screen_state.h>

#include <QDesktopServices>
#include <QLabel>
#include <QVBoxLayout>

namespace folvia::ui {
namespace {

// Creates the updater once the running version is known, mirrors its status on the chip and turns
// a press on the chip into the next step. The constructor spawns start(), which reads the version,
// creates m_updater and connects its statusChanged to refresh(); until then m_updater is null, and
// the code that can run earlier tests for that. A press opens the question when an update is
// available, launches the installer when it is ready, and starts the update again after an error.
// The coroutines make a ShownCheck before their first wait and test it before they touch members
// again.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, font, parent);
    setLabelColour(label, paletteColor(u"text"));
    return label;
}

} // namespace

UpdateDialog::UpdateDialog(UpdateDialogServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services.updater)), m_readVersion(std::move(services.readVersion)),
      m_openPage(std::move(services.openPage)), m_chip(new UpdateChip(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chip);
    connect(m_chip, &UpdateChip::clicked, this, &UpdateDialog::chipPressed);
    // There is no updater yet, so this applies the idle status and gives the widget its first
    // visibility before the version is read.
    refresh();
    // Comes last because a QCoro task runs at once up to its first suspension, so start() may
    // already use the members inside this constructor.
    platform::spawn(start(), this, QStringLiteral("Error checking for update: "));
}

UpdateDialog::~UpdateDialog() = default;

bool UpdateDialogServices::openWebPage(const QUrl &page)
{
    const QString scheme = page.scheme();
    if (!page.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return false;
    return QDesktopServices::openUrl(page);
}

QSize UpdateDialog::sizeHint() const
{
    return m_chip->isVisible() ? m_chip->sizeHint() : QSize(0, 0);
}

QCoro::Task<> UpdateDialog::start()
{
    const ShownCheck shown(this);
    QString text;
    try {
        auto reading = m_readVersion();
        text = co_await std::move(reading);
    } catch (...) {
        // A failed reading ends the check for good: m_updater stays null, the status stays idle
        // and presses do nothing.
        platform::debugLog(QStringLiteral("Error getting package info: "), std::current_exception());
        co_return;
    }
    if (!shown)
        co_return;
    // An empty version is replaced by 0.0.0 instead of ending the check; a text that does not
    // parse ends it just below.
    if (text.isEmpty())
        text = QStringLiteral("0.0.0");
    std::optional<update::SemanticVersion> running = update::SemanticVersion::parse(text);
    if (!running || !m_services)
        co_return;

    m_updater = new update::Updater(std::move(*m_services), std::move(*running), this);
    // The optional still holds a moved-from value after the move. Emptying it makes the test above
    // stop any further run.
    m_services.reset();
    // Connected before the check starts, so that the status changes of the check itself reach the
    // chip.
    connect(m_updater, &update::Updater::statusChanged, this, &UpdateDialog::refresh);
    auto checking = m_updater->checkForUpdate();
    co_await std::move(checking);
}

void UpdateDialog::refresh()
{
    const update::UpdateStatus status = m_updater ? m_updater->status() : update::UpdateStatus::idle;
    m_chip->setStatus(status, m_updater ? m_updater->latestVersionText() : QString(),
                      !m_updater || m_updater->installs());
    // Visibility follows the status alone, since no version text is passed here.
    const bool shown = update::updateChipTexts(status, QString()).isShown();
    m_chip->setVisible(shown);
    setVisible(shown);
    // Uses the chip's own hint, because sizeHint() of this widget is 0 by 0 as long as the chip is
    // not visible on screen, for example under a hidden parent.
    if (shown)
        resize(m_chip->sizeHint());
    updateGeometry();
    // Emitted on each refresh, even when neither visibility nor size has changed, so listeners
    // must cope with repeats.
    emit layoutChanged();
}

void UpdateDialog::chipPressed()
{
    if (!m_updater)
        return;
    switch (m_updater->status()) {
    case update::UpdateStatus::available:
        platform::spawn(openUpdateDialog(), this, QStringLiteral("Error opening update dialog: "));
        break;
    case update::UpdateStatus::readyToInstall:
        platform::spawn(m_updater->launchInstaller(), m_updater, QStringLiteral("Error starting update: "));
        break;
    case update::UpdateStatus::error:
        platform::spawn(m_updater->startUpdate(), m_updater, QStringLiteral("Error downloading update: "));
        break;
    default:
        break; // while downloading the chip ignores presses
    }
}

QCoro::Task<> UpdateDialog::openUpdateDialog()
{
    // m_asking keeps a second press from opening another question over the first. It is cleared
    // once the answer is in, before the update starts.
    if (!m_updater || m_asking)
        co_return;
    const ShownCheck shown(this);
    m_asking = true;

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *intro = plainLabel(QStringLiteral("A new version is available!"), controlFont(14, 500), content);
    intro->setObjectName(QStringLiteral("updateIntro"));
    column->addWidget(intro);
    auto *version = plainLabel(QStringLiteral("Version: ") + m_updater->latestVersionText(), controlFont(14), content);
    version->setObjectName(QStringLiteral("updateVersion"));
    column->addWidget(version);
    if (!m_updater->changelog().isEmpty()) {
        auto *heading = plainLabel(QStringLiteral("What's new:"), controlFont(14, 600), content);
        heading->setObjectName(QStringLiteral("updateChangelogHeading"));
        column->addWidget(heading);
        auto *changelog = plainLabel(m_updater->changelog(), controlFont(13), content);
        changelog->setObjectName(QStringLiteral("updateChangelog"));
        column->addWidget(changelog);
    }
    // Read once before the wait, so the button's label and the branch taken after the answer
    // agree.
    const bool installs = m_updater->installs();
    if (!installs) {
        auto *note = plainLabel(kManualUpdateNote, controlFont(13), content);
        note->setObjectName(QStringLiteral("updateManualNote"));
        column->addWidget(note);
    }

    ConfirmDialogOptions options;
    options.confirmLabel = installs ? QStringLiteral("Update Now") : QStringLiteral("Open Download Page");
    options.cancelLabel = QStringLiteral("Later");
    const QString title = QStringLiteral("Update Available");
    auto asking = showConfirmDialog(this, title, content, options);
    const ConfirmResult answer = co_await std::move(asking);
    if (!shown)
        co_return;
    m_asking = false;
    if (!answer.confirmed() || !m_updater)
        co_return;
    if (!installs) {
        // The installer cannot be checked here: the user downloads it from
        // the maker's page; nothing is fetched.
        const std::optional<QUrl> page = m_updater->downloadPage();
        // One message covers three cases, tested in this order: no page is known, no opener was
        // supplied, or the opener returned false.
        if (!page || !m_openPage || !m_openPage(*page))
            platform::debugLog(QStringLiteral("Error opening the download page"));
        co_return;
    }
    // Progress is not followed here: status changes during the update reach the chip through
    // statusChanged and refresh().
    auto starting = m_updater->startUpdate();
    co_await std::move(starting);
}

} // namespace folvia::ui
