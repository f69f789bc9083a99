/*
 * Checks each upload step against the current state and passes it on to the loader of the object
 * at hand. The usual order is startUpload, then startLoader for each object, then either
 * isLoaderComplete or a run of loadData calls closed by finishPhyObjLoad, and at the end
 * finishUpload. The manager owns the factory and at most one loader.
 */
#include "Loader/LDR/LoaderManagerC.h"

#include <new>

#include "Loader/LDR/AbstractLoaderC.h"
#include "Loader/LDR/HeaderParser.h"
#include "Loader/LDR/LdrResult.h"
#include "Loader/LDR/LoaderFactory.h"
#include "platform/Debug.h"

namespace LDR {

LoaderManagerC::LoaderManagerC() : m_poFactory(new (std::nothrow) LoaderFactory()) {}

LoaderManagerC::~LoaderManagerC() {
    releaseLoader();
    delete m_poFactory;
}

void LoaderManagerC::releaseLoader() {
    if (m_poLoader == nullptr) {
        return;
    }
    if (m_poFactory != nullptr) {
        m_poFactory->releaseLoader(m_poLoader);
    } else {
        delete m_poLoader;
        m_poLoader = nullptr;
    }
}

void LoaderManagerC::reset() {
    releaseLoader();
    m_usState = LS_IDLE;
    m_cNumOfTries = 0;
    m_cTriesLeft = 0;
    m_ulLastBlock = 0;
}

// With 3 tries the first two failures return false and the third resets and returns true. In the
// idle state the count goes from 0 to -1, which also resets, so a step called without an open
// upload gives 6, not 7.
bool LoaderManagerC::abortLoader() {
    --m_cTriesLeft;
    if (m_cTriesLeft > 0) {
        return false;
    }
    reset();
    return true;
}

int LoaderManagerC::startUpload(int8_t cTries) {
    platform::DebugPrintf("LDR::LoaderManagerC::startUpload(iNumOfTries = %d)", cTries);
    if (m_usState != LS_IDLE) {
        return abortLoader() ? LDR_TRIES_EXHAUSTED : LDR_WRONG_STATE;
    }
    if (m_poFactory == nullptr) {
        platform::DebugWrite("No LoaderFactory created!\n");
        return LDR_DATA_INVALID;
    }
    m_ulLastBlock = 0;
    m_usState = LS_UPLOAD_OPEN;
    m_cNumOfTries = cTries;
    m_cTriesLeft = cTries;
    return LDR_OK;
}

int LoaderManagerC::startLoader(std::span<const uint8_t> aRawHeader) {
    if (m_usState != LS_UPLOAD_OPEN) {
        return abortLoader() ? LDR_TRIES_EXHAUSTED : LDR_WRONG_STATE;
    }
    // A loader that was skipped, failed or needed no blocks is still held, and is released here.
    releaseLoader();
    // A header too short to hold a type counts as type 0, which the built-in table does not
    // contain.
    const uint16_t usType = aRawHeader.size() >= 4 ? GetLe16(aRawHeader.data() + 2) : 0;
    int nCode = m_poFactory->createLoader(usType, m_poLoader);
    if (nCode == LDR_NO_LOADER) {
        platform::DebugPrintf("LoaderManagerC::startLoader: object id %d unknown\n", usType);
        refillTries();
        m_usState = LS_UPLOAD_OPEN;
        return LDR_UNKNOWN_OBJECT;
    }
    // When the loader could not be made, its code skips the start and costs a try at the end.
    if (nCode == LDR_OK) {
        nCode = m_poLoader->startLoader(aRawHeader);
    }
    if (nCode == LDR_OK) {
        refillTries();
        m_usState = LS_LOADING;
        return LDR_OK;
    }
    if (nCode == LDR_ABORTED || nCode == LDR_SAME_VERSION) {
        refillTries();
        m_usState = LS_UPLOAD_OPEN;
        return nCode;
    }
    return abortLoader() ? LDR_TRIES_EXHAUSTED : nCode;
}

bool LoaderManagerC::isLoaderComplete() {
    if (m_poLoader == nullptr || !m_poLoader->isComplete()) {
        return false;
    }
    // Changes the state as well as answering: after true, finishPhyObjLoad would be out of order
    // and cost a try.
    m_usState = LS_UPLOAD_OPEN;
    return true;
}

int LoaderManagerC::loadData(const uint8_t* pData, uint32_t nLength, uint32_t nBlock) {
    if (m_usState != LS_LOADING) {
        return abortLoader() ? LDR_TRIES_EXHAUSTED : LDR_WRONG_STATE;
    }
    // The counter starts at 0 and moves on success alone, so after block 4 a repeated 4 or an
    // early 6 is refused.
    if (nBlock != m_ulLastBlock + 1) {
        return abortLoader() ? LDR_TRIES_EXHAUSTED : LDR_ABORTED;
    }
    const int nCode = m_poLoader->loadData(pData, nLength);
    if (nCode != LDR_OK) {
        // Ends the whole upload at once, whatever tries are left; the manager is idle afterwards.
        reset();
        return nCode;
    }
    ++m_ulLastBlock;
    refillTries();
    return LDR_OK;
}

int LoaderManagerC::finishPhyObjLoad() {
    if (m_usState != LS_LOADING) {
        return abortLoader() ? LDR_TRIES_EXHAUSTED : LDR_WRONG_STATE;
    }
    const int nCode = m_poLoader->finishLoad();
    if (nCode != LDR_OK) {
        // While tries remain, the loader and the loading state are kept, so finishing can be
        // called again.
        return abortLoader() ? LDR_TRIES_EXHAUSTED : nCode;
    }
    releaseLoader();
    refillTries();
    m_usState = LS_UPLOAD_OPEN;
    return LDR_OK;
}

int LoaderManagerC::finishUpload() {
    if (m_usState != LS_UPLOAD_OPEN) {
        return abortLoader() ? LDR_TRIES_EXHAUSTED : LDR_WRONG_STATE;
    }
    reset();
    return LDR_OK;
}

}  // namespace LDR
