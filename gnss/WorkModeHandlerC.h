#pragma once
// Turns the stored work mode (base or rover) and the correction-link settings of that mode into
// NovAtel command lists for the GNSS board, and powers and programs the correction radios the
// link needs. Board port com1 carries the caster (NTRIP) traffic, com2 the radio traffic. The
// class has no state: the settings handlers make one on the stack for each change and run it on
// their command consumer thread; every list goes to the board through the board-command engine.
//
// Link codes (RtkPort): 1 external radio, 2 internal UHF radio, 10 internal radio and caster, 11
// external radio and caster, 100 caster, 255 none; releaseLink also takes 254 (every link).
// Data formats: 1 RTCA, 9 CMR, 10 RTCM, 12 CMR+, 13 RTCM 3 (RtcmVersion 4 or 5), 17 NovAtelX.
// Results are the engine's: 1 when the board acknowledged every command, else the NVT_ACK_RESULT
// of the last command that failed (0 no reply, 2 refused or not written).

#include <string>
#include <vector>

class PortConfigC;
class RtkConfigC;

class WorkModeHandlerC {
public:
    WorkModeHandlerC() = default;
    WorkModeHandlerC(const WorkModeHandlerC&) = delete;
    WorkModeHandlerC& operator=(const WorkModeHandlerC&) = delete;
    virtual ~WorkModeHandlerC() = default;

    // Resets both board interfaces, releases what the previous link used and the new one does
    // not, sets up the new link's radio and sends the base output or rover input list of oRtk
    // (nWorkMode 0 base, 1 rover). oRtk is only read. The result of the last list.
    [[nodiscard]] int applyWorkMode(int nPreviousLink, int nWorkMode, const RtkConfigC& oRtk);
    // A rover: averaging and fixed position off. A base: "posave 0.01" when all three are 0.0,
    // else fixed at the position (degrees, degrees, metres); a position whose command does not
    // fit is not sent and gives 2.
    [[nodiscard]] int setBasePosition(bool bRover, double dLatitude, double dLongitude, double dHeight);
    // Powers off and disconnects what link nLink used (see the table in the source).
    void releaseLink(int nLink);
    // The radio of the link: 1 and 11 external, 2 and 10 internal, others none.
    void setupRadio(int nLink);
    // Switch mode 3 and the board's com2 at the "EXT_RADIO" port settings (115200 8N1 without a row).
    void setupExternalRadio();
    // The internal UHF radio (nothing while a firmware update runs): the board's com2 at 115200
    // baud, then up to 3 attempts of a power cycle and the radio's programming (command mode,
    // at 9600 baud when it is not found at 115200; the work mode's channel for receiving (rover)
    // or sending (base); data mode; switch mode 2 for a rover, 1 for a base). Failures are only
    // printed.
    void setupInternalRadio();
    // "serialconfig com2 ..." at pPort's settings, or 115200 8N1 for null; sendCommandList's result.
    [[nodiscard]] int configRadioPort(const PortConfigC* pPort);

    // The command lists; each empties oList first and ends with "saveconfig\r\n".
    static void buildInterfaceResetCommands(std::vector<std::string>& oList);
    static void buildBaseOutputCommands(const RtkConfigC& oRtk, std::vector<std::string>& oList);
    static void buildRoverInputCommands(int nFormat, int nLink, std::vector<std::string>& oList);
    static void buildRoverPositionCommands(std::vector<std::string>& oList);
    // False, with oList empty, when the "fix position" command does not fit (buildFixPositionCommand).
    [[nodiscard]] static bool buildBasePositionCommands(double dLatitude, double dLongitude, double dHeight,
                                                        std::vector<std::string>& oList);
    // "fix position %.11lf %.11lf %.11lf\r\n" in a buffer with room for every position a setting
    // accepts; false (sOut unchanged) for a value that is not finite or a text that does not fit,
    // so that a position beyond those is never sent, cut short or not.
    [[nodiscard]] static bool buildFixPositionCommand(double dLatitude, double dLongitude, double dHeight,
                                                      std::string& sOut);
    // "com1" for links 0 and 100, "com2" for every other code.
    [[nodiscard]] static const char* getPortName(int nLink);
    // True for a base station id the board may be given: empty, or 1 to 15 ASCII letters and digits.
    [[nodiscard]] static bool IsValidPointId(const std::string& sPointId);

private:
    // One attempt of the internal radio's set-up; true when it ended with the switch mode set.
    [[nodiscard]] bool programRadio(int nAttempt);
};
