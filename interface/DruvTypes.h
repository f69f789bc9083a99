#pragma once
// Types that appear in the signatures of the exported interface. Their names must be exactly these
// so that the host links against the right symbols. The values of the enumerations are the
// host's; the library itself uses only the few values its operations name.

#include <cstdint>

// The event type of AddEvent: the same numbering as TSEventC::TypeT.
enum TypeT : int32_t {
    TT_Key = 0,
    TT_COMStr = 1,
    TT_COMStrEmpty = 2,
    TT_PoolChanged = 3,
    TT_VornMsg = 4,
    TT_Timer = 5,
    TT_Touch = 6,
    TT_AngleMeas = 7,
    TT_None = 8,
};

// Message code of a TSVornMsgEventC.
enum EVENT_TYPE : int32_t {};
// Pool of an FPPoolChangedEventC.
enum SPL_POOL_SELECT : int32_t {};
// Unit of a measurement word (KDWWordToSystem).
enum SPL_UNIT : int32_t {};
enum CSV_OPTION : int32_t {};
enum CSV_SappCalDataStreamT : int32_t {};

namespace CSV {
enum SensorTypePropertyT : int32_t {};
}  // namespace CSV

namespace CMN {
// The host's listener; the library only stores a pointer to it.
class IEvent;
class IAppEvent {
public:
    enum TypeT : int32_t {};
};
enum DeviceType : int32_t {};
}  // namespace CMN
