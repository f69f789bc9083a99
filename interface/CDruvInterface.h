#pragma once
// The library's one exported object. The host obtains it with GetInstance and calls it on its own
// threads: the lifecycle (Init, Start, Run, Stop, Cleanup, DestroyInstance), events, keys and
// timers, fixed paths and files, serial text, versions and device information. The facade holds no
// state: every working operation forwards to the manager that owns the work. Many operations keep
// the host's calls linkable and return fixed results; they are part of the interface all the same.
// The library never calls back into the host.

#include <cstdint>
#include <vector>

#include "Loader/LDR/LogObjHdrT.h"
#include "interface/DruvExport.h"
#include "interface/DruvTypes.h"

class TSEventC;
struct FwVersionT;

class DRUV_EXPORT CDruvInterface final {
public:
    // ---- Lifecycle, on the host's thread in this order ----
    // Creates the facade on first use (no manager yet); null when the allocation fails.
    static CDruvInterface* GetInstance();
    // Creates and initialises every manager; false only when the device services or the event
    // manager cannot be initialised.
    bool Init();
    // Starts every thread and brings up the GNSS board; false when the display thread, the system
    // thread or the key thread cannot be started.
    bool Start();
    // True.
    bool Run();
    // Stops the GNSS board links, the system thread and the housekeeping timer; false when a GNSS
    // board link could not be stopped.
    bool Stop();
    // Deletes every queued event and the event manager's locks; true.
    bool Cleanup();
    // Frees the event manager, the device services, the system manager and the facade. It does not
    // call Stop or Cleanup.
    static void DestroyInstance();
    static void Delete();
    // Stores the listener in the device services; nothing calls it.
    void Register(CMN::IEvent* poListener);
    void Unregister(CMN::IEvent* poListener);
    void Reset(CMN::IAppEvent::TypeT eType);
    // The signal operations answer 0 and do nothing.
    static short SignalRestart();
    static short SignalStop(bool bStop);
    short SignalReset();
    short SetSignalActivity();
    virtual short notifyVornEventProcessed();
    // 0; powers nothing off.
    short ForcePowerOff();
    // 0 at once; it does not wait.
    short wait(long lMs);
    short mainParser(char* pszText);

    // ---- Events, keys and timers: the event manager's rules ----
    // 0 with each output 0 (queue holds events) or 20 (empty), or 20 on time-out; see EventMgrC.
    short WaitOnEvent(long lTimeout, bool bOverwriteAll, short& sKey, short& sTouch, short& sRs232, short& sSpare,
                      short& sPool, short& sVornMsg, short& sSignal, short& sTimer);
    // 1 queued (or signal raised), 0 a timer event already queued, 2 type 2 or above 8, -1 type 8.
    short SendEvent(TSEventC& oEvent);
    void AddEvent(TypeT eType, double dA, double dB, double dC);
    // 0 and the key code, or 6 after the time-out (negative: no limit).
    short GetKey(long lTimeout, unsigned short& u16Key);
    // 0 and the position, or 6 after the time-out (outputs untouched).
    short GetTouch(long lTimeout, unsigned short& u16X, unsigned short& u16Y);
    // No wait: 0 and the oldest message code, or 20.
    short GetVornMsg(EVENT_TYPE& eMsg);
    // No wait: 0 and the oldest pool change, or 20.
    short getPoolMessage(SPL_POOL_SELECT& ePool, unsigned short& u16Entry);
    // No wait: 0 and the text with its terminator, 20 none, 2 size below length + 1 (text dropped).
    short receiveRS232Message(char* pszBuf, unsigned short u16Size);
    // 0 and the slot id 1..10, 2 period below 1, 20 (id 0) no free slot or no timer.
    short SetEventTimer(long lPeriodMs, bool bPeriodic, char& cId);
    // No wait: 0 and the id of the oldest fired timer, or 20.
    short GetEventTimer(char& cId);
    // 0 killed and freed, 5 invalid timer (also an id outside 1..10), 1 another error.
    short ResetEventTimer(char cId);
    short SwitchKeyLongPressed(bool bOn, unsigned short u16Key);
    short SwitchKeyRepeat(bool bOn, unsigned short u16Key);
    void enableStatusLockOverwrite();
    void disableStatusLockOverwrite();

    // ---- Fixed paths: constant wide strings owned by the library ----
    const wchar_t* getRootPath();
    const wchar_t* getInternalMemoryPath();
    const wchar_t* getRemovableMemoryPath();
    const wchar_t* getRamDiskPath();
    const wchar_t* getWorkingPath();
    const wchar_t* getSystemPath();
    const wchar_t* getDbgPath();
    const wchar_t* getLanguagePath();
    const wchar_t* getFormatsFilePath();
    const wchar_t* getDatabasePath();
    const wchar_t* getApplDataPath();
    const wchar_t* getBitmapPath();
    const wchar_t* getWindowsPath();
    void setWorkingPath(wchar_t* pszPath);
    void resetPath();
    void makeDirStructure(const wchar_t* pszPath);

    // ---- Files ----
    // 0 created or already there, 26 otherwise.
    short makeDir(const wchar_t* pszPath);
    // 0 deleted; with bForce 2 file not found, 4 other attribute error; 26 delete failed.
    short deleteFile(const wchar_t* pszPath, bool bForce);
    // 0; 2 path too long or not listable; 26 a delete failed.
    short removeDirectory(const wchar_t* pszPath, bool bKeepDir);
    // 0 dir\name exists, 26 not, 2 dir is not a directory or a length limit is passed.
    short fileExist(const wchar_t* pszDir, const wchar_t* pszName);
    // 0 and the low 32 bits of the size, or 2 (size 0).
    short fileSize(const wchar_t* pszPath, long* plSize);
    short hasExtMemFolder();
    short findFirstFile(const char* pszPattern, void*& pvHandle, void* pvData);
    short findNextFile(void*& pvHandle, void* pvData);
    short findClose(void*& pvHandle);
    short renameFile(const wchar_t* pszFrom, const wchar_t* pszTo, bool bOverwrite);
    short copyFile(const wchar_t* pszFrom, const wchar_t* pszTo, bool bOverwrite);
    short parseFilePath(const char* pszPath, const char* pszA, const char* pszB, char* pszDrive, char* pszDir,
                        char* pszName);
    // Appends the text (without terminator) to "\Hard Disk\data.tmp": 0, or 26 when it cannot be
    // opened.
    short printFormat(char* pszText);
    // 26.
    short printDefinedFormat(char* pszText);
    // The storage card's total free bytes (0 when unknown); 0.
    short GetFreeUsbStickStorage(uint64_t& u64Bytes);
    short GetFreeFlashFileSystemStorage(unsigned long& ulBytes);
    short IsFfsFormatedFreshly(bool& bYes);
    short FormatFlashFileSystem();
    short FormatUsbStick(bool bQuick);
    short MountFlashFileSystem();
    short MountUsbStick();
    short DismountFlashFileSystem();
    short DismountUsbStick();
    short DefragFlashFileSystem();
    short DefragUsbStick();
    short ScandiskFlashFileSystem();
    short ScandiskUsbStick();
    short EnableUsbStick();
    short DisableUsbStick();
    short EnableUsbDevicePort();
    short DisableUsbDevicePort();
    short ReduceRamDisk();
    // bYes = true; 0.
    short IsOrvaleStickAttached(bool& bYes);
    // bYes = false; 0.
    short IsNoneOrvaleStickAttached(bool& bYes);
    short IsVantrelStickAttached(bool& bYes);

    // ---- Serial text and the Bluetooth link ----
    // 0 written, 3 the port write failed, 26 the port accepted nothing, 6 no link set yet.
    short sendRS232Message(const char* pszText);
    short sendMessage(const char* pszText);
    bool BTCommConnectedInf();
    bool BTCommStartInf();
    bool BTCommStopInf();
    bool RestoreBlueToothCommInf();

    // ---- Versions, time and device information ----
    // 0, or 3 when the data flash cannot be read (output untouched).
    short GetFwVersion(FwVersionT& oVersion);
    short GetEBootVersion(FwVersionT& oVersion);
    short GetFirstBootVersion(FwVersionT& oVersion);
    short GetSappVersion(FwVersionT& oVersion);
    short GetVornVersion(FwVersionT& oVersion);
    // The local time; 0.
    short GetVornTime(char& cHour, char& cMinute, char& cSecond);
    // Local year 0: false and 4; otherwise true and 0.
    short IsSystemTimeValid(bool& bValid);
    short IsAbnormalShutdown(bool& bYes);
    bool HasProperty(CSV::SensorTypePropertyT eProperty);
    short GetEfiSwVersion(short& sMajor, short& sMinor, short& sBuild);
    short GetKbdSwVersion(short& sMajor, short& sMinor, short& sBuild);
    short IsFirmwareOk(bool& b1, bool& b2, bool& b3, bool& b4, bool& b5, bool& b6, bool& b7, bool& b8, bool& b9);
    bool GetInstAccuracy(unsigned short& u16Value);
    bool GetEDMMode(unsigned short& u16Value);
    bool GetEDMType(unsigned short& u16Value);
    bool GetOption(CSV_OPTION eOption, unsigned short& u16Value);
    short edmPing();
    short GetSappCalDataStream(CSV_SappCalDataStreamT eStream, unsigned char* pData);
    short SetSappCalDataStream(CSV_SappCalDataStreamT eStream, unsigned char* pData);
    short ClearSappCalDataStream(CSV_SappCalDataStreamT eStream);
    short ImportCaldata(const char* pszPath);
    short ExportCaldata(char* pszPath);
    short ImportConfig(const char* pszPath);
    short ExportConfig(char* pszPath);

    // ---- Firmware upload ----
    // Installs the logical-object file at pszPath through the loader and returns its code (0, or
    // an LDR_RESULT failure; 7 while another upload runs). Client sentences are dropped while it
    // runs, and still afterwards when a board-firmware object ran. eType and bFlag have no effect.
    short uploadFromFile(const char* pszPath, CMN::DeviceType eType, bool bFlag);
    // The file's logical header into oHdr and, when pvList is not null, one physical header per
    // object appended to it; no CRC is checked. 0; 26 when the file cannot be opened, its type is
    // not valid or no physical header was appended; 2 for a header that cannot be read.
    short getHeaderData(char* pszPath, LDR::LogObjHdrT& oHdr, std::vector<LDR::CommonPhyHdrT>* pvList);
    // True, whatever the loader's state.
    bool isUploadInProgress();
    bool isRestartRequired();
    bool validFileType(unsigned short u16Type);

    // ---- Display, beeps, debug log and text conversion ----
    short ClearDisplay();
    short ScreenSaver(long lTimeout, char* pszText);
    short WriteDisplay(long lRow, long lColumn, const char* pszText);
    short StartVarBeep(short sFrequency);
    short StopVarBeep();
    short SetVarBeepIntens(short sIntensity);
    short SetStakeoutBeepStatus(bool bOn);
    short GetVarBeepIntens(short& sIntensity);
    short GetStakeoutBeepStatus(bool& bOn);
    short DbgLogWrite(const char* pszModule, const char* pszText, unsigned long ulFlags);
    short DbgLogWrite(const char* pszModule, unsigned long ulLine, const char* pszText, unsigned long ulFlags);
    short DbgLogPrintf(const char* pszModule, unsigned long ulLine, const char* pszA, const char* pszB, char* pszC);
    short DbgLogPrintf(const char* pszModule, const char* pszA, const char* pszB, char* pszC);
    bool DbgIsFlagSet(unsigned long ulFlag);
    bool IsAscii(const wchar_t* pszText);
    // Converts the whole text (UTF-8 is the system code page) into at most min(u16Size, 261) bytes
    // including the terminator. False, with nothing written, when it does not fit (size 0 writes
    // nothing) or an argument is null.
    bool WCharToAscii(const wchar_t* pszSrc, char* pszDst, unsigned short u16Size);
    // Converts the whole text into at most min(u16Size, 261) characters including the terminator;
    // nothing is written when it does not fit or an argument is null.
    void AsciiToWChar(wchar_t* pszDst, const char* pszSrc, unsigned short u16Size);
    // Splits one fixed-column measurement word: index from columns 0-2, unit digit column 5,
    // valueText the 17 characters from column 6 (18 bytes with the terminator), value scaled by
    // the unit digit (0: 0.001, 6: 0.0001, 8: 0.00001, other: untouched; index 11: 0); unit 0.
    // Always 0.
    short KDWWordToSystem(const char* pszWord, unsigned short& u16Index, char* pszValueText, double& dValue,
                          SPL_UNIT& eUnit);
    // The text itself.
    const wchar_t* ModifyStringLen(const wchar_t* pszText, unsigned short u16Len, bool bFlag);

    static CDruvInterface* s_poDruv;

    CDruvInterface(const CDruvInterface&) = delete;
    CDruvInterface& operator=(const CDruvInterface&) = delete;

private:
    CDruvInterface();
    ~CDruvInterface();
};
