#pragma once
// The static recorder as the function key reaches it: one call starts static recording, or ends
// it when it runs, and beeps. Until the recorder binds itself the call does nothing.
//
// Called on the key thread.

#include <atomic>

class StaticToggleC {
public:
    StaticToggleC() = default;
    StaticToggleC(const StaticToggleC&) = delete;
    StaticToggleC& operator=(const StaticToggleC&) = delete;
    virtual ~StaticToggleC() = default;

    virtual void toggleStatic() {}

    // The recorder bound now; this class's, which does nothing, until one is bound.
    [[nodiscard]] static StaticToggleC& Bound() {
        StaticToggleC* pBound = bound().load();
        return pBound != nullptr ? *pBound : none();
    }
    // Binds pRecorder; null restores the one that does nothing. The object must outlive its binding.
    static void Bind(StaticToggleC* pRecorder) { bound().store(pRecorder); }

private:
    static std::atomic<StaticToggleC*>& bound() {
        static std::atomic<StaticToggleC*> s_pBound{nullptr};
        return s_pBound;
    }
    static StaticToggleC& none() {
        static StaticToggleC s_oNone;
        return s_oNone;
    }
};
