#pragma once
// A scripted GNSS board on the far end of an in-process line: it records every command line the
// library writes (with the virtual time it arrived) and answers each with the reply of the first
// rule whose prefix the command starts with, "<OK\r\n[COM3]" when none matches. A rule's reply
// may be empty (the board stays silent for that command) and may carry log output after the
// acknowledgement. Runs on a platform thread, so the virtual clock waits for it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SimSerial.h"
#include "platform/Thread.h"

namespace linktest {

constexpr const char* kOk = "<OK\r\n[COM3]";

class BoardPeerC {
public:
    struct CommandT {
        uint64_t nAtMs;
        std::string sText;  // without its CR LF
    };

    explicit BoardPeerC(const char* pszDevice = "TTY2:");
    ~BoardPeerC();

    void Start();
    void Stop();
    // Commands starting with sPrefix get sReply (later rules for the same prefix replace it).
    void SetReply(const std::string& sPrefix, const std::string& sReply);
    // Every command without a rule gets sReply.
    void SetDefaultReply(const std::string& sReply);
    // Board output sent now.
    void Send(const std::string& sBytes);
    [[nodiscard]] std::vector<CommandT> Commands() const;
    [[nodiscard]] std::vector<std::string> CommandTexts() const;
    void ClearCommands();
    [[nodiscard]] std::shared_ptr<platform::SimSerialLine> Line() const { return m_pLine; }

private:
    void Run();
    [[nodiscard]] std::string ReplyTo(const std::string& sCommand) const;

    std::shared_ptr<platform::SimSerialLine> m_pLine;
    platform::Thread m_oThread;
    std::atomic<bool> m_bStop{false};
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_vRules;  // guarded by m_mutex
    std::string m_sDefault = kOk;                               // guarded by m_mutex
    std::vector<CommandT> m_vCommands;                          // guarded by m_mutex
};

}  // namespace linktest
