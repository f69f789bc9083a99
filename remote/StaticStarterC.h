#pragma once
// How the board bring-up resumes static raw-data recording: the static recorder's StartStatic
// with the stored static settings. The recorder derives from this class and binds itself at
// start-up; until then a start fails, so the bring-up takes its failure road.
//
// StartStatic is called on the thread that runs the system's Start.

#include <atomic>

class StaticConfigC;

class StaticStarterC {
public:
    StaticStarterC() = default;
    StaticStarterC(const StaticStarterC&) = delete;
    StaticStarterC& operator=(const StaticStarterC&) = delete;
    virtual ~StaticStarterC() = default;

    // Starts recording with oSettings; true when it runs.
    [[nodiscard]] virtual bool StartStatic(const StaticConfigC& /*oSettings*/) { return false; }

    // The starter bound now; this class's, which fails, until one is bound.
    [[nodiscard]] static StaticStarterC& Bound() {
        StaticStarterC* pBound = bound().load();
        return pBound != nullptr ? *pBound : none();
    }
    // Binds pStarter; null restores the failing one. The object must outlive its binding.
    static void Bind(StaticStarterC* pStarter) { bound().store(pStarter); }

private:
    static std::atomic<StaticStarterC*>& bound() {
        static std::atomic<StaticStarterC*> s_pBound{nullptr};
        return s_pBound;
    }
    static StaticStarterC& none() {
        static StaticStarterC s_oNone;
        return s_oNone;
    }
};
