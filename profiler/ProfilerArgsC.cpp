#include "ProfilerArgsC.h"

#include <cstring>
#include <iterator>

#include "platform/Text.h"

namespace {
// Appends up to nLen bytes of pData to the NUL-terminated text of acBuf (nUsed bytes), keeping
// room for the terminator: a bounded concatenation.
template <size_t N>
void AppendBounded(char (&acBuf)[N], size_t& nUsed, const char* pData, size_t nLen) {
    const size_t nRoom = N - 1 - nUsed;
    const size_t n = nLen < nRoom ? nLen : nRoom;
    std::memcpy(acBuf + nUsed, pData, n);
    nUsed += n;
    acBuf[nUsed] = '\0';
}
}  // namespace

bool ProfilerArgsC::IsOption(std::string_view sArg) {
    return sArg.size() > 1 && sArg[0] == '-' && !(sArg[1] >= '0' && sArg[1] <= '9');
}

void ProfilerArgsC::AddArg(char* pText, size_t nLen) {
    pText[nLen] = '\0';
    m_vArgs.emplace_back(pText, nLen);
    m_nTextUsed += nLen + 1;
}

void ProfilerArgsC::Split(std::wstring_view sCommandLine) {
    m_vArgs.clear();
    m_mapOptions.clear();
    m_nTextUsed = 0;
    char acJoin[512];  // the work buffer of a quoted argument
    size_t nJoin = 0;
    bool bQuoted = false;
    size_t i = 0;
    while (m_vArgs.size() < kMaxArgs) {
        while (i < sCommandLine.size() && sCommandLine[i] == L' ') {
            ++i;
        }
        if (i >= sCommandLine.size()) {
            break;
        }
        size_t j = sCommandLine.find(L' ', i);
        if (j == std::wstring_view::npos) {
            j = sCommandLine.size();
        }
        const std::string sToken = platform::WideToUtf8(sCommandLine.substr(i, j - i));
        i = j;
        const size_t nToken = sToken.size();
        if (nToken + 1 > std::size(m_acText) - m_nTextUsed) {
            continue;  // does not fit into the buffer: dropped
        }
        char* pPlace = m_acText + m_nTextUsed;
        std::memcpy(pPlace, sToken.data(), nToken);
        pPlace[nToken] = '\0';
        const bool bEndsQuote = nToken > 0 && pPlace[nToken - 1] == '"';

        if (!bQuoted) {
            if (nToken == 0 || pPlace[0] != '"') {
                AddArg(pPlace, nToken);
            } else if (bEndsQuote) {
                // '"ab"' -> ab; a lone '"' both opens and closes: the empty argument.
                const size_t nInner = nToken >= 2 ? nToken - 2 : 0;
                std::memmove(pPlace, pPlace + 1, nInner);
                AddArg(pPlace, nInner);
            } else {
                nJoin = 0;
                acJoin[0] = '\0';
                AppendBounded(acJoin, nJoin, pPlace + 1, nToken - 1);
                bQuoted = true;
            }
            continue;
        }
        AppendBounded(acJoin, nJoin, " ", 1);
        AppendBounded(acJoin, nJoin, pPlace, bEndsQuote ? nToken - 1 : nToken);
        if (bEndsQuote) {
            // The joined argument takes the closing token's place, bounded by the space left.
            const size_t nRoom = std::size(m_acText) - m_nTextUsed - 1;
            const size_t n = nJoin < nRoom ? nJoin : nRoom;
            std::memcpy(pPlace, acJoin, n);
            AddArg(pPlace, n);
            bQuoted = false;
        }
    }
    BuildOptions();
}

void ProfilerArgsC::BuildOptions() {
    // A value belongs to the most recent option; values before any option belong to none. A
    // repeated option adds its values to the same entry.
    std::vector<std::string>* pCurrent = nullptr;
    for (const std::string& sArg : m_vArgs) {
        if (IsOption(sArg)) {
            pCurrent = &m_mapOptions[sArg];
        } else if (pCurrent != nullptr) {
            pCurrent->push_back(sArg);
        }
    }
}

bool ProfilerArgsC::Has(std::string_view sOption) const { return m_mapOptions.find(sOption) != m_mapOptions.end(); }

const std::vector<std::string>* ProfilerArgsC::Values(std::string_view sOption) const {
    auto it = m_mapOptions.find(sOption);
    return it == m_mapOptions.end() ? nullptr : &it->second;
}
