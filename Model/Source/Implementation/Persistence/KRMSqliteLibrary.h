// SQLite's process-wide set-up and tear-down; the model root calls them as
// it starts and as it ends. SQLite runs in multi-thread mode: each connection
// is used by one queue at a time, while connections on different queues
// run at once, so the library keeps its own global state locked.
//
// Call before any database is opened (SQLite takes its configuration only
// while it is shut down). Any thread, but not concurrently with database use.
#pragma once

bool KRMSqliteInitialize();
void KRMSqliteTerminate();
