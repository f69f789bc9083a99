#include "Loader/LDR/LoaderFactory.h"

#include <atomic>
#include <vector>

#include "Loader/LDR/AbstractLoaderC.h"
#include "Loader/LDR/LdrResult.h"
#include "platform/Debug.h"

namespace LDR {

namespace {

std::atomic<bool> s_bLinksHalted{false};

std::vector<LoaderRegistrationT>& Registrations() {
    static auto* s_pTable = new std::vector<LoaderRegistrationT>();  // lives to the end
    return *s_pTable;
}

const LoaderRegistrationT* FindRegistration(uint16_t usType) {
    for (const LoaderRegistrationT& r : Registrations()) {
        if (r.usType == usType) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace

int LoaderFactory::createLoader(uint16_t usType, AbstractLoaderC*& poLoader) {
    platform::DebugPrintf("Loader factory physical object type: %d", usType);
    poLoader = nullptr;
    const LoaderRegistrationT* pReg = FindRegistration(usType);
    if (pReg == nullptr || pReg->pfnCreate == nullptr) {
        return LDR_NO_LOADER;
    }
    poLoader = pReg->pfnCreate();
    if (poLoader == nullptr) {
        return LDR_DATA_INVALID;
    }
    if (pReg->bHaltsLinks) {
        s_bLinksHalted.store(true);
    }
    return LDR_OK;
}

void LoaderFactory::releaseLoader(AbstractLoaderC*& poLoader) {
    delete poLoader;
    poLoader = nullptr;
}

void LoaderFactory::addLoader(const LoaderRegistrationT& oRegistration) {
    std::vector<LoaderRegistrationT>& v = Registrations();
    for (LoaderRegistrationT& r : v) {
        if (r.usType == oRegistration.usType) {
            r = oRegistration;
            return;
        }
    }
    v.push_back(oRegistration);
}

bool LoaderFactory::linksHalted() { return s_bLinksHalted.load(); }

}  // namespace LDR
