/*
 * Gives the loader framework fake loaders whose results are scripted per object type and whose
 * calls are recorded in order. UseFake stores the script and registers MakeFake; a FakeLoaderC
 * learns its type in startLoader and from then on looks up its answers under that type. Scripts,
 * events and received bytes are shared by all fakes and last for the whole process, so they carry
 * over between tests until cleared.
 */
#pragma once
// Scripted loaders for the loader-framework tests, registered for test-only object types.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Loader/LDR/AbstractLoaderC.h"
#include "Loader/LDR/LoaderFactory.h"

namespace ldrtest {

struct FakeScriptT {
    int nStart = 0;
    bool bComplete = true;
    int nLoadData = 0;
    int nFinish = 0;
    std::function<void()> fnOnStart;  // runs inside startLoader
};

// What the fakes were asked, in order ("start 800", "data 2048", "finish", "release").
inline std::vector<std::string>& Events() {
    static std::vector<std::string> v;
    return v;
}
inline std::map<uint16_t, FakeScriptT>& Scripts() {
    static std::map<uint16_t, FakeScriptT> m;
    return m;
}
inline std::vector<uint8_t>& ReceivedData() {
    static std::vector<uint8_t> v;
    return v;
}

class FakeLoaderC final : public LDR::AbstractLoaderC {
public:
    int startLoader(std::span<const uint8_t> aRawHeader) override {
        // The type is the little-endian word at bytes 2 and 3: CE 02 gives 718. The header must
        // hold at least four bytes.
        m_usType = static_cast<uint16_t>(aRawHeader[2] | (aRawHeader[3] << 8));
        Events().push_back("start " + std::to_string(m_usType));
        // A type without a script gets a default one here: result 0 and complete.
        const FakeScriptT& s = Scripts()[m_usType];
        if (s.fnOnStart) {
            s.fnOnStart();
        }
        return s.nStart;
    }
    bool isComplete() override { return Scripts()[m_usType].bComplete; }
    int loadData(const uint8_t* pData, uint32_t nLength) override {
        Events().push_back("data " + std::to_string(nLength));
        ReceivedData().insert(ReceivedData().end(), pData, pData + nLength);
        return Scripts()[m_usType].nLoadData;
    }
    int finishLoad() override {
        Events().push_back("finish");
        return Scripts()[m_usType].nFinish;
    }
    ~FakeLoaderC() override { Events().push_back("release"); }

private:
    uint16_t m_usType = 0;
};

inline LDR::AbstractLoaderC* MakeFake() { return new FakeLoaderC(); }

// Registers the fake for usType with that script.
inline void UseFake(uint16_t usType, const FakeScriptT& oScript, bool bHaltsLinks = false) {
    Scripts()[usType] = oScript;
    LDR::LoaderFactory::addLoader({usType, &MakeFake, bHaltsLinks});
}

}  // namespace ldrtest
