/*
 * Passes the calls of the library's exported interface on to the singletons that do the work: the
 * system manager for the lifecycle, the event manager for events and timers, the file manager for
 * paths and files, the utility object for versions and conversions, and the upload manager for
 * firmware. Many other members are fixed answers that ignore their arguments. A host takes the
 * object from GetInstance, then calls Init, Start, Run, Stop, Cleanup and DestroyInstance in that
 * order. The code here keeps no working state in the object, so a change of behaviour usually
 * belongs in the singleton behind a call.
 */
#include "interface/CDruvInterface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

#include "Loader/LDR/LoaderFactory.h"
#include "Loader/LDR/LoaderInterfaceC.h"
#include "Loader/LDR/UploadManagerC.h"
#include "SystemUtility/SystemUtilityC.h"
#include "common/CriticalSectionC.h"
#include "common/ResultCodes.h"
#include "interface/EventMgrC.h"
#include "interface/TSEventC.h"
#include "platform/Debug.h"
#include "platform/File.h"
#include "remote/ActiveLinkC.h"
#include "remote/BTComm.h"
#include "remote/CmdMsgHandler.h"
#include "system/FSMgrC.h"
#include "system/FwVersionT.h"
#include "system/SystemMgrC.h"

// Null means that no object exists. DestroyInstance puts it back to null, so a later GetInstance
// builds a fresh one.
CDruvInterface* CDruvInterface::s_poDruv = nullptr;

namespace {

// The longest text the conversions write, terminator included.
constexpr size_t kConvertMax = 261;
// The shared answer of the members with nothing to do, typed short to match their return type.
constexpr short kDone = RESULT_SUCCESS;

}  // namespace

CDruvInterface::CDruvInterface() = default;

CDruvInterface::~CDruvInterface() = default;

// ---- Lifecycle ----

CDruvInterface* CDruvInterface::GetInstance() {
    // The test and the creation share one lock, so two threads that make the first call together
    // get the same object.
    ScopedLockC lock(&InstanceLock<CDruvInterface>());
    if (s_poDruv == nullptr) {
        // When memory runs out this yields null instead of throwing. The caller has to test the
        // result, and the next call tries again.
        s_poDruv = new (std::nothrow) CDruvInterface();
    }
    return s_poDruv;
}

// The five lifecycle steps hand back the system manager's own bool. After a failed Init the host
// goes straight to DestroyInstance.
bool CDruvInterface::Init() { return SystemMgrC::getInstance()->Init(); }

bool CDruvInterface::Start() { return SystemMgrC::getInstance()->Start(); }

bool CDruvInterface::Run() { return SystemMgrC::getInstance()->Run(); }

// The host also calls Stop and Cleanup after a Start that failed, so both have to cope with a
// system that came up only in part.
bool CDruvInterface::Stop() { return SystemMgrC::getInstance()->Stop(); }

bool CDruvInterface::Cleanup() { return SystemMgrC::getInstance()->Cleanup(); }

// Comes last in the lifecycle. Pointers obtained from GetInstance are dangling afterwards, while a
// second call finds null and skips the delete.
void CDruvInterface::DestroyInstance() {
    SystemMgrC::Destroy();
    if (s_poDruv != nullptr) {
        delete s_poDruv;
        s_poDruv = nullptr;
    }
}

// Frees nothing: the object's life ends in DestroyInstance.
void CDruvInterface::Delete() {}

void CDruvInterface::Register(CMN::IEvent* poListener) { SystemUtilityC::getInstance()->Register(poListener); }

void CDruvInterface::Unregister(CMN::IEvent* /*poListener*/) {}

void CDruvInterface::Reset(CMN::IAppEvent::TypeT /*eType*/) {}

// The answers from here to mainParser are fixed. kDone says only that the call returned, not that
// a restart, a stop or a power-off is under way.
short CDruvInterface::SignalRestart() { return kDone; }

short CDruvInterface::SignalStop(bool /*bStop*/) { return kDone; }

short CDruvInterface::SignalReset() { return kDone; }

short CDruvInterface::SetSignalActivity() { return kDone; }

short CDruvInterface::notifyVornEventProcessed() { return kDone; }

short CDruvInterface::ForcePowerOff() { return kDone; }

short CDruvInterface::wait(long /*lMs*/) { return kDone; }

short CDruvInterface::mainParser(char* /*pszText*/) { return kDone; }

// ---- Events, keys and timers ----

short CDruvInterface::WaitOnEvent(long lTimeout, bool bOverwriteAll, short& sKey, short& sTouch, short& sRs232,
                                  short& sSpare, short& sPool, short& sVornMsg, short& sSignal, short& sTimer) {
    // All eight outputs are short references, so the compiler would not notice two of them
    // swapped. Their order must match the event manager's parameter list exactly.
    return EventMgrC::getInstance()->WaitOnEvent(lTimeout, bOverwriteAll, sKey, sTouch, sRs232, sSpare, sPool,
                                                 sVornMsg, sSignal, sTimer);
}

short CDruvInterface::SendEvent(TSEventC& oEvent) { return EventMgrC::getInstance()->SendEvent(oEvent); }

void CDruvInterface::AddEvent(TypeT eType, double dA, double dB, double dC) {
    EventMgrC::getInstance()->AddEvent(eType, dA, dB, dC);
}

short CDruvInterface::GetKey(long lTimeout, unsigned short& u16Key) {
    return EventMgrC::getInstance()->GetKey(lTimeout, u16Key);
}

short CDruvInterface::GetTouch(long lTimeout, unsigned short& u16X, unsigned short& u16Y) {
    return EventMgrC::getInstance()->GetTouch(lTimeout, u16X, u16Y);
}

// Answered by the system manager, unlike the neighbouring event calls, which ask the event
// manager.
short CDruvInterface::GetVornMsg(EVENT_TYPE& eMsg) { return SystemMgrC::getInstance()->GetVornMsg(eMsg); }

short CDruvInterface::getPoolMessage(SPL_POOL_SELECT& ePool, unsigned short& u16Entry) {
    return EventMgrC::getInstance()->getPoolMessage(ePool, u16Entry);
}

short CDruvInterface::receiveRS232Message(char* pszBuf, unsigned short u16Size) {
    return EventMgrC::getInstance()->receiveRS232Message(pszBuf, u16Size);
}

short CDruvInterface::SetEventTimer(long lPeriodMs, bool bPeriodic, char& cId) {
    return EventMgrC::getInstance()->SetEventTimer(lPeriodMs, bPeriodic, cId);
}

short CDruvInterface::GetEventTimer(char& cId) { return EventMgrC::getInstance()->GetEventTimer(cId); }

// Takes the id by value, whereas SetEventTimer and GetEventTimer take it by reference and so can
// hand one back.
short CDruvInterface::ResetEventTimer(char cId) { return EventMgrC::getInstance()->ResetEventTimer(cId); }

short CDruvInterface::SwitchKeyLongPressed(bool /*bOn*/, unsigned short /*u16Key*/) { return kDone; }

short CDruvInterface::SwitchKeyRepeat(bool /*bOn*/, unsigned short /*u16Key*/) { return kDone; }

void CDruvInterface::enableStatusLockOverwrite() {}

void CDruvInterface::disableStatusLockOverwrite() {}

// ---- Fixed paths ----

const wchar_t* CDruvInterface::getRootPath() { return FSMgrC::getInstance()->getRootPath(); }

// The path getters make no copy: the caller receives the very pointer the file manager returns,
// and this object keeps no path of its own.
const wchar_t* CDruvInterface::getInternalMemoryPath() { return FSMgrC::getInstance()->getInternalMemoryPath(); }

const wchar_t* CDruvInterface::getRemovableMemoryPath() { return FSMgrC::getInstance()->getRemovableMemoryPath(); }

const wchar_t* CDruvInterface::getRamDiskPath() { return FSMgrC::getInstance()->getRamDiskPath(); }

const wchar_t* CDruvInterface::getWorkingPath() { return FSMgrC::getInstance()->getWorkingPath(); }

const wchar_t* CDruvInterface::getSystemPath() { return FSMgrC::getInstance()->getSystemPath(); }

const wchar_t* CDruvInterface::getDbgPath() { return FSMgrC::getInstance()->getDbgPath(); }

const wchar_t* CDruvInterface::getLanguagePath() { return FSMgrC::getInstance()->getLanguagePath(); }

const wchar_t* CDruvInterface::getFormatsFilePath() { return FSMgrC::getInstance()->getFormatsFilePath(); }

const wchar_t* CDruvInterface::getDatabasePath() { return FSMgrC::getInstance()->getDatabasePath(); }

const wchar_t* CDruvInterface::getApplDataPath() { return FSMgrC::getInstance()->getApplDataPath(); }

const wchar_t* CDruvInterface::getBitmapPath() { return FSMgrC::getInstance()->getBitmapPath(); }

const wchar_t* CDruvInterface::getWindowsPath() { return FSMgrC::getInstance()->getWindowsPath(); }

// Changes the one shared file manager, not this object, so the new path concerns all code that
// asks that manager for it.
void CDruvInterface::setWorkingPath(wchar_t* pszPath) { FSMgrC::getInstance()->setWorkingPath(pszPath); }

void CDruvInterface::resetPath() { FSMgrC::getInstance()->resetPath(); }

void CDruvInterface::makeDirStructure(const wchar_t* pszPath) { FSMgrC::getInstance()->makeDirStructure(pszPath); }

// ---- Files ----

short CDruvInterface::makeDir(const wchar_t* pszPath) { return FSMgrC::getInstance()->makeDir(pszPath); }

short CDruvInterface::deleteFile(const wchar_t* pszPath, bool bForce) {
    return FSMgrC::getInstance()->deleteFile(pszPath, bForce);
}

short CDruvInterface::removeDirectory(const wchar_t* pszPath, bool bKeepDir) {
    return FSMgrC::getInstance()->removeDirectory(pszPath, bKeepDir);
}

short CDruvInterface::fileExist(const wchar_t* pszDir, const wchar_t* pszName) {
    return FSMgrC::getInstance()->fileExist(pszDir, pszName);
}

short CDruvInterface::fileSize(const wchar_t* pszPath, long* plSize) {
    return FSMgrC::getInstance()->fileSize(pszPath, plSize);
}

short CDruvInterface::hasExtMemFolder() { return FSMgrC::getInstance()->hasExtMemFolder(); }

// A search passes the same pvHandle through findFirstFile, findNextFile and findClose. It goes by
// reference, so the file manager can set it. The pattern is narrow text, unlike the wide paths of
// the calls around it.
short CDruvInterface::findFirstFile(const char* pszPattern, void*& pvHandle, void* pvData) {
    return FSMgrC::getInstance()->findFirstFile(pszPattern, pvHandle, pvData);
}

short CDruvInterface::findNextFile(void*& pvHandle, void* pvData) {
    return FSMgrC::getInstance()->findNextFile(pvHandle, pvData);
}

short CDruvInterface::findClose(void*& pvHandle) { return FSMgrC::getInstance()->findClose(pvHandle); }

short CDruvInterface::renameFile(const wchar_t* pszFrom, const wchar_t* pszTo, bool bOverwrite) {
    return FSMgrC::getInstance()->renameFile(pszFrom, pszTo, bOverwrite);
}

short CDruvInterface::copyFile(const wchar_t* pszFrom, const wchar_t* pszTo, bool bOverwrite) {
    return FSMgrC::getInstance()->copyFile(pszFrom, pszTo, bOverwrite);
}

// No sizes travel with the three output buffers, so the caller must know how much room the file
// manager needs in each.
short CDruvInterface::parseFilePath(const char* pszPath, const char* pszA, const char* pszB, char* pszDrive,
                                    char* pszDir, char* pszName) {
    return FSMgrC::getInstance()->parseFilePath(pszPath, pszA, pszB, pszDrive, pszDir, pszName);
}

// Opens and closes the file on each call, so no handle is held between prints. pszText must be a
// terminated text, because its length comes from strlen and the terminator itself is not written.
short CDruvInterface::printFormat(char* pszText) {
    platform::File oFile;
    // Append mode keeps what earlier calls wrote. A failed open is the one error the caller gets
    // to see.
    if (!oFile.Open(L"\\Hard Disk\\data.tmp", platform::File::Mode::kAppend)) {
        return RESULT_FILE_FAILED;
    }
    // A failed write still answers 0, as the device did.
    (void)oFile.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pszText), std::strlen(pszText)));
    oFile.Close();
    return RESULT_SUCCESS;
}

// Leaves a trace in the debug output and reports a file failure for whatever text it is given, so
// callers must expect the error.
short CDruvInterface::printDefinedFormat(char* /*pszText*/) {
    platform::DebugWrite("printDefinedFormat\r\n");
    return RESULT_FILE_FAILED;
}

short CDruvInterface::GetFreeUsbStickStorage(uint64_t& u64Bytes) {
    (void)SystemMgrC::getInstance()->GetStorageCardFreeSpace(u64Bytes);
    // The result of the query is dropped, so kDone does not tell whether u64Bytes was filled.
    return kDone;
}

// From here to ReduceRamDisk the answers are fixed and reference arguments stay as they were, so a
// caller has to set them before the call.
short CDruvInterface::GetFreeFlashFileSystemStorage(unsigned long& /*ulBytes*/) { return kDone; }

short CDruvInterface::IsFfsFormatedFreshly(bool& /*bYes*/) { return kDone; }

short CDruvInterface::FormatFlashFileSystem() { return kDone; }

short CDruvInterface::FormatUsbStick(bool /*bQuick*/) { return kDone; }

short CDruvInterface::MountFlashFileSystem() { return kDone; }

short CDruvInterface::MountUsbStick() { return kDone; }

short CDruvInterface::DismountFlashFileSystem() { return kDone; }

short CDruvInterface::DismountUsbStick() { return kDone; }

short CDruvInterface::DefragFlashFileSystem() { return kDone; }

short CDruvInterface::DefragUsbStick() { return kDone; }

short CDruvInterface::ScandiskFlashFileSystem() { return kDone; }

short CDruvInterface::ScandiskUsbStick() { return kDone; }

short CDruvInterface::EnableUsbStick() { return kDone; }

short CDruvInterface::DisableUsbStick() { return kDone; }

short CDruvInterface::EnableUsbDevicePort() { return kDone; }

short CDruvInterface::DisableUsbDevicePort() { return kDone; }

short CDruvInterface::ReduceRamDisk() { return kDone; }

// This question and the next have fixed, opposite answers, given without asking the hardware: yes
// here, no there. Keep them opposite, or a caller that asks both gets a contradiction.
short CDruvInterface::IsOrvaleStickAttached(bool& bYes) {
    bYes = true;
    return kDone;
}

short CDruvInterface::IsNoneOrvaleStickAttached(bool& bYes) {
    bYes = false;
    return kDone;
}

short CDruvInterface::IsVantrelStickAttached(bool& /*bYes*/) { return kDone; }

// ---- Serial text and the Bluetooth link ----
// Text goes out on the active link (the last client link whose reader ran); the Bluetooth calls
// start, stop and ask the Bluetooth link itself.

short CDruvInterface::sendRS232Message(const char* pszText) {
    // The link is looked up at each call, so two texts sent one after the other can go to
    // different clients if the active link changes in between.
    return static_cast<short>(ActiveLinkC::getInstance()->send(pszText));
}

// Shares the path of sendRS232Message, so a change there alters both calls.
short CDruvInterface::sendMessage(const char* pszText) { return sendRS232Message(pszText); }

// Reports that the link was started, which is no proof that a client is connected.
bool CDruvInterface::BTCommConnectedInf() { return BTComm::getInstance()->isStarted(); }

bool CDruvInterface::BTCommStartInf() { return BTComm::getInstance()->Start(); }

bool CDruvInterface::BTCommStopInf() { return BTComm::getInstance()->Stop(); }

// Answers true even when the link fails to start. A caller that needs the outcome should use
// BTCommStartInf, which returns the result of Start.
bool CDruvInterface::RestoreBlueToothCommInf() {
    (void)BTComm::getInstance()->Start();
    return true;
}

// ---- Versions, time and device information ----

short CDruvInterface::GetFwVersion(FwVersionT& oVersion) {
    return static_cast<short>(SystemUtilityC::getInstance()->GetFwVersion(oVersion));
}

short CDruvInterface::GetEBootVersion(FwVersionT& oVersion) {
    return static_cast<short>(SystemUtilityC::getInstance()->GetEBootVersion(oVersion));
}

short CDruvInterface::GetFirstBootVersion(FwVersionT& oVersion) {
    return static_cast<short>(SystemUtilityC::getInstance()->GetFirstBootVersion(oVersion));
}

short CDruvInterface::GetSappVersion(FwVersionT& oVersion) {
    return static_cast<short>(SystemUtilityC::getInstance()->GetSappVersion(oVersion));
}

short CDruvInterface::GetVornVersion(FwVersionT& oVersion) {
    return static_cast<short>(SystemUtilityC::getInstance()->GetVornVersion(oVersion));
}

short CDruvInterface::GetVornTime(char& cHour, char& cMinute, char& cSecond) {
    // The utility object works with uint8_t references, which cannot bind to the caller's char
    // variables, so the values pass through these locals. They start at 0 to be defined whatever
    // the call does.
    uint8_t u8Hour = 0, u8Minute = 0, u8Second = 0;
    const int nCode = SystemUtilityC::getInstance()->GetVornTime(u8Hour, u8Minute, u8Second);
    // The three values are copied out whatever nCode says, so the caller has to check the code
    // before using the time.
    cHour = static_cast<char>(u8Hour);
    cMinute = static_cast<char>(u8Minute);
    cSecond = static_cast<char>(u8Second);
    // Narrowed to the exported return type, as in the version calls above. Codes must fit 16 bits
    // to arrive unchanged: 65536 would become 0 and read as success.
    return static_cast<short>(nCode);
}

short CDruvInterface::IsSystemTimeValid(bool& bValid) {
    return static_cast<short>(SystemUtilityC::getInstance()->IsSystemTimeValid(bValid));
}

short CDruvInterface::IsAbnormalShutdown(bool& bYes) {
    return static_cast<short>(SystemUtilityC::getInstance()->IsAbnormalShutdown(bYes));
}

// Passes the property on as its plain number, so the enumerators' values must agree with the
// numbers the utility object knows.
bool CDruvInterface::HasProperty(CSV::SensorTypePropertyT eProperty) {
    return SystemUtilityC::getInstance()->HasProperty(static_cast<int32_t>(eProperty));
}

short CDruvInterface::GetEfiSwVersion(short& /*sMajor*/, short& /*sMinor*/, short& /*sBuild*/) { return kDone; }

short CDruvInterface::GetKbdSwVersion(short& /*sMajor*/, short& /*sMinor*/, short& /*sBuild*/) { return kDone; }

short CDruvInterface::IsFirmwareOk(bool& /*b1*/, bool& /*b2*/, bool& /*b3*/, bool& /*b4*/, bool& /*b5*/,
                                   bool& /*b6*/, bool& /*b7*/, bool& /*b8*/, bool& /*b9*/) {
    return kDone;
}

// This and the next three calls answer false and leave u16Value alone. False therefore means there
// is no value to read, unlike the short-returning stubs, which answer success.
bool CDruvInterface::GetInstAccuracy(unsigned short& /*u16Value*/) { return false; }

bool CDruvInterface::GetEDMMode(unsigned short& /*u16Value*/) { return false; }

bool CDruvInterface::GetEDMType(unsigned short& /*u16Value*/) { return false; }

bool CDruvInterface::GetOption(CSV_OPTION /*eOption*/, unsigned short& /*u16Value*/) { return false; }

short CDruvInterface::edmPing() { return kDone; }

// The data and path arguments of the calls from here to ExportConfig are neither read nor written,
// so a buffer comes back exactly as it was passed.
short CDruvInterface::GetSappCalDataStream(CSV_SappCalDataStreamT /*eStream*/, unsigned char* /*pData*/) {
    return kDone;
}

short CDruvInterface::SetSappCalDataStream(CSV_SappCalDataStreamT /*eStream*/, unsigned char* /*pData*/) {
    return kDone;
}

short CDruvInterface::ClearSappCalDataStream(CSV_SappCalDataStreamT /*eStream*/) { return kDone; }

short CDruvInterface::ImportCaldata(const char* /*pszPath*/) { return kDone; }

short CDruvInterface::ExportCaldata(char* /*pszPath*/) { return kDone; }

short CDruvInterface::ImportConfig(const char* /*pszPath*/) { return kDone; }

short CDruvInterface::ExportConfig(char* /*pszPath*/) { return kDone; }

// ---- Firmware upload ----

short CDruvInterface::uploadFromFile(const char* pszPath, CMN::DeviceType eType, bool bFlag) {
    LDR::LoaderInterfaceC* pLoader = LDR::UploadManagerC::getInstance(true)->getLoaderInterface();
    // Keeps a client's DEL, ULF or FMT from deleting or replacing the file the loaders reopen.
    const uint8_t ucWasUpgrading = gbUpgrading.exchange(1);
    // The exchange raises the flag and learns its former value in one atomic step, so of two
    // overlapping uploads exactly one sees 0 and has the duty of lowering it.
    const int nCode = pLoader->uploadFromFile(pszPath, static_cast<int>(eType), bFlag);
    // A board-firmware loader leaves the links stopped until the restart; so does the flag.
    if (ucWasUpgrading == 0 && !LDR::LoaderFactory::linksHalted()) {
        // Reached only by the call that raised the flag. If a second upload overlaps, it sees 1
        // and leaves the flag up for the first; without that test it would lower it while the
        // first was still loading. linksHalted is asked after the upload, because the loader may
        // halt the links during it. nCode plays no part: a failed upload lowers the flag too,
        // unless the links are halted.
        gbUpgrading.store(0);
    }
    return static_cast<short>(nCode);
}

// Uses the same loader as uploadFromFile but leaves gbUpgrading alone.
short CDruvInterface::getHeaderData(char* pszPath, LDR::LogObjHdrT& oHdr, std::vector<LDR::CommonPhyHdrT>* pvList) {
    return static_cast<short>(LDR::UploadManagerC::getInstance(true)->getLoaderInterface()->getHeaderData(pszPath, oHdr, pvList));
}

// A fixed answer that does not follow gbUpgrading, so it must not serve as the condition of a loop
// that waits for an upload to end.
bool CDruvInterface::isUploadInProgress() { return true; }

bool CDruvInterface::isRestartRequired() { return true; }

bool CDruvInterface::validFileType(unsigned short /*u16Type*/) { return true; }

// ---- Display, beeps, debug log and text conversion ----

short CDruvInterface::ClearDisplay() { return kDone; }

short CDruvInterface::ScreenSaver(long /*lTimeout*/, char* /*pszText*/) { return kDone; }

short CDruvInterface::WriteDisplay(long /*lRow*/, long /*lColumn*/, const char* /*pszText*/) { return kDone; }

short CDruvInterface::StartVarBeep(short /*sFrequency*/) { return kDone; }

short CDruvInterface::StopVarBeep() { return kDone; }

short CDruvInterface::SetVarBeepIntens(short /*sIntensity*/) { return kDone; }

short CDruvInterface::SetStakeoutBeepStatus(bool /*bOn*/) { return kDone; }

short CDruvInterface::GetVarBeepIntens(short& /*sIntensity*/) { return kDone; }

short CDruvInterface::GetStakeoutBeepStatus(bool& /*bOn*/) { return kDone; }

// The debug log calls from here on drop their texts. Output meant to be seen goes through
// platform::DebugWrite, as in printDefinedFormat.
short CDruvInterface::DbgLogWrite(const char* /*pszModule*/, const char* /*pszText*/, unsigned long /*ulFlags*/) {
    return kDone;
}

short CDruvInterface::DbgLogWrite(const char* /*pszModule*/, unsigned long /*ulLine*/, const char* /*pszText*/,
                                  unsigned long /*ulFlags*/) {
    return kDone;
}

short CDruvInterface::DbgLogPrintf(const char* /*pszModule*/, unsigned long /*ulLine*/, const char* /*pszA*/,
                                   const char* /*pszB*/, char* /*pszC*/) {
    return kDone;
}

short CDruvInterface::DbgLogPrintf(const char* /*pszModule*/, const char* /*pszA*/, const char* /*pszB*/,
                                   char* /*pszC*/) {
    return kDone;
}

// False for every flag, so a caller that guards its log texts with this call skips building them.
bool CDruvInterface::DbgIsFlagSet(unsigned long /*ulFlag*/) { return false; }

// Does not look at the text. Whether a text can be converted is told by the result of
// WCharToAscii.
bool CDruvInterface::IsAscii(const wchar_t* /*pszText*/) { return true; }

// Converts into a local buffer and copies only a result that fits, so pszDst receives either the
// whole terminated text or, on false, nothing at all. u16Size counts characters, terminator
// included.
bool CDruvInterface::WCharToAscii(const wchar_t* pszSrc, char* pszDst, unsigned short u16Size) {
    if (pszSrc == nullptr || pszDst == nullptr) {
        return false;
    }
    char acText[kConvertMax];
    // The conversion is given no buffer size, so acText must hold the longest text it can write.
    // That is why kConvertMax must not be made smaller on its own.
    if (!SystemUtilityC::getInstance()->WCharToAscii(pszSrc, acText)) {
        return false;
    }
    const size_t nWithTerminator = std::strlen(acText) + 1;
    // "ABC" needs 4: a u16Size of 4 passes and 3 is refused. A size of 0 refuses even an empty
    // text, whose terminator needs 1.
    if (nWithTerminator > std::min<size_t>(u16Size, kConvertMax)) {
        return false;
    }
    std::memcpy(pszDst, acText, nWithTerminator);
    return true;
}

// The destination comes first here, the reverse of WCharToAscii. There is no result: on failure
// pszDst simply keeps its old content, so a caller that must notice should put a known text there
// beforehand.
void CDruvInterface::AsciiToWChar(wchar_t* pszDst, const char* pszSrc, unsigned short u16Size) {
    if (pszSrc == nullptr || pszDst == nullptr) {
        return;
    }
    wchar_t awText[kConvertMax];
    const int nWithTerminator = SystemUtilityC::getInstance()->AsciiToWChar(awText, pszSrc, u16Size);
    // Zero or less means there is nothing to copy. Otherwise the count includes the terminator, so
    // "AB" counts as 3 and needs a u16Size of at least 3.
    if (nWithTerminator <= 0 || static_cast<size_t>(nWithTerminator) > std::min<size_t>(u16Size, kConvertMax)) {
        return;
    }
    // memcpy counts bytes, not characters: 3 characters take 12 bytes where wchar_t has 4, as on
    // Linux.
    std::memcpy(pszDst, awText, static_cast<size_t>(nWithTerminator) * sizeof(wchar_t));
}

// Cuts a fixed-column word into its index, value text and scaled number. For example
// "31..00+00012345" gives index 31, value text "+00012345" and, with unit digit 0, the number
// 12.345. pszWord must not be null, and pszValueText needs room for 18 characters: 17 columns and
// the terminator. The answer is success for every word, so a caller judges the outcome by the
// outputs.
short CDruvInterface::KDWWordToSystem(const char* pszWord, unsigned short& u16Index, char* pszValueText,
                                      double& dValue, SPL_UNIT& eUnit) {
    // Columns: 0-2 the index, 5 the unit digit, 6-22 the value. A word shorter than that ends
    // where its text ends.
    constexpr size_t kIndexColumns = 3;
    constexpr size_t kUnitColumn = 5;
    constexpr size_t kValueColumn = 6;
    constexpr size_t kValueColumns = 17;
    constexpr unsigned short kIndexWithoutValue = 11;
    // Set to 0 for every word: the unit digit only scales dValue and is not reported.
    eUnit = static_cast<SPL_UNIT>(0);
    // Stops at the terminator or after 23 characters (6 + 17), whichever comes first, so later
    // columns are ignored and the copies below stay within the word.
    const size_t nLength = strnlen(pszWord, kValueColumn + kValueColumns);
    // Zero-filled and one longer than the index, so it is terminated even when all three columns
    // are used.
    char acIndex[kIndexColumns + 1] = {};
    std::memcpy(acIndex, pszWord, std::min(nLength, kIndexColumns));
    // atoi stops at the first character that is not a digit: "110" gives 110, "11." gives 11, and
    // an empty word gives 0.
    u16Index = static_cast<unsigned short>(std::atoi(acIndex));
    // A word of five characters or fewer has no unit column. The -1 then matches none of the cases
    // below.
    const int nUnitDigit = nLength > kUnitColumn ? pszWord[kUnitColumn] - '0' : -1;
    const size_t nValueLength = nLength > kValueColumn ? nLength - kValueColumn : 0;
    // The smaller offset keeps the source inside a short word: with 3 characters it points at the
    // terminator and copies 0 bytes. A word of 10 characters copies 4.
    std::memcpy(pszValueText, pszWord + std::min(nLength, kValueColumn), nValueLength);
    pszValueText[nValueLength] = '\0';
    // atof takes a leading sign and zeros and stops at the first character that cannot belong to a
    // number; an empty value gives 0.
    const double dNumber = std::atof(pszValueText);
    // Tested before the unit digit, so a word with this index yields 0 whatever its unit. Its text
    // is still handed over in pszValueText.
    if (u16Index == kIndexWithoutValue) {
        dValue = 0;
    } else if (nUnitDigit == 0) {
        // The digit sets the weight of the last decimal. 12345 becomes 12.345 with digit 0, 1.2345
        // with 6 and 0.12345 with 8. With another digit, or none, dValue keeps what the caller put
        // there, so it should be set before the call.
        dValue = dNumber * 0.001;
    } else if (nUnitDigit == 6) {
        dValue = dNumber * 0.0001;
    } else if (nUnitDigit == 8) {
        dValue = dNumber * 0.00001;
    }
    return kDone;
}

// Hands back the caller's own pointer, whatever length is asked for. The result lives exactly as
// long as the argument, and there is no second buffer to free.
const wchar_t* CDruvInterface::ModifyStringLen(const wchar_t* pszText, unsigned short /*u16Len*/, bool /*bFlag*/) {
    return pszText;
}
