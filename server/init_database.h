#pragma once
#include "server/config.h"

namespace tolva::server {

// Loads the schema of the engine and the demo rows into a database that has
// no FORUM table yet, and makes the upload folders of the demo's rooms.
// Returns a process exit status; reports on stderr.
int InitDatabase(const Config& config);

// Rebuilds the kept counts of every room from the rows (making their table in
// a database that predates it). Safe while the site runs. Returns an exit status.
int RecountDatabase(const Config& config);

}  // namespace tolva::server
