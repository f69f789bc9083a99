#pragma once
// Manual- and auto-reset events; named events are shared by name inside the process.

#include <memory>
#include <string_view>

#include "platform/Wait.h"

namespace platform {

class Event final : public Waitable {
public:
    Event(bool bManualReset, bool bInitialState);
    ~Event() override = default;

    // Returns the event of that name, creating it with the given kind and state when no live
    // event has the name yet (an existing event keeps its own kind and state).
    [[nodiscard]] static std::shared_ptr<Event> OpenNamed(std::string_view sName, bool bManualReset,
                                                          bool bInitialState);

    // Signals the event: an auto-reset event wakes one waiter (or stays set until one comes),
    // a manual-reset event wakes every waiter and stays set until Reset.
    void Set();
    void Reset();
    [[nodiscard]] bool IsSet() const;

private:
    bool IsSignalledLocked() const override;
    void ConsumeLocked() override;

    const bool m_bManualReset;
    bool m_bSignalled;  // guarded by the wait lock
};

}  // namespace platform
