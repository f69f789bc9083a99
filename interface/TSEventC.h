#pragma once
// The root of the host event family. The host builds events and passes them to
// CDruvInterface::SendEvent; the event manager queues a clone of each by its type and hands the
// data back through the getters. The field layout and the order of the virtual operations are
// part of the interface the host is compiled against: do not reorder them.

#include <cstdint>

#include "interface/DruvExport.h"
#include "interface/DruvTypes.h"

class DRUV_EXPORT TSEventC {
public:
    // Selects the event manager's queue (queues 0 to 6); 7 only raises the generic signal.
    enum TypeT : int32_t {
        TT_Key = 0,
        TT_COMStr = 1,
        TT_COMStrEmpty = 2,  // what an empty serial text would report; rejected when sent
        TT_PoolChanged = 3,
        TT_VornMsg = 4,
        TT_Timer = 5,
        TT_Touch = 6,
        TT_AngleMeas = 7,
        TT_None = 8,  // a default-constructed event; rejected when sent
    };

    TSEventC();
    explicit TSEventC(TypeT eType);

    // The virtual operations in their slot order. The base answers are neutral values.
    virtual ~TSEventC();
    // 0.
    virtual uint16_t GetTimerId();
    // 0.
    virtual uint16_t GetKeyCode();
    // Leaves both outputs untouched.
    virtual void GetTouchCode(uint16_t& u16X, uint16_t& u16Y);
    // 1.
    virtual EVENT_TYPE GetMessageCode();
    // 2.
    virtual SPL_POOL_SELECT GetPoolID();
    // 0.
    virtual uint16_t GetPoolEntryID();
    // False, u32Len untouched.
    virtual bool CopyCOMString(char* pszBuf, unsigned u32Size, unsigned& u32Len);
    // 0.
    virtual unsigned GetStrLength();
    // A new heap object of the concrete class with the same data; the caller owns it.
    virtual TSEventC* Clone() = 0;

    [[nodiscard]] TypeT GetEventType() const;

private:
    TypeT m_eType;
};
