#pragma once
// The link through which the host application's text leaves the receiver: the Bluetooth link,
// from the moment its reader thread first runs. Serialises its own callers; the link's write lock
// serialises the writes themselves.


#include "common/CriticalSectionC.h"

class SerialLinkC;

class ActiveLinkC {
public:
    // The singleton, created on first use.
    static ActiveLinkC* getInstance();

    ActiveLinkC(const ActiveLinkC&) = delete;
    ActiveLinkC& operator=(const ActiveLinkC&) = delete;

    void setLink(SerialLinkC* pLink);
    // Writes the text with "\r\n" to the link (SerialLinkC::WriteLine). Returns 0 when written,
    // 3 when the port's write failed, 26 when the port accepted nothing 100 times in a row, 6 when
    // no link is set yet, 2 for a null text.
    [[nodiscard]] int send(const char* pszText);

private:
    ActiveLinkC() = default;

    SerialLinkC* m_pLink = nullptr;  // guarded by m_csLink
    CriticalSectionC m_csLink;
};
