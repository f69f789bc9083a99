// The command table of the remote protocol: every sentence type the library knows, with the board
// log it needs, its query and set handlers, its output function and its id. Ids 43 to 46, 58 and
// every id above 60 are not used. RTP stands before RTD; lookups go by type or id, so the order
// only fixes the search order. A null handler answers as a type without that letter.

#include "remote/CmdMsgHandler.h"

namespace {

// The table's function pointers call the handler object's members.
template <int (CmdMsgHandler::*pfnHandler)(CmdTaskT*)>
int Handler(CmdMsgHandler* pHandler, CmdTaskT* pTask) {
    // Each member named in the table gets its own instance, a plain function taking the object as
    // first argument, so a row can hold an ordinary function pointer. The inner brackets are
    // needed because a call binds tighter than the member access. pHandler is used without a check
    // and must not be null; the member's result goes back unchanged.
    return (pHandler->*pfnHandler)(pTask);
}

// The same bridge for the output column, separate from Handler because these members take bytes
// and a count instead of a task. A member with the wrong parameters does not compile here, so a
// query handler cannot slip into the output column.
template <int (CmdMsgHandler::*pfnOutput)(const char*, int)>
int Output(CmdMsgHandler* pHandler, const char* pData, int nLength) {
    // The member receives neither task nor type, so apart from the object's own state only the
    // bytes tell it what it was given.
    return (pHandler->*pfnOutput)(pData, nLength);
}

// Ten rows, ids 6 to 15, share this handler. The pointer cannot tell them apart, so what differs
// travels in the task: sType and pszBoardLog, for example "GLL" with "GPGLL".
constexpr CmdHandlerFn kNMEA = Handler<&CmdMsgHandler::queryNMEA>;
// Twelve rows use this output: the ten kNMEA rows plus POS and ZDA, which have query handlers of
// their own. GGA and GGALONG bring their own output functions, so an NMEA log name alone does not
// decide the choice.
constexpr CmdOutputFn kSentence = Output<&CmdMsgHandler::outputSentence>;

}  // namespace

// Columns: type, board log, query handler, set handler, output function, id. CFG has only a set
// handler, so a query for it gets code 3. The id enters the task key as letter + id x 256: a POS
// query gives 81 + 256 = 337, a LOG setting 83 + 4096 = 4179. Ids must stay unique, or two types
// would share keys. An id is not an index: TST, id 47, stands at index 42. The 55 rows must match
// kCmdTableSize; a larger size still compiles and leaves default entries at the end.
CmdEntryT CmdMsgHandler::s_CmdTable[kCmdTableSize] = {
    {"POS", "bestposa", Handler<&CmdMsgHandler::queryPOS>, nullptr, kSentence, 1},
    {"TPV", "bestposa", Handler<&CmdMsgHandler::queryTPV>, nullptr, Output<&CmdMsgHandler::outputTPV>, 2},
    {"GGA", "GPGGA", Handler<&CmdMsgHandler::queryGGA>, nullptr, Output<&CmdMsgHandler::outputGGA>, 3},
    {"GGALONG", "GPGGALONG", Handler<&CmdMsgHandler::queryGGALONG>, nullptr, Output<&CmdMsgHandler::outputGGALONG>, 4},
    {"ZDA", "GPZDA", Handler<&CmdMsgHandler::queryZDA>, nullptr, kSentence, 5},
    {"ALM", "GPALM", kNMEA, nullptr, kSentence, 6},
    {"GLL", "GPGLL", kNMEA, nullptr, kSentence, 7},
    {"GSA", "GPGSA", kNMEA, nullptr, kSentence, 8},
    {"GSV", "GPGSV", kNMEA, nullptr, kSentence, 9},
    {"VTG", "GPVTG", kNMEA, nullptr, kSentence, 10},
    {"RMC", "GPRMC", kNMEA, nullptr, kSentence, 11},
    {"GRS", "GPGRS", kNMEA, nullptr, kSentence, 12},
    {"GST", "GPGST", kNMEA, nullptr, kSentence, 13},
    {"HDT", "GPHDT", kNMEA, nullptr, kSentence, 14},
    {"RMB", "GPRMB", kNMEA, nullptr, kSentence, 15},
    {"LOG", "", Handler<&CmdMsgHandler::queryLOG>, Handler<&CmdMsgHandler::setLOG>, Output<&CmdMsgHandler::outputLOG>, 16},
    {"RAW", "", Handler<&CmdMsgHandler::queryRAW>, nullptr, Output<&CmdMsgHandler::outputRAW>, 17},
    {"DOP", "psrdopa", Handler<&CmdMsgHandler::queryDOP>, nullptr, Output<&CmdMsgHandler::outputDOP>, 18},
    {"CFG", "", nullptr, Handler<&CmdMsgHandler::setCFG>, nullptr, 19},
    {"CNF", "", Handler<&CmdMsgHandler::queryCNF>, Handler<&CmdMsgHandler::setCNF>, nullptr, 20},
    {"RTK", "", Handler<&CmdMsgHandler::queryRTK>, Handler<&CmdMsgHandler::setRTK>, nullptr, 21},
    {"AHT", "", Handler<&CmdMsgHandler::queryAHT>, Handler<&CmdMsgHandler::setAHT>, nullptr, 22},
    {"CUT", "", Handler<&CmdMsgHandler::queryCUT>, Handler<&CmdMsgHandler::setCUT>, nullptr, 23},
    {"INT", "", nullptr, Handler<&CmdMsgHandler::setINT>, nullptr, 24},
    {"DYN", "", Handler<&CmdMsgHandler::queryDYN>, nullptr, nullptr, 25},
    {"STP", "", nullptr, Handler<&CmdMsgHandler::setSTP>, nullptr, 26},
    {"MSG", "", Handler<&CmdMsgHandler::queryMSG>, nullptr, nullptr, 27},
    {"NET", "", Handler<&CmdMsgHandler::queryNET>, Handler<&CmdMsgHandler::setNET>, nullptr, 28},
    {"PRT", "", Handler<&CmdMsgHandler::queryPRT>, Handler<&CmdMsgHandler::setPRT>, nullptr, 29},
    {"CTL", "", Handler<&CmdMsgHandler::queryCTL>, Handler<&CmdMsgHandler::setCTL>, nullptr, 30},
    {"INF", "", Handler<&CmdMsgHandler::queryINF>, nullptr, nullptr, 31},
    {"DCT", "", Handler<&CmdMsgHandler::queryDCT>, Handler<&CmdMsgHandler::setDCT>, nullptr, 32},
    {"DCF", "", Handler<&CmdMsgHandler::queryDCF>, Handler<&CmdMsgHandler::setDCF>, nullptr, 33},
    {"AMG", "", Handler<&CmdMsgHandler::queryAMG>, Handler<&CmdMsgHandler::setAMG>, nullptr, 34},
    {"DEL", "", nullptr, Handler<&CmdMsgHandler::setDEL>, nullptr, 35},
    {"DIR", "", Handler<&CmdMsgHandler::queryDIR>, nullptr, nullptr, 36},
    {"FMT", "", nullptr, Handler<&CmdMsgHandler::setFMT>, nullptr, 37},
    {"PWR", "", nullptr, Handler<&CmdMsgHandler::setPWR>, nullptr, 38},
    {"BAT", "", Handler<&CmdMsgHandler::queryBAT>, nullptr, nullptr, 39},
    {"DLF", "", Handler<&CmdMsgHandler::queryDLF>, nullptr, nullptr, 40},
    {"ULF", "", nullptr, Handler<&CmdMsgHandler::setULF>, nullptr, 41},
    {"LOD", "", nullptr, Handler<&CmdMsgHandler::setLOD>, nullptr, 42},
    {"TST", "", Handler<&CmdMsgHandler::queryTST>, nullptr, Output<&CmdMsgHandler::outputTST>, 47},
    {"KEY", "", Handler<&CmdMsgHandler::queryKEY>, nullptr, nullptr, 48},
    {"LED", "", nullptr, Handler<&CmdMsgHandler::setLED>, nullptr, 49},
    {"PDO", "", nullptr, Handler<&CmdMsgHandler::setPDO>, nullptr, 50},
    {"SWI", "", nullptr, Handler<&CmdMsgHandler::setSWI>, nullptr, 51},
    {"MST", "", Handler<&CmdMsgHandler::queryMST>, nullptr, nullptr, 52},
    {"RTP", "refstationinfoa", Handler<&CmdMsgHandler::queryRTP>, nullptr, Output<&CmdMsgHandler::outputRTP>, 54},
    {"RTD", "bestposa", Handler<&CmdMsgHandler::queryRTD>, nullptr, Output<&CmdMsgHandler::outputRTD>, 53},
    {"ONF", "", nullptr, Handler<&CmdMsgHandler::setONF>, nullptr, 55},
    {"PRE", "", nullptr, Handler<&CmdMsgHandler::setPRE>, nullptr, 56},
    {"MBS", "", Handler<&CmdMsgHandler::queryMBS>, nullptr, nullptr, 57},
    {"TRR", "", nullptr, Handler<&CmdMsgHandler::setTRR>, nullptr, 59},
    {"CTM", "", Handler<&CmdMsgHandler::queryCTM>, nullptr, nullptr, 60},
};
