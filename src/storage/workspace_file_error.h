// SPDX-License-Identifier: MIT
#pragma once

#include <platform/errors.h>

#include <QString>

#include <exception>

namespace folvia::storage {

// The database files of a workspace.
enum class WorkspaceFile { Preferences, Index, Vectors, Columns };

// "preferences", "index", "vectors" or "columns".
QString workspaceFileLabel(WorkspaceFile file);

// A workspace database that could not be opened or read. The message is
// meant for the user: it names the file and its full path, says what went
// wrong in plain words and what the user can do about it. It prints as the
// message alone.
class WorkspaceFileError : public platform::AppError {
public:
    WorkspaceFileError(WorkspaceFile file, QString path, const std::exception_ptr &cause);

    WorkspaceFile file() const { return m_file; }
    const QString &path() const { return m_path; }
    QString printable() const override { return message(); }

private:
    WorkspaceFile m_file;
    QString m_path;
};

// The message of a WorkspaceFileError for these arguments.
QString workspaceFileFailureText(WorkspaceFile file, const QString &path, const std::exception_ptr &cause);

// The failure as a WorkspaceFileError naming the file; a failure that
// already is one passes unchanged.
std::exception_ptr asWorkspaceFileError(WorkspaceFile file, const QString &path, const std::exception_ptr &cause);

} // namespace folvia::storage
