// SPDX-License-Identifier: MIT
#include "workspace_file_error.h"

#include <platform/sqlite/sqlite_error.h>

#include <QDir>

namespace folvia::storage {

namespace {

using platform::sqlite::SqliteError;
using platform::sqlite::SqliteFailureKind;

// Turns a failure on a workspace database into a message for the user. asWorkspaceFileError
// rethrows the failure to learn its type and wraps it unless it is wrapped already. The
// WorkspaceFileError constructor takes its message from workspaceFileFailureText, which sorts the
// cause with kindOf and adds damagedAdvice only for a damaged file. The cause must not be null,
// since rethrowing a null exception_ptr is undefined.
SqliteFailureKind kindOf(const std::exception_ptr &cause)
{
    try {
        // An exception_ptr cannot be inspected directly, so it is rethrown and the handlers tell
        // the types apart.
        std::rethrow_exception(cause);
    } catch (const SqliteError &error) {
        return error.kind();
    } catch (...) {
        // An exception that is not a SqliteError counts as Other, so its own text reaches the
        // user.
        return SqliteFailureKind::Other;
    }
}

// What the user can do about a damaged file depends on what it holds: the
// index and the vectors are rebuilt from the library, the preferences and
// the columns are the user's own.
QString damagedAdvice(WorkspaceFile file)
{
    switch (file) {
    case WorkspaceFile::Preferences:
        return QStringLiteral("Restore it from a backup, or move it out of the workspace folder and start Folvia again "
                              "with new settings (you will connect Zotero and enter your keys again).");
    case WorkspaceFile::Index:
        return QStringLiteral("Move it out of the workspace folder and start Folvia again: your Zotero library is "
                              "then indexed again.");
    case WorkspaceFile::Vectors:
        return QStringLiteral("Move it out of the workspace folder and start Folvia again: the vectors are then "
                              "computed again.");
    case WorkspaceFile::Columns:
        return QStringLiteral("Restore it from a backup, or move it out of the workspace folder and start Folvia again "
                              "without your custom columns.");
    }
    // Reached only for a value outside the enum, and the damaged message then ends without advice.
    return {};
}

} // namespace

QString workspaceFileLabel(WorkspaceFile file)
{
    switch (file) {
    case WorkspaceFile::Preferences:
        return QStringLiteral("preferences");
    case WorkspaceFile::Index:
        return QStringLiteral("index");
    case WorkspaceFile::Vectors:
        return QStringLiteral("vectors");
    case WorkspaceFile::Columns:
        return QStringLiteral("columns");
    }
    return {};
}

QString workspaceFileFailureText(WorkspaceFile file, const QString &path, const std::exception_ptr &cause)
{
    // For Vectors with a Locked cause the first line is "The vectors database could not be opened:
    // " and the path, and the second is the advice about the other program.
    QString text = QStringLiteral("The ") + workspaceFileLabel(file) +
                   QStringLiteral(" database could not be opened: ") + QDir::toNativeSeparators(path) +
                   QStringLiteral("\n");
    switch (kindOf(cause)) {
    case SqliteFailureKind::Locked:
        text += QStringLiteral("It is in use by another program. Close the other program (another copy of Folvia, a "
                               "backup or sync tool) and start Folvia again.");
        break;
    case SqliteFailureKind::Damaged:
        text += QStringLiteral("The file is damaged or is not a database. ") + damagedAdvice(file);
        break;
    case SqliteFailureKind::CannotWrite:
        text += QStringLiteral("The file or its folder cannot be written. Check that the workspace folder exists and "
                               "that you may write to it, then start Folvia again.");
        break;
    case SqliteFailureKind::DiskFull:
        text += QStringLiteral("The disk is full. Free some space and start Folvia again.");
        break;
    case SqliteFailureKind::Other:
        // The one branch that shows the text of the cause; the others put plain advice in its
        // place.
        text += QStringLiteral("Reason: ") + platform::printable(cause) +
                QStringLiteral("\nCheck the file and the workspace folder, then start Folvia again.");
        break;
    }
    return text;
}

// The base class is initialized before m_path, so the message is built from path before the move
// empties it.
WorkspaceFileError::WorkspaceFileError(WorkspaceFile file, QString path, const std::exception_ptr &cause)
    : AppError(workspaceFileFailureText(file, path, cause)), m_file(file), m_path(std::move(path))
{
}

std::exception_ptr asWorkspaceFileError(WorkspaceFile file, const QString &path, const std::exception_ptr &cause)
{
    try {
        std::rethrow_exception(cause);
    } catch (const WorkspaceFileError &) {
        // Keeps the file and path named by the first wrapper, even when this call passes others,
        // and avoids a message nested in a message.
        return cause;
    } catch (...) {
        return std::make_exception_ptr(WorkspaceFileError(file, path, cause));
    }
}

} // namespace folvia::storage
