#pragma once
// The registry of board-line parsers: owns one parser of each registered kind, finds the parser
// for a line by its name (the text between the first character and the first comma), runs it
// and hands it back so that the caller reads the decoded values from it. Owned by the response
// packager and used on the board's command-port reader thread only; no lock.
//
// Keys: "GPGGA", "GPGSV", "GPGSA" and "GNGSA" (one GSA parser), "GPZDA", "GLGSA", "GLGSV",
// "GPGST", "BESTPOSA", "PSRDOPA", "REFSTATIONINFOA". VERSIONA is not registered.

#include <map>
#include <memory>
#include <string>

class BestPosParserC;
class GPSLogParserC;
class GPSSentenceC;
class GgaParserC;
class GlGsaParserC;
class GlGsvParserC;
class GnssEnvironmentC;
class GsaParserC;
class GstParserC;
class GsvParserC;
class PsrDopParserC;
class RefStationParserC;
class ZdaParserC;

class GPSLogDispatcherC {
public:
    // pEnvironment goes to the parsers that read other subsystems' values (GGA, BESTPOSA,
    // REFSTATIONINFOA); null lets them use GnssEnvironmentC::Bound.
    explicit GPSLogDispatcherC(GnssEnvironmentC* pEnvironment = nullptr);
    GPSLogDispatcherC(const GPSLogDispatcherC&) = delete;
    GPSLogDispatcherC& operator=(const GPSLogDispatcherC&) = delete;
    virtual ~GPSLogDispatcherC();

    // The parser that took the line, or null when no parser is registered under the line's
    // name or the parser refused it.
    [[nodiscard]] virtual GPSLogParserC* dispatch(const GPSSentenceC& oSentence);

    [[nodiscard]] GgaParserC& getGgaParser() const { return *m_pGga; }
    [[nodiscard]] GsvParserC& getGsvParser() const { return *m_pGsv; }
    [[nodiscard]] GsaParserC& getGsaParser() const { return *m_pGsa; }
    [[nodiscard]] ZdaParserC& getZdaParser() const { return *m_pZda; }
    [[nodiscard]] GlGsaParserC& getGlGsaParser() const { return *m_pGlGsa; }
    [[nodiscard]] GlGsvParserC& getGlGsvParser() const { return *m_pGlGsv; }
    [[nodiscard]] GstParserC& getGstParser() const { return *m_pGst; }
    [[nodiscard]] BestPosParserC& getBestPosParser() const { return *m_pBestPos; }
    [[nodiscard]] PsrDopParserC& getPsrDopParser() const { return *m_pPsrDop; }
    [[nodiscard]] RefStationParserC& getRefStationParser() const { return *m_pRefStation; }

private:
    std::unique_ptr<GgaParserC> m_pGga;
    std::unique_ptr<GsvParserC> m_pGsv;
    std::unique_ptr<GsaParserC> m_pGsa;
    std::unique_ptr<ZdaParserC> m_pZda;
    std::unique_ptr<GlGsaParserC> m_pGlGsa;
    std::unique_ptr<GlGsvParserC> m_pGlGsv;
    std::unique_ptr<GstParserC> m_pGst;
    std::unique_ptr<BestPosParserC> m_pBestPos;
    std::unique_ptr<PsrDopParserC> m_pPsrDop;
    std::unique_ptr<RefStationParserC> m_pRefStation;
    std::map<std::string, GPSLogParserC*, std::less<>> m_mapParsers;
};
