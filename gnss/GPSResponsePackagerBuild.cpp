// The output-sentence builders of the response packager. Each reads the last values its parser
// decoded and queues one text, without the checksum tail that the output functions add.

#include <cinttypes>
#include <cstdio>

#include "common/TrafficCounters.h"
#include "gnss/BestPosParserC.h"
#include "gnss/BoardOutputSinkC.h"
#include "gnss/GPSLogDispatcherC.h"
#include "gnss/GPSResponsePackagerC.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/GgaParserC.h"
#include "gnss/PsrDopParserC.h"
#include "gnss/RefStationParserC.h"
#include "gnss/ZdaParserC.h"
#include "store/ConfigDatabaseC.h"

namespace {

// Correction link codes of the RTK settings.
constexpr int32_t kLinkExternalRadio = 1;
constexpr int32_t kLinkInternalRadio = 2;
// Codes 10 and 11 each stand for two links at once, a radio and the caster; buildRTD splits them
// into a first and a second link.
constexpr int32_t kLinkInternalRadioCaster = 10;
constexpr int32_t kLinkExternalRadioCaster = 11;
constexpr int32_t kLinkCaster = 100;
constexpr int32_t kLinkNone = 255;

// snprintf returns the length the whole text would need, so the result is clamped to the 255
// characters that fit; an error or an empty result gives an empty string.
std::string Format(const char* pszFormat, auto... args) {
    char acText[256];
    const int n = std::snprintf(acText, sizeof(acText), pszFormat, args...);
    return n > 0 ? std::string(acText, std::min(static_cast<size_t>(n), sizeof(acText) - 1)) : std::string();
}

}  // namespace

// $PQDUR,TPV,<utc>,<ddmmyy>,<14-field position payload>,0,0,<hdop>,<vdop>,<tdop>,0,<tracked>,<used>
int GPSResponsePackagerC::buildTPV() {
    // Position comes from the last BESTPOSA line, time and date from the last ZDA line, and the
    // DOP values from the cache that buildDOP fills.
    BestPosParserC& oBestPos = m_pDispatcher->getBestPosParser();
    const StringC sPayload = oBestPos.buildPosPayload();
    BoardOutputSinkC* pSink = m_pDispatch->pSink.load();
    const std::string sZda = pSink != nullptr ? pSink->getLastZDA() : std::string();
    // The sink's last ZDA line is parsed again so that the parser holds its time and date. The
    // result is ignored: without a line, or after a refusal, the values already in the parser are
    // used.
    if (!sZda.empty()) {
        (void)m_pDispatcher->dispatch(GPSSentenceC(sZda));
    }
    ZdaParserC& oZda = m_pDispatcher->getZdaParser();
    std::string sTime = oZda.getTimeText().str();
    if (sTime.empty()) {
        sTime = "000000.00";
    }
    // Day 5, month 3, year 2024 gives "050324".
    const std::string sDate = Format("%02d%02d%02d", oZda.getDay(), oZda.getMonth(), oZda.getYear() % 100);
    std::string sDop;
    {
        // The lock covers just the copy, because buildDOP rewrites the cache under the same lock.
        // Until buildDOP has run, the cache holds its initial value.
        ScopedLockC lock(&m_csDop);
        sDop = m_sDopCache;
    }
    const std::string sText = "$PQDUR,TPV," + sTime + "," + sDate + "," + sPayload.str() + ",0,0," + sDop + ",0," +
                              std::to_string(oBestPos.getSatellitesTracked()) + "," +
                              std::to_string(oBestPos.getSatellitesInSolution());
    (void)pushToBuffer(sText.c_str(), -1, nullptr);
    return 0;
}

// $GPGGA,<the 14 data fields of the last GGA, altitude reduced by the phase-centre height>
int GPSResponsePackagerC::buildGGA() {
    const GgaParserC& oGga = m_pDispatcher->getGgaParser();
    std::string sText = "$GPGGA";
    // Data fields are numbered from 1, and each one brings its own leading comma, so an empty
    // field still keeps its place in the sentence.
    for (int nField = 1; nField <= GgaParserC::DATA_FIELDS; ++nField) {
        sText += "," + oGga.getFieldText(nField).str();
    }
    (void)pushToBuffer(sText.c_str(), -1, nullptr);
    return 0;
}

// $PQDUR,DOP,<hdop>,<vdop>,<tdop>
int GPSResponsePackagerC::buildDOP() {
    std::string sText;
    {
        // Cache and sentence are made under one lock, so both carry the same values. The push
        // comes after the release, so m_csDop is not held while the ring's lock is taken.
        ScopedLockC lock(&m_csDop);
        m_sDopCache = m_pDispatcher->getPsrDopParser().buildDopText().str();
        sText = "$PQDUR,DOP," + m_sDopCache;
    }
    (void)pushToBuffer(sText.c_str(), -1, nullptr);
    return 0;
}

// $PQDUR,RTD,<kind>,<source>,<rover 1 / base 0>,<age ms>,<bytes>,0[,<second link>,0,<age ms>,<radio bytes>,0]
int GPSResponsePackagerC::buildRTD() {
    ConfigDatabaseC* pConfig = ConfigDatabaseC::getInstance();
    const int nWorkMode = pConfig->getGeneralConfig().getWorkMode();
    const int32_t nLink = pConfig->getWorkModeConfig(nWorkMode).getRtkConfig().getRtkPort();
    // Defaults for a single link: kind 1 with the configured code as source. Link 10 becomes kind
    // 2, source 100, second link 2; link 11 does the same with second link 1; link 255 becomes
    // kind 0, source -1.
    int nKind = 1;
    int nSource = nLink;
    int nSecondLink = 0;
    if (nLink == kLinkInternalRadioCaster || nLink == kLinkExternalRadioCaster) {
        nKind = 2;
        nSource = kLinkCaster;
        nSecondLink = nLink == kLinkInternalRadioCaster ? kLinkInternalRadio : kLinkExternalRadio;
    } else if (nLink == kLinkNone) {
        nKind = 0;
        nSource = -1;
    }
    // The age is scaled by 1000 and truncated, so 1.5 becomes 1500.
    const int nAgeMs = static_cast<int>(m_pDispatcher->getBestPosParser().getDifferentialAge() * 1000.0);
    // Tested on nSource after the mapping above, so the combined codes count as caster here and
    // their radio shows up only as the second link.
    const bool bRadio = nSource == kLinkExternalRadio || nSource == kLinkInternalRadio;
    std::string sText;
    // Any nonzero work mode reports as rover, with the rover counters and flag 1. The second link
    // is not written in this branch, even for a combined code. A source that is neither radio nor
    // caster reports 0 bytes.
    if (nWorkMode != 0) {
        const uint64_t nBytes = bRadio ? GetRoverRadioBytes() : nSource == kLinkCaster ? GetRoverNtripBytes() : 0;
        sText = Format("$PQDUR,RTD,%d,%d,%d,%d,%" PRIu64 ",0", nKind, nSource, 1, nAgeMs, nBytes);
    } else {
        const uint64_t nBytes = nSource == kLinkCaster ? GetBaseNtripBytes() : bRadio ? GetBaseRadioBytes() : 0;
        sText = Format("$PQDUR,RTD,%d,%d,%d,%d,%" PRIu64 ",0", nKind, nSource, 0, nAgeMs, nBytes);
        // With link 10 and an age of 1500 ms the base text reads $PQDUR,RTD,2,100,0,1500,<caster
        // bytes>,0,2,0,1500,<radio bytes>,0.
        if (nSecondLink != 0) {
            sText += Format(",%d,%d,%d,%" PRIu64 ",0", nSecondLink, 0, nAgeMs, GetBaseRadioBytes());
        }
    }
    (void)pushToBuffer(sText.c_str(), -1, nullptr);
    return 0;
}

// $PQDUR,RTP,0,0,0,<lat ddmm>,<lon dddmm>,<height - phase-centre height>
int GPSResponsePackagerC::buildRTP() {
    // The parser builds the complete sentence, so it is queued unchanged.
    const StringC sText = m_pDispatcher->getRefStationParser().buildRtpSentence();
    (void)pushToBuffer(sText.c_str(), -1, nullptr);
    return 0;
}
