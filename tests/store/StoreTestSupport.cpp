/*
 * Creates the folder the tests store in and passes commands to the sqlite3 tool through the shell.
 */
#include "StoreTestSupport.h"

#include <filesystem>

namespace storetest {

namespace {
std::string ShellQuote(const std::string& s) {
    std::string sOut = "'";
    for (char c : s) {
        // A quote cannot be escaped inside single quotes, so it closes the string, adds \' and
        // reopens it: a'b becomes 'a'\''b'.
        sOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return sOut + "'";
}
}  // namespace

StoreRoot::StoreRoot() { std::filesystem::create_directories(Path() + "/Internal Memory"); }

std::string StoreRoot::HostPath(const std::string& sName) const { return Path() + "/Internal Memory/" + sName; }

std::string Sqlite3(const std::string& sHostFile, const std::string& sCommand) {
    return druvtest::CommandOutput("sqlite3 -batch " + ShellQuote(sHostFile) + " " + ShellQuote(sCommand) + " 2>&1");
}

}  // namespace storetest
