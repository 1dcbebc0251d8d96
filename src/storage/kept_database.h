// SPDX-License-Identifier: MIT
#pragma once

#include <platform/sqlite/database.h>

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

namespace folvia::storage {

// The open-once rule the index, columns and vectors databases share: the
// service keeps the handle it opened and hands it out while it is open; once
// it has been dropped or closed, the next caller opens the file again.

// The kept handle while it is open, else none.
platform::sqlite::DatabasePtr openKeptHandle(const platform::sqlite::DatabasePtr &kept);

// The kept handle while it is open; otherwise opens the file at path() with
// the schema and keeps the new handle. A failure is passed on and leaves no
// handle kept. Callers let one opening run at a time, each with its own guard
// because the guards cover different work: the index's opening flag, polled
// in 10 ms steps, also covers its file deletions; the vector store's lock is
// held by its writers too.
QCoro::Task<platform::sqlite::DatabasePtr> openOnce(platform::sqlite::DatabasePtr &kept, std::function<QString()> path,
                                                    platform::sqlite::Schema schema);

} // namespace folvia::storage
