#pragma once
// Makes the loader of an object type from a registration table: the device's own image loaders
// (710, 716, 717, 718, 719) and the GNSS board's firmware loader (714) are built in; a loader built elsewhere (and a test's) is added with addLoader before the upload
// that needs it. A type without a registration has no loader.

#include <cstdint>

namespace LDR {

class AbstractLoaderC;

struct LoaderRegistrationT {
    uint16_t usType = 0;
    // A new loader, or null when it cannot be made.
    AbstractLoaderC* (*pfnCreate)() = nullptr;
    // The loader halts the GNSS board's and the remote links' readers for good (board firmware).
    bool bHaltsLinks = false;
};

class LoaderFactory {
public:
    // Prints "Loader factory physical object type: %d". Returns 0 with poLoader set, 10 (no loader
    // for the type), or 4 when the loader cannot be made; poLoader is then null.
    [[nodiscard]] virtual int createLoader(uint16_t usType, AbstractLoaderC*& poLoader);
    // Deletes the loader and clears the pointer.
    virtual void releaseLoader(AbstractLoaderC*& poLoader);
    virtual ~LoaderFactory() = default;

    // Adds a registration, or replaces the one of the same type. Not for use during an upload.
    static void addLoader(const LoaderRegistrationT& oRegistration);
    // True once a loader that halts the links has been made in this process.
    [[nodiscard]] static bool linksHalted();
};

}  // namespace LDR
