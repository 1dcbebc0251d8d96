// SPDX-License-Identifier: MIT
#pragma once

#include <storage/preferences_store.h>

#include <QString>

#include <qcoro/qcorotask.h>

namespace folvia::storage {

// Prepares a newly chosen workspace folder before anything records it:
// creates it with its missing parents, proves it can be written with a probe
// file of a name no user file has, and reopens the preferences store on the
// folder's preferences database (creating it there; an existing one is used
// as it is). A folder that holds no databases yet also gets an empty vectors
// database, so that a start after a quit in the middle of the wizard does not
// take it for an older workspace that needs the upgrade.
//
// Any failure is raised as "Failed to initialize databases: " followed by the
// cause; database_directory is never written here, and the folder that was
// in use before keeps its files.
QCoro::Task<> updateDatabasePaths(PreferencesStore &preferences, QString folder);

} // namespace folvia::storage
