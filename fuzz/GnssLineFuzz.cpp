// Feeds one board line, as the board link cuts it, through the message line, the registry and
// every parser directly (so that each parser sees every line, whatever its name), then builds
// the texts that the outputs read from them.
// Seeds: fuzz/corpus/gnss (lines of the recorded logs).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gnss/BestPosParserC.h"
#include "gnss/GPSLogDispatcherC.h"
#include "gnss/GPSSentenceC.h"
#include "gnss/GgaParserC.h"
#include "gnss/GlGsaParserC.h"
#include "gnss/GlGsvParserC.h"
#include "gnss/GsaParserC.h"
#include "gnss/GstParserC.h"
#include "gnss/GsvParserC.h"
#include "gnss/PsrDopParserC.h"
#include "gnss/RefStationParserC.h"
#include "gnss/VersionParserC.h"
#include "gnss/ZdaParserC.h"

namespace {

void ExerciseSentence(const GPSSentenceC& oSentence) {
    static_cast<void>(oSentence.getName());
    static_cast<void>(oSentence.calcCRC32());
    const int nChecksum = oSentence.getChecksumField();
    for (int n = -1; n <= nChecksum + 1 && n < 32; ++n) {
        static_cast<void>(oSentence.getField(n));
        static_cast<void>(oSentence.getInt(n));
        static_cast<void>(oSentence.getDouble(n));
    }
    static_cast<void>(oSentence.checkXorChecksum(nChecksum));
    static_cast<void>(oSentence.checkCRC32(nChecksum));
    static_cast<void>(oSentence.checkCRC32(0));
    platform::SystemTimeT st;
    static_cast<void>(oSentence.getTime(st, 1));
    static_cast<void>(oSentence.withoutChecksum().getText());
    GPSSentenceC oBuilt(oSentence);
    oBuilt.appendField("x");
    oBuilt.appendInt(-1);
    oBuilt.appendDouble(1.5);
    oBuilt.appendChecksum();
}

// The parsers live across inputs, as the registry's do, so that one line meets the state the
// lines before it left.
void ExerciseParsers(const GPSSentenceC& oSentence) {
    static GgaParserC s_oGga;
    static GsvParserC s_oGsv;
    static GsaParserC s_oGsa;
    static ZdaParserC s_oZda;
    static GlGsaParserC s_oGlGsa;
    static GlGsvParserC s_oGlGsv;
    static GstParserC s_oGst;
    static BestPosParserC s_oBestPos;
    static PsrDopParserC s_oPsrDop;
    static RefStationParserC s_oRefStation;
    GPSLogParserC* apParsers[] = {&s_oGga,   &s_oGsv, &s_oGsa,     &s_oZda,    &s_oGlGsa,
                                  &s_oGlGsv, &s_oGst, &s_oBestPos, &s_oPsrDop, &s_oRefStation};
    for (GPSLogParserC* pParser : apParsers) {
        static_cast<void>(pParser->parse(oSentence));
    }
    static_cast<void>(s_oZda.buildDateText());
    static_cast<void>(s_oPsrDop.buildDopText());
    static_cast<void>(s_oRefStation.buildRtpSentence());
    static_cast<void>(s_oBestPos.buildPosPayload());
    for (int n = 0; n <= GgaParserC::DATA_FIELDS; ++n) {
        static_cast<void>(s_oGga.getFieldText(n));
    }

    static VersionParserC s_oVersion;
    static_cast<void>(s_oVersion.parse(oSentence));
    static_cast<void>(s_oVersion.formatVersion());
    static_cast<void>(s_oVersion.getVersionText());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string_view sLine(reinterpret_cast<const char*>(pData), nSize);
    const GPSSentenceC oSentence(sLine);
    ExerciseSentence(oSentence);
    ExerciseParsers(oSentence);

    static GPSLogDispatcherC s_oDispatcher;
    static_cast<void>(s_oDispatcher.dispatch(oSentence));
    return 0;
}
