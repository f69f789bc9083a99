#pragma once
// Helpers of the remote-protocol tests: the two client links on in-process lines, and a query
// handler that a test binds to a row of the command table.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/PortMap.h"
#include "platform/SimSerial.h"
#include "platform/Thread.h"
#include "remote/BTComm.h"
#include "remote/CmdMsgHandler.h"
#include "remote/UARTComm.h"

namespace remotetest {

inline void WritePortMap(const std::string& sText) {
    std::ofstream f(platform::PortMapPath(), std::ios::binary | std::ios::trunc);
    f << sText;
}

// What a bound handler saw of one task.
struct SeenTaskT {
    std::string sType;
    char cLetter = 0;
    uint32_t nKey = 0;
    int32_t nSelector = 0;
    int32_t nRate = 0;
    void* pSource = nullptr;
    std::string sText;
};

// Records every task handed to TestHandler; any thread.
class HandlerLogC {
public:
    static HandlerLogC& Get() {
        static HandlerLogC s_o;
        return s_o;
    }
    void Add(const CmdTaskT& o) {
        std::lock_guard<std::mutex> lk(m_mtx);
        m_v.push_back({o.sType, o.cLetter, o.nKey, o.nSelector, o.nRate, o.pSource, o.sText});
    }
    std::vector<SeenTaskT> Take() {
        std::lock_guard<std::mutex> lk(m_mtx);
        return std::exchange(m_v, {});
    }
    size_t Count() {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_v.size();
    }

private:
    std::mutex m_mtx;
    std::vector<SeenTaskT> m_v;
};

inline int TestHandler(CmdMsgHandler*, CmdTaskT* pTask) {
    HandlerLogC::Get().Add(*pTask);
    return 0;
}

// The row of a type, for binding a handler; the test process ends before anything else reads it.
inline CmdEntryT& Row(const char* pszType) {
    for (CmdEntryT& e : CmdMsgHandler::s_CmdTable) {
        if (std::string(e.pszType) == pszType) {
            return e;
        }
    }
    ADD_FAILURE() << "no row " << pszType;
    return CmdMsgHandler::s_CmdTable[0];
}

inline void* Source(SerialLinkC* p) { return p; }

// Runs fnBody on a platform thread while the virtual clock advances in 10 ms steps, for code
// that pauses on the process clock; true when it ended within nMaxMs of virtual time.
inline bool RunWhileAdvancing(platform::VirtualClock& oClock, const std::function<void()>& fnBody,
                              uint64_t nMaxMs = 60000) {
    platform::Thread oThread;
    if (!oThread.Start(fnBody)) {
        return false;
    }
    for (uint64_t n = 0; n <= nMaxMs; n += 10) {
        (void)oClock.Settle();
        if (!oThread.IsRunning()) {
            return oThread.Join(1000);
        }
        oClock.Advance(10);
    }
    return false;
}

// Both client links initialised and started on in-process lines, with the virtual clock.
class LinksFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (druvtest::RanInOwnProcess()) {
            GTEST_SKIP() << "run in a process of its own";
        }
    }
    LinksFixture() { WritePortMap("COM8: sim:bt\nTTY3: sim:cable\n"); }

    void StartLinks() {
        ASSERT_TRUE(m_pBT->Init());
        ASSERT_TRUE(m_pUART->Init());
        ASSERT_TRUE(m_pBT->Start());
        ASSERT_TRUE(m_pUART->Start());
        ASSERT_TRUE(m_oClock.Settle());
    }

    // A remote device connects to the Bluetooth link: the carrier drops and rises again.
    void ConnectBT() {
        m_pBTLine->SetCarrier(false);
        ASSERT_TRUE(m_oClock.Settle());
        m_pBTLine->SetCarrier(true);
        ASSERT_TRUE(m_oClock.Settle());
        ASSERT_TRUE(m_pBT->isConnected());
    }

    druvtest::TempDeviceRoot m_oRoot;
    platform::VirtualClock m_oClock;
    std::shared_ptr<platform::SimSerialLine> m_pBTLine = platform::SimSerialLine::Get("COM8:");
    std::shared_ptr<platform::SimSerialLine> m_pUARTLine = platform::SimSerialLine::Get("TTY3:");
    BTComm* m_pBT = BTComm::getInstance();
    UARTComm* m_pUART = UARTComm::getInstance();
    CmdMsgHandler* m_pHandler = CmdMsgHandler::getInstance();
};

}  // namespace remotetest
