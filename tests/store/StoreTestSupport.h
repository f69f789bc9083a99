#pragma once
// Helpers of the store tests: a device root with its "Internal Memory" volume, and the sqlite3
// command-line tool to read a database file back and to shape test files.

#include <string>

#include "TestSupport.h"

namespace storetest {

// A temporary device root holding the "Internal Memory" folder.
class StoreRoot : public druvtest::TempDeviceRoot {
public:
    StoreRoot();
    // The host path of "\Internal Memory\<sName>".
    [[nodiscard]] std::string HostPath(const std::string& sName = "Q7.db") const;
};

// Runs the sqlite3 tool on a host file with one argument (SQL or a dot command) and returns what
// it printed to stdout (rows as "a|b|c" lines).
std::string Sqlite3(const std::string& sHostFile, const std::string& sCommand);

}  // namespace storetest
