#pragma once
// A record of the statements a process runs, for measuring them apart from
// the server: with TOLVA_SQL_TRACE naming a file, every session of the pool
// appends one line per statement, transaction step and table lock to it.
// The benchmark's replay reads the same lines back. Never set on a site in
// service: parameters are written as they are bound, passwords of forms too.
//
// Line format, fields separated by tabs, texts with \t \n \\ escaped:
//   Q <sql> <param>...     a statement; each param is its type letter and
//                          value: e (Empty) n (Null) b1/b0 i<int> f<double>
//                          d<ISO date> s<text>
//   B | C | R              begin, commit, rollback
//   L <table>              the table lock of an id allocation
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/data/backend.h"

namespace tolva::data {

// The session itself when no trace is asked for, else a session that writes
// what goes through it before passing it on.
std::unique_ptr<Backend> TraceIfAsked(std::unique_ptr<Backend> session);

struct TraceLine {
    char kind = 0;                 // 'Q', 'B', 'C', 'R' or 'L'
    std::string text;              // the SQL, or the table of 'L'
    std::vector<Variant> params;
};
std::string FormatTraceLine(const TraceLine& line);
// False for a line that is not one of the forms above.
bool ParseTraceLine(const std::string& text, TraceLine& line);

}  // namespace tolva::data
