#pragma once
// The process-wide upload context: the loader manager, the loader's service object and the name
// of the logical-object file being uploaded (the loaders reopen it by that name). One upload at a
// time: a second caller while one runs gets 7 at once. Created on first use and never destroyed.

#include <atomic>
#include <string>

namespace LDR {

class LoaderInterfaceC;
class LoaderManagerC;

class UploadManagerC {
public:
    // With bCreate, the context, created on first use; without it, the context or null.
    static UploadManagerC* getInstance(bool bCreate);

    // The file being uploaded, or null between uploads.
    [[nodiscard]] const char* getCurrentFile() const;
    // Uploads the logical-object file. Returns the upload's code, or 7 at once while another
    // upload runs.
    [[nodiscard]] int uploadFile(const char* pszName);

    // The upload lock for another road to the same devices (the board firmware upgrade from
    // S-records): true when taken; false while an upload runs.
    [[nodiscard]] bool tryLockUpload();
    void unlockUpload();

    [[nodiscard]] LoaderInterfaceC* getLoaderInterface() const { return m_poInterface; }
    [[nodiscard]] LoaderManagerC* getLoaderManager() const { return m_poManager; }

private:
    UploadManagerC();

    static std::atomic<UploadManagerC*> s_pInstance;
    LoaderManagerC* m_poManager = nullptr;
    LoaderInterfaceC* m_poInterface = nullptr;
    std::atomic<bool> m_bUploading{false};  // the upload lock
    bool m_bHasCurrentFile = false;         // written by the lock's holder only
    std::string m_sCurrentFile;
};

}  // namespace LDR
