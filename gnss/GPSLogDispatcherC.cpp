/*
 * Connects each registered line name to one owned parser object, then selects, runs and returns
 * that parser for a given line. The decoded values stay inside the parser, so a caller reads them
 * through the returned pointer or the getters until a later line of the same kind overwrites them.
 */
#include "gnss/GPSLogDispatcherC.h"

#include "gnss/BestPosParserC.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/GgaParserC.h"
#include "gnss/GlGsaParserC.h"
#include "gnss/GlGsvParserC.h"
#include "gnss/GsaParserC.h"
#include "gnss/GstParserC.h"
#include "gnss/GsvParserC.h"
#include "gnss/PsrDopParserC.h"
#include "gnss/RefStationParserC.h"
#include "gnss/ZdaParserC.h"

// The map holds plain pointers taken from the unique_ptr members. This works because those members
// are declared before m_mapParsers and so are initialised first; keep that order.
GPSLogDispatcherC::GPSLogDispatcherC(GnssEnvironmentC* pEnvironment)
    : m_pGga(std::make_unique<GgaParserC>(pEnvironment)),
      m_pGsv(std::make_unique<GsvParserC>()),
      m_pGsa(std::make_unique<GsaParserC>()),
      m_pZda(std::make_unique<ZdaParserC>()),
      m_pGlGsa(std::make_unique<GlGsaParserC>()),
      m_pGlGsv(std::make_unique<GlGsvParserC>()),
      m_pGst(std::make_unique<GstParserC>()),
      m_pBestPos(std::make_unique<BestPosParserC>(pEnvironment)),
      m_pPsrDop(std::make_unique<PsrDopParserC>()),
      m_pRefStation(std::make_unique<RefStationParserC>(pEnvironment)),
      m_mapParsers{{"GPGGA", m_pGga.get()},
                   {"GPGSV", m_pGsv.get()},
                   {"GPGSA", m_pGsa.get()},
                   {"GNGSA", m_pGsa.get()},
                   {"GPZDA", m_pZda.get()},
                   {"GLGSA", m_pGlGsa.get()},
                   {"GLGSV", m_pGlGsv.get()},
                   {"GPGST", m_pGst.get()},
                   {"BESTPOSA", m_pBestPos.get()},
                   {"PSRDOPA", m_pPsrDop.get()},
                   {"REFSTATIONINFOA", m_pRefStation.get()}} {}

// Defined here, where the parser types are complete; the header only forward-declares them, and
// unique_ptr needs the full type to delete.
GPSLogDispatcherC::~GPSLogDispatcherC() = default;

GPSLogParserC* GPSLogDispatcherC::dispatch(const GPSSentenceC& oSentence) {
    const auto it = m_mapParsers.find(oSentence.getName().str());
    // An unknown name and a refused line both give null; after a refusal, the reason remains in
    // that parser's getError.
    if (it == m_mapParsers.end() || !it->second->parse(oSentence)) {
        return nullptr;
    }
    return it->second;
}
