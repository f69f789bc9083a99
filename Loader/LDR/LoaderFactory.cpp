/*
 * Looks up an object type in a process-wide table and constructs the loader registered for it. The
 * table starts with the built-in types and can be changed through addLoader, whose entries
 * createLoader then finds in the same way. The caller owns the loader it receives and hands it
 * back through releaseLoader.
 */
#include "Loader/LDR/LoaderFactory.h"

#include <atomic>
#include <new>
#include <vector>

#include "Loader/LDR/AbstractLoaderC.h"
#include "Loader/LDR/BootloaderLoaderC.h"
#include "Loader/LDR/LayoutLoaderC.h"
#include "Loader/LDR/SMMLoaderC.h"
#include "Loader/LDR/StartlogoLoaderC.h"
#include "Loader/LDR/WinCEFWSubloaderC.h"
#include "Loader/LDR/LdrResult.h"
#include "platform/Debug.h"

namespace LDR {

namespace {

std::atomic<bool> s_bLinksHalted{false};

// The constructor arguments are template arguments, so each instance is a plain function without
// parameters and fits pfnCreate. Running out of memory gives null instead of an exception.
template <typename LoaderT, auto... Args>
AbstractLoaderC* Make() {
    return new (std::nothrow) LoaderT(Args...);
}

// The device's own objects.
std::vector<LoaderRegistrationT>& Registrations() {
    // Built on first use, so addLoader also works from another file's static initialiser.
    static auto* s_pTable = new std::vector<LoaderRegistrationT>{
        {POT_WINCE_FW, &Make<SUB::WinCEFWSubloaderC>, false},
        {POT_LAYOUT, &Make<SUB::LayoutLoaderC>, false},
        {POT_START_LOGO, &Make<SUB::StartlogoLoaderC, 1>, false},
        {POT_EBOOT, &Make<SUB::BootloaderLoaderC, SUB::BootloaderLoaderC::KIND_EBOOT>, false},
        {POT_FIRST_BOOT, &Make<SUB::BootloaderLoaderC, SUB::BootloaderLoaderC::KIND_FIRST_BOOT>, false},
        {POT_SMM, &Make<SUB::SMMLoaderC>, true},
    };  // lives to the end
    return *s_pTable;
}

// The pointer refers into the vector; do not keep it across addLoader, which may move the entries.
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
    // Set only once the loader exists, so a failed construction leaves the flag as it was.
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
    // Replacing in place keeps one entry per type, so the first match in FindRegistration is the
    // right one.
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
