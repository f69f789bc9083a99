#pragma once
// The values that the board-log parsers read from other subsystems, and the one status LED they
// drive: the antenna phase-centre height of the configuration, the POS status LED and whether
// static recording runs. The base class gives safe defaults (height 0.0, LED ignored, not
// recording); whoever wires the system derives from it, binds the real sources with Bind at
// start-up, and tests pass their own to the parsers.
//
// The methods are called on the threads that run the parsers (the board's command-port reader,
// the static recorder, the position query), so an implementation must be safe to call from them.

#include <cstdint>

class GnssEnvironmentC {
public:
    GnssEnvironmentC() = default;
    GnssEnvironmentC(const GnssEnvironmentC&) = delete;
    GnssEnvironmentC& operator=(const GnssEnvironmentC&) = delete;
    virtual ~GnssEnvironmentC() = default;

    // The antenna phase-centre height of the configured antenna, metres.
    [[nodiscard]] virtual double PhaseCenterHeight() const;
    // Sets the POS status LED (DisplayMgr's LED 3) to mode nMode: 0 no satellites tracked, 1
    // fewer than four or no usable solution, 2 single or fixed position, 3 float, 4 fixed RTK.
    virtual void SetPosLed(int32_t nMode);
    // True while static raw-data recording runs.
    [[nodiscard]] virtual bool IsRecording() const;

    // The environment bound at start-up; the defaults of this class until one is bound.
    [[nodiscard]] static GnssEnvironmentC& Bound();
    // Binds pEnvironment for every parser that was not given one of its own; null restores the
    // defaults. The object must outlive its binding.
    static void Bind(GnssEnvironmentC* pEnvironment);
};
