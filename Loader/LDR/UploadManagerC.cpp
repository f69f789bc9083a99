/*
 * Lets one upload at a time through a shared context. An atomic flag is the lock: uploadFile takes
 * it, publishes the file name, runs a reader against the loader manager, then clears the name and
 * releases the flag. The name is plain data guarded by that flag, so it must be written only
 * between lock and unlock.
 */
#include "Loader/LDR/UploadManagerC.h"

#include "Loader/LDR/FileLoadC.h"
#include "Loader/LDR/LdrResult.h"
#include "Loader/LDR/LoaderInterfaceC.h"
#include "Loader/LDR/LoaderManagerC.h"
#include "platform/Debug.h"

namespace LDR {

std::atomic<UploadManagerC*> UploadManagerC::s_pInstance{nullptr};

UploadManagerC::UploadManagerC() : m_poManager(new LoaderManagerC()), m_poInterface(new LoaderInterfaceC()) {}

UploadManagerC* UploadManagerC::getInstance(bool bCreate) {
    if (bCreate) {
        // Made once even when two uploads start together; the lock then keeps one of them out.
        static UploadManagerC* const s_pCreated = [] {
            auto* p = new UploadManagerC();
            s_pInstance.store(p);
            return p;
        }();
        return s_pCreated;
    }
    return s_pInstance.load();
}

const char* UploadManagerC::getCurrentFile() const { return m_bHasCurrentFile ? m_sCurrentFile.c_str() : nullptr; }

int UploadManagerC::uploadFile(const char* pszName) {
    if (!tryLockUpload()) {
        platform::DebugWrite("LDR::UploadManagerC::uploadFile: another upload is running\n");
        return LDR_WRONG_STATE;
    }
    int nCode = LDR_OPEN_FAILED;
    {
        // The inner scope destroys the reader before the lock is released, so the next upload
        // cannot overlap its clean-up.
        FileLoadC oReader;
        m_sCurrentFile = pszName != nullptr ? pszName : "";
        m_bHasCurrentFile = true;
        nCode = oReader.startUpload(pszName, *m_poManager);
        m_bHasCurrentFile = false;
        m_sCurrentFile.clear();
    }
    unlockUpload();
    return nCode;
}

bool UploadManagerC::tryLockUpload() {
    bool bIdle = false;
    // Fails at once instead of waiting; a failed exchange overwrites bIdle, hence the local
    // variable.
    return m_bUploading.compare_exchange_strong(bIdle, true);
}

void UploadManagerC::unlockUpload() { m_bUploading.store(false); }

}  // namespace LDR
