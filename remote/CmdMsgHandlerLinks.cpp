// The correction-link handlers: the GSM settings and NTRIP account (NET setting), the caster's
// address (PRT setting), the source table and mountpoint details (NET query), connecting to and
// disconnecting from the caster (CTL), the UHF radio's name and channel (DCT), the line settings
// of the data ports (DCF) and the coordinate transformation a caster broadcasts (CTM); and the
// answers that come back later from the NTRIP worker and the TCP receive thread. The handlers run
// on a command consumer; the NTRIP work itself runs on the worker's thread.

#include <cstdio>
#include <string>
#include <vector>

#include "common/ProtocolText.h"
#include "links/NtripCommC.h"
#include "links/NtripHandlerC.h"
#include "links/RasDialerMgr.h"
#include "remote/CmdMsgHandler.h"
#include "remote/ProtocolCodes.h"
#include "remote/UARTComm.h"
#include "store/ConfigDatabaseC.h"
#include "store/CoordTransConfigC.h"
#include "store/PortConfigC.h"

namespace {

// The same number names the caster in a PRT setting and in the stored RTK port, where it tells
// whether corrections come from a caster.
constexpr int kLinkCaster = 100;
constexpr int kSettingsRate = 200;
constexpr int kCtlLink = 128;
constexpr uint32_t kIdCtl = 30;
constexpr uint32_t kIdCtm = 60;
// The letter is in the low byte and the type id above it: 83 + 30 * 256 = 7763.
constexpr uint32_t kCtlSettingKey = 'S' + kIdCtl * 256;
constexpr int kRateReportOnChange = 201;

// DCF baud codes 6 to 10.
constexpr int32_t kBaudRates[] = {9600, 19200, 38400, 57600, 115200};
// The code less this value is the index into kBaudRates: 6 gives 9600 and 10 gives 115200. A rate
// added at the end extends the accepted range by itself, because setDCF derives the upper limit
// from the array's size.
constexpr int kFirstBaudCode = 6;

// A flag that is set when not 0; false when the field is not a decimal number.
bool ReadFlag(const CmdTaskT& oTask, size_t nIndex, bool& bSet) {
    int32_t n = 0;
    if (!oTask.readNumber(nIndex, INT32_MIN, INT32_MAX, n)) {
        return false;
    }
    bSet = n != 0;
    return true;
}

std::string Text(const CmdTaskT& oTask, size_t nIndex) { return oTask.vFields[nIndex].str(); }

// Formats twice, first to measure and then to write, so names sent by a client or read from the
// database are not cut however long they are. The arguments go straight to snprintf: pass c_str()
// for strings and match the types to the format.
template <typename... Args>
std::string Format(const char* pszFormat, Args... args) {
    const int n = std::snprintf(nullptr, 0, pszFormat, args...);
    if (n <= 0) {
        return {};
    }
    // The extra byte takes snprintf's terminating zero and is dropped afterwards: 40 characters
    // need a buffer of 41, which is then cut back to 40.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    (void)std::snprintf(s.data(), s.size(), pszFormat, args...);
    s.resize(static_cast<size_t>(n));
    return s;
}

int WorkMode() { return ConfigDatabaseC::getInstance()->getGeneralConfig().getWorkMode(); }

// Base and rover each have their own network record, and this returns the one of the current mode.
// It is a reference, so the setters called on it change the shared record at once, before any
// save.
NetConfigC& CurrentNet() { return ConfigDatabaseC::getInstance()->getWorkModeConfig(WorkMode()).getNetConfig(); }

}  // namespace

// Answers the NET query remembered last by queryNET. A text is sent as a NET sentence only with
// ACK_OK; an error code, or ACK_OK with an empty text, becomes an acknowledgement carrying the
// code.
int CmdMsgHandler::replyNET(int nCode, const std::string& sText) {
    CmdTaskT oRequest;
    {
        // The request is copied under the lock and the answer sent after its release, so a slow
        // port does not hold up a query that wants to store its own request.
        ScopedLockC lock(&m_csNetRequest);
        oRequest = m_oNetRequest;
    }
    const std::string sAnswer = AppendNmeaChecksum(nCode == ACK_OK && !sText.empty() ? "$PQDUR,NET," + sText
                                                                                     : "$PQDUR,ACK,NET," + std::to_string(nCode));
    return sendToPort(oRequest, sAnswer.c_str(), static_cast<int>(sAnswer.size()));
}

int CmdMsgHandler::replyCTL(int nCode) {
    CmdTaskT oTask;
    oTask.nId = kIdCtl;
    oTask.sType = "CTL";
    oTask.cLetter = 'S';
    oTask.nKey = kCtlSettingKey;
    oTask.pSource = m_pCtlSender.load();
    sendAck(oTask, nCode);
    return 0;
}

//   $PQDUQ,NET,0,200,103*hh        the source table
//   $PQDUQ,NET,0,200,104,MP1*hh    one mountpoint's details
int CmdMsgHandler::queryNET(CmdTaskT* pTask) {
    {
        ScopedLockC lock(&m_csNetRequest);
        m_oNetRequest = *pTask;
        m_oNetRequest.pData = nullptr;
    }
    if (WorkMode() != kWorkModeRover || !isSettingsQuery(*pTask, 3)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const int nKind = pTask->code(2);
    if (nKind == 103) {
        NtripHandlerC::GetInstance()->Start(NM_SourceTable, true);
    } else if (nKind == 104 && pTask->vFields.size() >= 4) {
        StringC oMountPoint = pTask->vFields[3];
        oMountPoint.trim();
        NtripHandlerC::GetInstance()->QueryMountPoint(oMountPoint.str());
    } else {
        sendAck(*pTask, ACK_FORMAT_ERROR);
    }
    return 0;
}

//   $PQDUS,NET,101,<name>,1,,<pin>,<puk>,<apn>*hh             GSM settings (field 3 unread)
//   $PQDUS,NET,102,,0,*hh                                     rover: raw TCP, no NTRIP login
//   $PQDUS,NET,102,,1,,<mountpoint>,<password>*hh             base account
//   $PQDUS,NET,102,,2,,<mountpoint>,<password>,<user>*hh      rover account
int CmdMsgHandler::setNET(CmdTaskT* pTask) {
    const std::vector<StringC>& v = pTask->vFields;
    const int nKind = v.empty() ? 0 : pTask->code(0);
    NetConfigC& oNet = CurrentNet();
    const int nMode = WorkMode();
    int nAck = ACK_FORMAT_ERROR;
    if (nKind == 101) {
        // The APN goes into the modem's dial string: one that could carry more than a name is
        // refused and nothing is stored.
        bool bSwitch = false;
        if (v.size() >= 7 && ReadFlag(*pTask, 2, bSwitch) && bSwitch && IsSafeApn(Text(*pTask, 6))) {
            if (Text(*pTask, 6) != oNet.getAPN()) {
                m_bCasterUnchanged.store(false);
            }
            oNet.setName(Text(*pTask, 1));
            oNet.setPIN(Text(*pTask, 4));
            oNet.setPUK(Text(*pTask, 5));
            oNet.setAPN(Text(*pTask, 6));
            nAck = settingAck(1, oNet.save());
        }
    } else if (nKind == 102 && v.size() >= 4) {
        const int nAccount = pTask->code(2);
        if (nAccount == 0 && nMode == kWorkModeRover) {
            if (oNet.getNtrip() != 0) {
                m_bAccountUnchanged.store(false);
            }
            oNet.setNtrip(0);
            nAck = settingAck(1, oNet.save());
        } else if ((nAccount == 1 && v.size() >= 6 && nMode == kWorkModeBase) ||
                   (nAccount == 2 && v.size() >= 7 && nMode == kWorkModeRover)) {
            bool bSame = oNet.getNtrip() != 0 && Text(*pTask, 4) == oNet.getMountPoint() &&
                         Text(*pTask, 5) == oNet.getPassword();
            if (nAccount == 2) {
                bSame = bSame && Text(*pTask, 6) == oNet.getUser();
            }
            if (!bSame) {
                m_bAccountUnchanged.store(false);
            }
            oNet.setNtrip(1);
            oNet.setMountPoint(Text(*pTask, 4));
            oNet.setPassword(Text(*pTask, 5));
            if (nAccount == 2) {
                oNet.setUser(Text(*pTask, 6));
            }
            nAck = settingAck(1, oNet.save());
        }
    }
    sendAck(*pTask, nAck);
    return 0;
}

//   $PQDUS,PRT,100,2,,<ip>,<port>,<autoconnect>*hh   the caster (field 2 unread)
//   $PQDUS,PRT,1*hh, $PQDUS,PRT,2*hh                  accepted, nothing stored
int CmdMsgHandler::setPRT(CmdTaskT* pTask) {
    const std::vector<StringC>& v = pTask->vFields;
    const int nPort = v.empty() ? 0 : pTask->code(0);
    if (nPort == 1 || nPort == 2) {
        sendAck(*pTask, ACK_OK);
        return 0;
    }
    bool bAutoConnect = false;
    if (nPort != kLinkCaster || v.size() < 6 || pTask->code(1) != 2 || !ReadFlag(*pTask, 5, bAutoConnect)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    NetConfigC& oNet = CurrentNet();
    const bool bSame = oNet.getIP() == Text(*pTask, 3) && oNet.getPort() == pTask->value(4) &&
                       (oNet.getAutoConnect() != 0) == bAutoConnect;
    // A change since the last connection start stays a change until the next one.
    if (!bSame) {
        m_bCasterUnchanged.store(false);
    }
    oNet.setIP(Text(*pTask, 3));
    oNet.setPort(pTask->value(4));
    oNet.setAutoConnect(bAutoConnect ? 1 : 0);
    sendAck(*pTask, settingAck(1, oNet.save()));
    return 0;
}

//   $PQDUS,CTL,128,1*hh   connect;   $PQDUS,CTL,128,0*hh   disconnect
int CmdMsgHandler::setCTL(CmdTaskT* pTask) {
    m_pCtlSender.store(pTask->pSource);
    bool bConnect = false;
    if (pTask->vFields.size() < 2 || pTask->code(0) != kCtlLink || !ReadFlag(*pTask, 1, bConnect)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    NtripHandlerC* pWorker = NtripHandlerC::GetInstance();
    if (bConnect) {
        if (NtripCommC::GetInstance()->IsDataFlowing() && m_bCasterUnchanged.load() && m_bAccountUnchanged.load()) {
            sendAck(*pTask, ACK_OK);
            return 0;
        }
        // The connect job answers when it ends.
        pWorker->Start(NM_Authorized, true);
        m_bCasterUnchanged.store(true);
        m_bAccountUnchanged.store(true);
        return 0;
    }
    (void)pWorker->Close(true);
    sendAck(*pTask, ACK_OK);
    return 0;
}

//   $PQDUQ,CTL,0,200,128*hh   answered "$PQDUR,CTL,128,1" while streaming, else ",0"
int CmdMsgHandler::queryCTL(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 3) || pTask->code(2) != kCtlLink) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const std::string sAnswer =
        AppendNmeaChecksum(NtripHandlerC::GetInstance()->IsConnected() ? "$PQDUR,CTL,128,1" : "$PQDUR,CTL,128,0");
    return sendToPort(*pTask, sAnswer.c_str(), static_cast<int>(sAnswer.size()));
}

//   $PQDUS,DCT,2,<name>,1,<channel>*hh   (field 0 unread)
int CmdMsgHandler::setDCT(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 4 || pTask->code(2) != 1) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    RadioConfigC& oRadio = ConfigDatabaseC::getInstance()->getWorkModeConfig(WorkMode()).getRadioConfig();
    oRadio.setName(Text(*pTask, 1));
    oRadio.setChannel(pTask->value(3));
    sendAck(*pTask, settingAck(1, oRadio.save()));
    return 0;
}

//   $PQDUQ,DCT,0,200,2*hh   answered "$PQDUR,DCT,2,<name>,1,<channel>"
int CmdMsgHandler::queryDCT(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 3) || pTask->code(2) != 2) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    RadioConfigC& oRadio = ConfigDatabaseC::getInstance()->getWorkModeConfig(WorkMode()).getRadioConfig();
    const std::string sAnswer =
        AppendNmeaChecksum(Format("$PQDUR,DCT,2,%s,1,%d", oRadio.getName().c_str(), static_cast<int>(oRadio.getChannel())));
    return sendToPort(*pTask, sAnswer.c_str(), static_cast<int>(sAnswer.size()));
}

//   $PQDUS,DCF,1,RS232,0,10,0,8,1,0*hh
//   fields: kind 1, port name, type 0, baud code 6-10, parity 0-2, data bits 7/8, stop bits 1/2,
//   flow control 0/2
int CmdMsgHandler::setDCF(CmdTaskT* pTask) {
    if (pTask->vFields.size() < 8 || pTask->code(0) != 1) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    PortConfigC oRecord;
    oRecord.setName(Text(*pTask, 1));
    const int nType = pTask->code(2);
    const int nBaudCode = pTask->code(3);
    const auto nParity = static_cast<unsigned>(pTask->code(4));
    const int nDataBits = pTask->code(5);
    const int nStopBits = pTask->code(6);
    const int nFlow = pTask->code(7);
    const bool bValid = nType == 0 && nBaudCode >= kFirstBaudCode &&
                        nBaudCode < kFirstBaudCode + static_cast<int>(std::size(kBaudRates)) && nParity <= 2 &&
                        (nDataBits == 7 || nDataBits == 8) && (nStopBits == 1 || nStopBits == 2) &&
                        (nFlow == 0 || nFlow == 2);
    if (!bValid) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const int32_t nBaudRate = kBaudRates[nBaudCode - kFirstBaudCode];
    oRecord.setType(nType);
    oRecord.setBaudRate(nBaudRate);
    oRecord.setParity(static_cast<int32_t>(nParity));
    oRecord.setDataBit(nDataBits);
    oRecord.setStopBit(nStopBits);
    oRecord.setFlowControl(nFlow);
    if (oRecord.getName() == "RS232" && UARTComm::getInstance()->SetBaudRate(static_cast<uint32_t>(nBaudRate)) != 1) {
        sendAck(*pTask, ACK_DEVICE_ERROR);
        return 0;
    }
    PortConfigC oRow(ConfigDatabaseC::getInstance()->getDBMgr());
    oRow = oRecord;
    sendAck(*pTask, oRow.save() == 1 ? ACK_OK : ACK_DEVICE_ERROR);
    return 0;
}

//   $PQDUQ,DCF,0,200,RS232*hh   answered "$PQDUR,DCF,1,RS232,0,115200,0,8,1,0"
int CmdMsgHandler::queryDCF(CmdTaskT* pTask) {
    if (!isSettingsQuery(*pTask, 3)) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const std::string sName = Text(*pTask, 2);
    PortConfigC oRow(ConfigDatabaseC::getInstance()->getDBMgr());
    std::string sAnswer;
    // A stored row is answered with the rate itself, such as 115200. Without a row only the two
    // port names below get default settings, and any other name is refused.
    if (oRow.load(sName) == 1) {
        sAnswer = Format("$PQDUR,DCF,1,%s,%d,%d,%d,%d,%d,%d", oRow.getName().c_str(), static_cast<int>(oRow.getType()),
                         static_cast<int>(oRow.getBaudRate()), static_cast<int>(oRow.getParity()),
                         static_cast<int>(oRow.getDataBit()), static_cast<int>(oRow.getStopBit()),
                         static_cast<int>(oRow.getFlowControl()));
    } else if (sName == "RS232" || sName == "EXT_RADIO") {
        // Without a row the baud field is the code of the setting (10: 115200).
        sAnswer = Format("$PQDUR,DCF,1,%s,0,10,0,8,1,0", sName.c_str());
    } else {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    sAnswer = AppendNmeaChecksum(sAnswer);
    return sendToPort(*pTask, sAnswer.c_str(), static_cast<int>(sAnswer.size()));
}

//   $PQDUQ,CTM,0,201*hh   every later transformation;   ,0,0 ends it;   ,0,200 the stored one now
int CmdMsgHandler::queryCTM(CmdTaskT* pTask) {
    ConfigDatabaseC* pDB = ConfigDatabaseC::getInstance();
    WorkModeConfigC& oRover = pDB->getWorkModeConfig(kWorkModeRover);
    if (WorkMode() != kWorkModeRover || oRover.getRtkConfig().getRtkPort() != kLinkCaster || pTask->vFields.size() < 2 ||
        pTask->code(0) != 0) {
        sendAck(*pTask, ACK_FORMAT_ERROR);
        return 0;
    }
    const int nRate = pTask->code(1);
    if (nRate == kRateReportOnChange) {
        oRover.getNetConfig().setCtmRequested(1);
        sendAck(*pTask, ACK_OK);
        (void)addTask(*pTask);
    } else if (nRate == 0) {
        sendAck(*pTask, ACK_OK);
        (void)addTask(*pTask);
        // Another client's CTM task keeps the transformations coming.
        std::vector<CmdTaskT> vLeft;
        oRover.getNetConfig().setCtmRequested(findTasksByKey(kIdCtm, 'Q', vLeft) > 0 ? 1 : 0);
    } else if (nRate == kSettingsRate) {
        CoordTransConfigC oCopy;
        pDB->getCoordTransConfig().get(oCopy);
        for (int nKind = 1; nKind <= 2; ++nKind) {
            std::string sSentence;
            if (buildCTM(nKind, &oCopy, sSentence) == 1) {
                (void)sendToPort(*pTask, sSentence.c_str(), static_cast<int>(sSentence.size()));
            }
        }
    } else {
        sendAck(*pTask, ACK_FORMAT_ERROR);
    }
    return 0;
}

// Returns 1 when it has built the sentence. For a null record or a kind other than 1 and 2 it
// returns 0 and leaves sOut as it was.
int CmdMsgHandler::buildCTM(int nKind, const CoordTransConfigC* pRecord, std::string& sOut) {
    if (pRecord == nullptr) {
        return 0;
    }
    const CoordTransConfigC& o = *pRecord;
    if (nKind == 1) {
        // Kind 1 carries the seven datum parameters with their flag, then the two radii of the
        // source and of the target ellipsoid. Shifts and radii have three decimals, rotations and
        // scale five.
        sOut = AppendNmeaChecksum(Format("$PQDUR,CTM,1,%d,%.3lf,%.3lf,%.3lf,%.5lf,%.5lf,%.5lf,%.5lf,%.3lf,%.3lf,%.3lf,%.3lf",
                                         static_cast<int>(o.getSevenCompFlag()), o.getSevenX(), o.getSevenY(), o.getSevenZ(),
                                         o.getSevenR1(), o.getSevenR2(), o.getSevenR3(), o.getSevenScale(), o.getSourceRa(),
                                         o.getSourceRb(), o.getDestRa(), o.getDestRb()));
        return 1;
    }
    if (nKind == 2) {
        // Kind 2 carries the projection. The origin has nine decimals, because in degrees the
        // ninth is about a tenth of a millimetre on the ground.
        sOut = AppendNmeaChecksum(Format("$PQDUR,CTM,2,%.9lf,%.9lf,%.5lf,%.3lf,%.3lf", o.getProjLatOri(), o.getProjLonOri(),
                                         o.getProjScale(), o.getProjFalseEast(), o.getProjFalseNorth()));
        return 1;
    }
    return 0;
}

// Sends one kind to the clients that hold a CTM task. The result 0 only says that a sentence was
// built, not that anyone received it; a null record or unknown kind gives -1.
int CmdMsgHandler::notifyCTM(int nKind, const CoordTransConfigC* pRecord) {
    std::string sSentence;
    if (buildCTM(nKind, pRecord, sSentence) != 1) {
        return -1;
    }
    (void)outputToTasks(kIdCtm, sSentence.c_str(), m_hGpsAck.get());
    return 0;
}

// Returns 1 only if the mode takes its corrections from a caster and the address, port,
// mountpoint, user and password are all filled in. bAutoConnect is written only in that case, so a
// caller must not read it after a 0 unless it has set it itself.
int CmdMsgHandler::isNtripConfigured(int nWorkMode, bool& bAutoConnect) {
    if (nWorkMode != kWorkModeBase && nWorkMode != kWorkModeRover) {
        return 0;
    }
    WorkModeConfigC& oMode = ConfigDatabaseC::getInstance()->getWorkModeConfig(nWorkMode);
    if (oMode.getRtkConfig().getRtkPort() != kLinkCaster) {
        return 0;
    }
    NetConfigC oNet;
    oNet = oMode.getNetConfig();
    if (oNet.getIP().empty() || oNet.getMountPoint().empty() || oNet.getUser().empty() || oNet.getPassword().empty() ||
        oNet.getPort() == 0) {
        return 0;
    }
    bAutoConnect = oNet.getAutoConnect() != 0;
    return 1;
}
