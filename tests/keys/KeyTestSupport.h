#pragma once
// A record of what the hold rules asked of the device, for the key tests: each cue, beep,
// power-off and release action in order, with the process clock's time. The cue keeps its caller
// busy for 2000 ms on the process clock, as the LEDs do.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "system/KeyHoldC.h"

namespace keystest {

class RecordingActionsC final : public KeyActionsC {
public:
    int WorkMode() override {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_nWorkMode;
    }
    size_t LastZdaLength() override {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_nZdaLength;
    }
    void ShowCue(int nCue) override {
        Add("cue " + std::to_string(nCue));
        if (m_bCueWaits) {
            platform::Sleep(2000);
        }
    }
    void Beep(int nPattern) override { Add("beep " + std::to_string(nPattern)); }
    void PowerOff() override { Add("power off"); }
    void Run(KEY_SELECTION eSelection) override { Add("run " + Name(eSelection)); }

    void SetWorkMode(int n) {
        std::lock_guard<std::mutex> lk(m_mtx);
        m_nWorkMode = n;
    }
    void SetZdaLength(size_t n) {
        std::lock_guard<std::mutex> lk(m_mtx);
        m_nZdaLength = n;
    }
    // What happened since the last call.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lk(m_mtx);
        std::vector<std::string> v;
        v.swap(m_vEvents);
        return v;
    }
    // Set: cues take 2000 ms of the process clock (the thread tests); clear for the pure tests.
    bool m_bCueWaits = false;

    static std::string Name(KEY_SELECTION e) {
        static const char* const s_apsz[] = {"none",        "cancel",         "mode switch",
                                             "fix position", "ntrip connect", "almanac reset",
                                             "card format",  "factory reset", "static"};
        return s_apsz[e];
    }

private:
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lk(m_mtx);
        m_vEvents.push_back(s);
    }
    std::mutex m_mtx;
    int m_nWorkMode = 0;
    size_t m_nZdaLength = 0;
    std::vector<std::string> m_vEvents;
};

}  // namespace keystest
