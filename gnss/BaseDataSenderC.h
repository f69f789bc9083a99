#pragma once
// Where a base's correction output goes on its way to the NTRIP caster: the correction-port
// reader hands every block it read to the bound sender. The base class sends nothing, which is
// what a base without a caster link does; the NTRIP client derives from it and binds itself when
// it starts.
//
// SendBaseData runs on the correction-port reader thread; Bind may be called from any thread.

#include <cstdint>

class BaseDataSenderC {
public:
    BaseDataSenderC() = default;
    BaseDataSenderC(const BaseDataSenderC&) = delete;
    BaseDataSenderC& operator=(const BaseDataSenderC&) = delete;
    virtual ~BaseDataSenderC() = default;

    // Passes nLength bytes of the board's correction output on to the caster.
    virtual void SendBaseData(const uint8_t* pData, uint32_t nLength);

    // The sender bound now; this class's do-nothing sender until one is bound.
    [[nodiscard]] static BaseDataSenderC& Bound();
    // Binds pSender; null restores the do-nothing sender. The object must outlive its binding.
    static void Bind(BaseDataSenderC* pSender);
};
