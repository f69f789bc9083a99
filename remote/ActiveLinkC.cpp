/*
 * Keeps the current link under m_csLink: setLink replaces it, and send holds the same lock through
 * the whole write, so the link cannot be exchanged halfway.
 */
#include "remote/ActiveLinkC.h"

#include "common/ResultCodes.h"
#include "common/SerialLinkC.h"

ActiveLinkC* ActiveLinkC::getInstance() {
    static ActiveLinkC* const s_pInstance = new ActiveLinkC();
    return s_pInstance;
}

void ActiveLinkC::setLink(SerialLinkC* pLink) {
    ScopedLockC lock(&m_csLink);
    m_pLink = pLink;
}

int ActiveLinkC::send(const char* pszText) {
    if (pszText == nullptr) {
        return RESULT_BAD_ARGUMENT;
    }
    ScopedLockC lock(&m_csLink);
    if (m_pLink == nullptr) {
        return RESULT_NO_RESPONSE;
    }
    return m_pLink->WriteLine(pszText);
}
