/*
 * Holds one process-wide sender pointer; Bound() falls back to a static do-nothing object, so
 * callers need no null test.
 */
#include "gnss/BaseDataSenderC.h"

#include <atomic>

namespace {
BaseDataSenderC s_oNone;
std::atomic<BaseDataSenderC*> s_pBound{nullptr};
}  // namespace

void BaseDataSenderC::SendBaseData(const uint8_t* /*pData*/, uint32_t /*nLength*/) {}

BaseDataSenderC& BaseDataSenderC::Bound() {
    BaseDataSenderC* pBound = s_pBound.load();
    return pBound != nullptr ? *pBound : s_oNone;
}

void BaseDataSenderC::Bind(BaseDataSenderC* pSender) { s_pBound.store(pSender); }
