#pragma once
// The profiler's command-line splitting: the wide command line, as the
// program receives it without its name, becomes at most 15 arguments whose texts share one
// 511-byte buffer, and the arguments become the option table (option text -> its value texts).
//
// Sample: L"-start -i 97 -mode \"l\"" -> arguments "-start" "-i" "97" "-mode" "l"
//         -> options {"-start": [], "-i": ["97"], "-mode": ["l"]}
// Used by ProfilerC on the program's one thread.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class ProfilerArgsC {
public:
    // The argument list has 16 entries; the first holds the program name.
    static constexpr size_t kMaxArgs = 15;

    // Splits sCommandLine and builds the option table; replaces any earlier result.
    //  - tokens are separated by runs of blanks (only ' ');
    //  - each token is converted to UTF-8 (the host's code page) into the next free place of the
    //    511-byte buffer; a token that does not fit whole, with its terminator, is dropped;
    //  - a token that begins with '"' and ends with '"' is one argument without the two quotes;
    //    a lone '"' gives an empty argument, as '""' does;
    //  - a token that begins with '"' and does not end with one opens a quoted argument: the
    //    following tokens are joined to it with single blanks (in a 512-byte work buffer, bounded)
    //    until a token that ends with '"'; the joined text, without the quotes, takes that closing
    //    token's place in the buffer, bounded by the space left. An argument never closed is lost;
    //  - splitting stops after 15 arguments.
    void Split(std::wstring_view sCommandLine);

    // The arguments, without the program name.
    [[nodiscard]] const std::vector<std::string>& Args() const { return m_vArgs; }
    // True when sOption is in the option table.
    [[nodiscard]] bool Has(std::string_view sOption) const;
    // The values of sOption, or nullptr when it is not in the table.
    [[nodiscard]] const std::vector<std::string>* Values(std::string_view sOption) const;

    // An option is longer than one character, begins with '-', and its second character is not a
    // decimal digit ("-5" is a value).
    [[nodiscard]] static bool IsOption(std::string_view sArg);

private:
    void AddArg(char* pText, size_t nLen);
    void BuildOptions();

    char m_acText[511] = {};
    size_t m_nTextUsed = 0;  // bytes of m_acText taken by arguments; never above std::size(m_acText)
    std::vector<std::string> m_vArgs;
    std::map<std::string, std::vector<std::string>, std::less<>> m_mapOptions;
};
