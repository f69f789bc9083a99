/*
 * Holds its own copy of a text and copies it out with the terminator, or reports the size needed.
 */
#include "interface/TSCOMStrEventC.h"

#include <cstring>

TSCOMStrEventC::TSCOMStrEventC(const std::string& sText) : TSEventC(TT_COMStr), m_sText(sText) {}

TSCOMStrEventC::~TSCOMStrEventC() = default;

bool TSCOMStrEventC::CopyCOMString(char* pszBuf, unsigned u32Size, unsigned& u32Len) {
    u32Len = static_cast<unsigned>(m_sText.size()) + 1;
    if (pszBuf == nullptr) {
        return true;
    }
    // The terminator needs a byte too: a text of 5 characters fails with size 5 and fits with size
    // 6.
    if (u32Size <= m_sText.size()) {
        return false;
    }
    std::memcpy(pszBuf, m_sText.c_str(), m_sText.size() + 1);
    return true;
}

unsigned TSCOMStrEventC::GetStrLength() { return static_cast<unsigned>(m_sText.size()); }

TSEventC* TSCOMStrEventC::Clone() { return new TSCOMStrEventC(m_sText); }

TSEventC::TypeT TSCOMStrEventC::getCOMEvtType() const { return m_sText.empty() ? TT_COMStrEmpty : TT_COMStr; }
