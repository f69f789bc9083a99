#pragma once
// The command handler as the response packager's output sink: text items go to its board-output
// router, binary items to the output function of their name, and the TPV builder reads its last
// ZDA sentence. Owned by the command handler; called on the packager's threads.

#include <string>

#include "gnss/BoardOutputSinkC.h"
#include "remote/CmdMsgHandler.h"

class CmdMsgBoardOutputC : public BoardOutputSinkC {
public:
    explicit CmdMsgBoardOutputC(CmdMsgHandler& oHandler) : m_oHandler(oHandler) {}

    int handleGPSResponse(const char* pszText) override { return m_oHandler.handleGPSResponse(pszText); }
    int outputByType(const char* pszType, const char* pData, int nLength) override {
        return m_oHandler.outputByType(pszType, pData, nLength);
    }
    std::string getLastZDA() override { return m_oHandler.getLastZDA(); }

private:
    CmdMsgHandler& m_oHandler;
};
