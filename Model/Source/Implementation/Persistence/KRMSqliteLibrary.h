// SQLite's process-wide set-up and tear-down; the model root calls them as
// it starts and as it ends. SQLite runs in multi-thread mode: each connection
// is used by one queue at a time, while connections on different queues
// run at once, so the library keeps its own global state locked.
//
// Our connections are counted (KRMSqliteDatabase opens and closes through
// the two calls below). SQLite must never be shut down under an open
// connection: that frees the global state its other threads are inside and
// they wait forever on its locks. So terminating with connections still
// open only marks the shut-down, and the last close carries it out.
#pragma once

// Call before any database is opened (SQLite takes its configuration only
// while it is shut down). With connections of ours still open it keeps the
// running library as it is and cancels a shut-down that was waiting.
bool KRMSqliteInitialize();
// Shuts SQLite down now, or at the last close if a connection is open.
// Any thread; never blocks on a database.
void KRMSqliteTerminate();

// Bracket one connection's life: begin before sqlite3_open_v2 (so no
// shut-down can run while it opens), end after its handle is released.
void KRMSqliteConnectionWillOpen();
void KRMSqliteConnectionDidClose();
