#pragma once
// Drives the loaders of one upload: a small state machine (idle, upload open between objects, an
// object loading) with a budget of tries. Each failed step consumes a try; the last one resets
// the manager. Every successful step refills the budget. Runs on the uploading thread; the
// upload lock of UploadManagerC keeps a second upload out.

#include <cstdint>
#include <span>

namespace LDR {

class AbstractLoaderC;
class LoaderFactory;

enum LOADER_STATE : uint16_t {
    LS_IDLE = 0,
    LS_UPLOAD_OPEN = 1,  // between objects
    LS_LOADING = 2,      // an object is loading, data blocks expected
};

class LoaderManagerC {
public:
    LoaderManagerC();
    ~LoaderManagerC();
    LoaderManagerC(const LoaderManagerC&) = delete;
    LoaderManagerC& operator=(const LoaderManagerC&) = delete;

    // Idle: opens the upload with cTries tries, 0 (4 without a factory). Otherwise a try is
    // consumed: 7, or 6 when it was the last.
    [[nodiscard]] int startUpload(int8_t cTries);
    // Makes and starts the loader of the object's type (the u16 at offset 2 of the raw header).
    // 0 (loading), 19 (no loader; skipped), 17 or 8 (skipped) with the tries refilled; a loader's
    // other code consumes a try (6 when it was the last). 7 or 6 when no upload is open.
    [[nodiscard]] int startLoader(std::span<const uint8_t> aRawHeader);
    // True when the current loader needs no data blocks; the upload is then between objects.
    [[nodiscard]] bool isLoaderComplete();
    // Block nBlock of the object's data; blocks come numbered from 1. 0; a loader's failure
    // (the manager then reset); 8 (6) for a block out of sequence; 7 (6) when nothing loads.
    [[nodiscard]] int loadData(const uint8_t* pData, uint32_t nLength, uint32_t nBlock);
    // Finishes the loading object: 0, the loader's code (6 when that was the last try), 7 (6).
    [[nodiscard]] int finishPhyObjLoad();
    // Closes the upload between objects: 0 (idle again), else 7 (6).
    [[nodiscard]] int finishUpload();
    // Releases the loader; idle with no tries.
    void reset();

    [[nodiscard]] uint16_t getState() const { return m_usState; }

private:
    // Consumes a try: true when none is left (the manager was then reset).
    bool abortLoader();
    void refillTries() { m_cTriesLeft = m_cNumOfTries; }
    void releaseLoader();

    uint16_t m_usState = LS_IDLE;
    int8_t m_cNumOfTries = 0;
    int8_t m_cTriesLeft = 0;
    LoaderFactory* m_poFactory = nullptr;
    AbstractLoaderC* m_poLoader = nullptr;
    uint32_t m_ulLastBlock = 0;
};

}  // namespace LDR
