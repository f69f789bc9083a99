#pragma once
// The file-system service: the receiver's fixed directory names and a few file operations, for
// the host application (through the exported interface) and for the system thread, the static
// recorder and the layout-file loader. Holds no state and takes no lock, so any thread may call
// it. Failures are written to the debug output only; nothing is retried.

#include <cstdint>

class FSMgrC {
public:
    // The singleton, created on first use (no lock) and never destroyed.
    static FSMgrC* getInstance();

    // Fixed paths: constant wide strings that stay valid for the life of the process. They are
    // names only; nothing creates the directories.
    [[nodiscard]] const wchar_t* getRootPath() const;
    [[nodiscard]] const wchar_t* getInternalMemoryPath() const;
    [[nodiscard]] const wchar_t* getRemovableMemoryPath() const;
    [[nodiscard]] const wchar_t* getRamDiskPath() const;
    [[nodiscard]] const wchar_t* getWorkingPath() const;
    [[nodiscard]] const wchar_t* getSystemPath() const;
    [[nodiscard]] const wchar_t* getDbgPath() const;
    [[nodiscard]] const wchar_t* getLanguagePath() const;
    [[nodiscard]] const wchar_t* getFormatsFilePath() const;
    [[nodiscard]] const wchar_t* getDatabasePath() const;
    [[nodiscard]] const wchar_t* getApplDataPath() const;
    [[nodiscard]] const wchar_t* getBitmapPath() const;
    [[nodiscard]] const wchar_t* getWindowsPath() const;

    // Creates one directory (its parent must exist). 0 created or already there; 26 otherwise;
    // 2 for a null path.
    [[nodiscard]] short makeDir(const wchar_t* pszPath);
    // 0 when dir\name exists (wildcards in name match as a search does); 26 when it does not;
    // 2 when dir is not an existing directory, dir has 259 characters or more, name 256 or more,
    // or a pointer is null.
    [[nodiscard]] short fileExist(const wchar_t* pszDir, const wchar_t* pszName);
    // *pnSize = the low 32 bits of the file's size (0 first). 0, or 2 when the file's attributes
    // cannot be read or a pointer is null.
    [[nodiscard]] short fileSize(const wchar_t* pszPath, long* pnSize);
    // Deletes a file; with bForce its attributes are set to normal first. 0 deleted; 2 not found
    // while forcing (or a null path); 4 the attributes could not be changed; 26 the delete failed
    // (a read-only file without bForce).
    [[nodiscard]] short deleteFile(const wchar_t* pszPath, bool bForce);
    // Deletes everything below the path (read-only files too), then the path itself unless
    // bKeepDir. 0 done; 2 path longer than 258 characters, not listable or null; 26 a delete
    // failed. The first failure ends the walk and its result is returned.
    [[nodiscard]] short removeDirectory(const wchar_t* pszPath, bool bKeepDir);
    // Writes "FSMgrC::hasExtMemFolder need implementation!\n" to the debug output; 0.
    [[nodiscard]] short hasExtMemFolder();
    // Writes "<prefix> failed with error <code>: <text>\n" for the last file error to the debug
    // output and returns that code.
    uint32_t printError(const wchar_t* pszPrefix);

    // These do nothing (getWorkingPath keeps returning "\Working").
    void setWorkingPath(wchar_t* pszPath);
    void resetPath();
    void makeDirStructure(const wchar_t* pszPath);

    // These do nothing, write nothing and return 0.
    [[nodiscard]] short findFirstFile(const char* pszPattern, void*& pHandle, void* pData);
    [[nodiscard]] short findNextFile(void*& pHandle, void* pData);
    [[nodiscard]] short findClose(void*& pHandle);
    [[nodiscard]] short renameFile(const wchar_t* pszFrom, const wchar_t* pszTo, bool bOverwrite);
    [[nodiscard]] short copyFile(const wchar_t* pszFrom, const wchar_t* pszTo, bool bOverwrite);
    [[nodiscard]] short parseFilePath(const char* pszPath, const char* pszDefaultDir, const char* pszDefaultExt,
                                      char* pszDir, char* pszName, char* pszExt);

private:
    FSMgrC() = default;
    static FSMgrC* s_pInstance;
};
