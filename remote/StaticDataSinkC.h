#pragma once
// Where the LOG output hands the board's raw binary logs while static recording runs: the static
// recorder's PostData. The static recorder derives from this class and binds itself at start-up;
// until then the blocks are dropped.
//
// PostData is called on the response packager's dispatch thread.

#include <atomic>

class StaticDataSinkC {
public:
    StaticDataSinkC() = default;
    StaticDataSinkC(const StaticDataSinkC&) = delete;
    StaticDataSinkC& operator=(const StaticDataSinkC&) = delete;
    virtual ~StaticDataSinkC() = default;

    // One binary board log of nLength bytes for the recording.
    virtual void PostData(const char* /*pData*/, int /*nLength*/) {}

    // The sink bound now; this class's, which drops the blocks, until one is bound.
    [[nodiscard]] static StaticDataSinkC& Bound() {
        StaticDataSinkC* pBound = bound().load();
        return pBound != nullptr ? *pBound : none();
    }
    // Binds pSink; null restores the dropping sink. The object must outlive its binding.
    static void Bind(StaticDataSinkC* pSink) { bound().store(pSink); }

private:
    static std::atomic<StaticDataSinkC*>& bound() {
        static std::atomic<StaticDataSinkC*> s_pBound{nullptr};
        return s_pBound;
    }
    static StaticDataSinkC& none() {
        static StaticDataSinkC s_oNone;
        return s_oNone;
    }
};
