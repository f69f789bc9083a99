#pragma once
// A board command list made by the rate operations of the board-command engine: the commands,
// and the change of the board log's subscriber count that they stand for. The batch writer sends
// the commands without counting them and applies the change once the board acknowledged all of
// them, so the count follows the subscribers the board really serves.

#include <cstdint>
#include <string>
#include <vector>

struct LogRateListT {
    std::vector<std::string> vCommands;  // board commands, each ending in "\r\n"
    std::string sBoardLog;               // the board log whose subscribers change ("bestposa")
    int32_t nSubscriberChange = 0;       // +1 a new subscriber, -1 a leaving one, 0 none
};
