#pragma once
// The board command lists of static raw-data recording: the raw-observation and ephemeris logs
// at an interval, and the commands that end them. The static recorder derives from this class
// and binds itself at start-up; until then the lists are empty, so the engine sends nothing.
//
// The lists are asked for on the threads that send them (command consumers, the bring-up).

#include <atomic>
#include <string>
#include <vector>

class StaticLogListsC {
public:
    StaticLogListsC() = default;
    StaticLogListsC(const StaticLogListsC&) = delete;
    StaticLogListsC& operator=(const StaticLogListsC&) = delete;
    virtual ~StaticLogListsC() = default;

    // The "log" commands of the raw logs, the observations every fInterval seconds.
    [[nodiscard]] virtual std::vector<std::string> GetLogCommands(float /*fInterval*/) { return {}; }
    // The "unlog" commands of the same logs.
    [[nodiscard]] virtual std::vector<std::string> GetUnlogCommands() { return {}; }

    // The lists bound now; this class's empty lists until one is bound.
    [[nodiscard]] static StaticLogListsC& Bound() {
        StaticLogListsC* pBound = bound().load();
        return pBound != nullptr ? *pBound : none();
    }
    // Binds pLists; null restores the empty lists. The object must outlive its binding.
    static void Bind(StaticLogListsC* pLists) { bound().store(pLists); }

private:
    static std::atomic<StaticLogListsC*>& bound() {
        static std::atomic<StaticLogListsC*> s_pBound{nullptr};
        return s_pBound;
    }
    static StaticLogListsC& none() {
        static StaticLogListsC s_oNone;
        return s_oNone;
    }
};
