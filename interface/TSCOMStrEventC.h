#pragma once
// A line of serial text for the host; the event owns its copy of the text.

#include <string>

#include "interface/TSEventC.h"

class DRUV_EXPORT TSCOMStrEventC : public TSEventC {
public:
    // The type is TT_COMStr, also for an empty text.
    explicit TSCOMStrEventC(const std::string& sText);
    ~TSCOMStrEventC() override;
    // u32Len is always set to the text length + 1. A null pszBuf is a size query: true. A
    // u32Size not above the text length: false, nothing copied. Otherwise the text and its
    // terminator are copied: true.
    bool CopyCOMString(char* pszBuf, unsigned u32Size, unsigned& u32Len) override;
    // The text length without terminator.
    unsigned GetStrLength() override;
    TSEventC* Clone() override;

private:
    // TT_COMStr for a non-empty text, TT_COMStrEmpty for an empty one.
    [[nodiscard]] TypeT getCOMEvtType() const;

    std::string m_sText;
};
