/*
 * Keeps the first non-empty version text and hands out copies under a lock.
 */
#include "gnss/NvtVersionC.h"

bool NvtVersionC::capture(std::string_view sText) {
    if (sText.empty()) {
        return false;
    }
    ScopedLockC lock(&m_csText);
    // Test and store share one lock, so two concurrent captures cannot both succeed.
    if (!m_sText.empty()) {
        return false;
    }
    m_sText.assign(sText.substr(0, CAPACITY - 1));
    return true;
}

bool NvtVersionC::empty() const {
    ScopedLockC lock(&m_csText);
    return m_sText.empty();
}

std::string NvtVersionC::get() const {
    ScopedLockC lock(&m_csText);
    return m_sText;
}

void NvtVersionC::resetForTest() {
    ScopedLockC lock(&m_csText);
    m_sText.clear();
}
