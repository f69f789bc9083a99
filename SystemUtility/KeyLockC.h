#pragma once
// How the device services disable the keys during a firmware upload. The key monitor provides
// it; until one is installed there are no keys to disable.

class KeyLockC {
public:
    virtual ~KeyLockC() = default;
    virtual void SetDisabled(bool bDisabled) = 0;
};
