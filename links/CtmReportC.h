#pragma once
// Where the NTRIP client's rover path reports a decoded coordinate transformation (kind 1: datum
// and seven parameters, kind 2: projection) to the remote protocol's CTM subscribers. Until the
// CTM handlers bind their reporter a report goes nowhere; the record is stored all the same.
//
// Threads: notifyCTM runs on the TCP receive thread; Bind before any link starts.
#include <atomic>

class CoordTransConfigC;

class CtmReportC {
public:
    CtmReportC() = default;
    CtmReportC(const CtmReportC&) = delete;
    CtmReportC& operator=(const CtmReportC&) = delete;
    virtual ~CtmReportC() = default;

    // Reports one record; 0 when it was delivered, -1 for none.
    virtual int notifyCTM(int /*nKind*/, const CoordTransConfigC& /*oRecord*/) { return 0; }

    // The reporter bound now; this class's, which reports nothing, until one is bound.
    [[nodiscard]] static CtmReportC& Bound() {
        CtmReportC* pBound = bound().load();
        return pBound != nullptr ? *pBound : none();
    }
    // Binds pReport; null restores the default. The object must outlive its binding.
    static void Bind(CtmReportC* pReport) { bound().store(pReport); }

private:
    static std::atomic<CtmReportC*>& bound() {
        static std::atomic<CtmReportC*> s_pBound{nullptr};
        return s_pBound;
    }
    static CtmReportC& none() {
        static CtmReportC s_oNone;
        return s_oNone;
    }
};
