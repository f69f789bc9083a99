/*
 * Checks how ports.conf text becomes device bindings and how opening a serial port uses them. Text
 * is parsed into a list of bindings, a device name is looked up in that list, and the binding's
 * kind and target decide what is opened. A failure at any of these steps has its own result code
 * and a debug line with the reason. Each test that touches files makes its own temporary device
 * root first, because both the path of ports.conf and relative targets depend on it.
 */
#include "platform/PortMap.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "SerialTestUtil.h"
#include "TestSupport.h"
#include "platform/Debug.h"
#include "platform/SerialPort.h"
#include "platform/SimSerial.h"

namespace {

using platform::PORT_BACKEND;

// One text covers the tolerated layout: a comment, an empty line, a CR LF ending, blanks before a
// name, a tab after it, trailing blanks and a last line with no line end. The blank inside "COM 8"
// belongs to the target and stays.
TEST(PortMap, ParsesBindingsCommentsAndRelativePaths) {
    druvtest::TempDeviceRoot root;
    std::vector<platform::PortBindingT> v;
    std::string sError;
    ASSERT_EQ(platform::ParsePortMap("# the board\n"
                                     "\n"
                                     "TTY2: sim:board\r\n"
                                     "  com8:\tpty:dev/COM 8  \n"
                                     "TTY3: tty:/dev/ttyUSB0",
                                     v, sError),
              platform::kSerialOpenOk)
        << sError;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].sDeviceName, "TTY2:");
    EXPECT_EQ(v[0].eBackEnd, PORT_BACKEND::PORT_SIM);
    EXPECT_EQ(v[0].sTarget, "board");
    EXPECT_EQ(v[1].eBackEnd, PORT_BACKEND::PORT_PTY);
    // A relative pty target is resolved against the device root; the absolute tty path below and
    // the simulator name above are kept as written.
    EXPECT_EQ(v[1].sTarget, root.Path() + "/dev/COM 8");
    EXPECT_EQ(v[2].eBackEnd, PORT_BACKEND::PORT_TTY);
    EXPECT_EQ(v[2].sTarget, "/dev/ttyUSB0");
    // Lookup ignores case, while the binding keeps the spelling of the file: "COM8:" finds the
    // entry stored as "com8:".
    ASSERT_NE(platform::FindPortBinding(v, "COM8:"), nullptr);
    EXPECT_EQ(platform::FindPortBinding(v, "COM8:")->sDeviceName, "com8:");
    EXPECT_EQ(platform::FindPortBinding(v, "TTY9:"), nullptr);
}

TEST(PortMap, RefusesTheWholeMapForOneBadLine) {
    struct CaseT {
        const char* pszLine;
        const char* pszWhy;
    } aCases[] = {
        {"TTY2 sim:board", "device name"},
        {"TTY2:sim:board", "blank expected"},
        {":  sim:board", "device name"},
        {"TTY-2: sim:board", "device name"},
        {"TTY2: board", "KIND:TARGET"},
        {"TTY2: tcp:localhost:5000", "unknown kind \"tcp\""},
        {"TTY2: sim:", "empty target"},
        {"TTY2: pty:", "empty target"},
        {"TTY2: sim:bo ard", "simulator name"},
        {"tty3: sim:radio", "tty3: is bound twice"},
    };
    for (const CaseT& c : aCases) {
        std::vector<platform::PortBindingT> v;
        std::string sError;
        const std::string sText = std::string("TTY3: sim:board\n# comment\n") + c.pszLine + "\nTTY9: sim:radio\n";
        EXPECT_EQ(platform::ParsePortMap(sText, v, sError), platform::kSerialOpenBadMap) << c.pszLine;
        EXPECT_TRUE(v.empty()) << c.pszLine;
        // rfind with position 0 matches at the very start of the text or not at all, so this is a
        // prefix test.
        EXPECT_EQ(sError.rfind("ports.conf line 3: ", 0), 0u) << sError;
        EXPECT_NE(sError.find(c.pszWhy), std::string::npos) << sError;
    }
}

TEST(PortMap, OpenReportsMissingBadAndUnknown) {
    druvtest::TempDeviceRoot root;
    int nResult = -1;
    EXPECT_EQ(platform::SerialPort::Open("TTY2:", &nResult), nullptr);
    EXPECT_EQ(nResult, platform::kSerialOpenNoMap);

    serialtest::WritePortMap("TTY2: sim:board\nTTY4: serial:/dev/ttyS1\n");
    {
        platform::DebugCapture capture;
        EXPECT_EQ(platform::SerialPort::Open("TTY2:", &nResult), nullptr);
        EXPECT_EQ(nResult, platform::kSerialOpenBadMap);
        EXPECT_EQ(capture.Text(),
                  "platform::SerialPort::Open, TTY2: cannot be opened: ports.conf line 2: unknown kind \"serial\" (tty, "
                  "pty or sim)\n");
    }

    // With a good map the two remaining failures differ: COM2 has no line at all, while TTY5 is
    // bound but its device cannot be opened.
    serialtest::WritePortMap("TTY2: sim:board\nTTY5: tty:" + root.Path() + "/no-such-device\n");
    EXPECT_EQ(platform::SerialPort::Open("COM2:", &nResult), nullptr);
    EXPECT_EQ(nResult, platform::kSerialOpenUnknownName);
    EXPECT_EQ(platform::SerialPort::Open("TTY5:", &nResult), nullptr);
    EXPECT_EQ(nResult, platform::kSerialOpenFailed);
}

// Every failed open says which device, which binding and why, in the debug output and to the
// listener a host shows on its console.
TEST(PortMap, EveryFailedOpenNamesTheDeviceItsBindingAndWhy) {
    druvtest::TempDeviceRoot root;
    std::vector<std::string> vHeard;
    // The listener is global and holds a reference to vHeard, so it has to be cleared before this
    // test returns; the last line does that.
    platform::SetSerialOpenFailureListener(
        [&](const std::string& sName, const std::string& sBinding, const std::string& sWhy) {
            vHeard.push_back(sName + "|" + sBinding + "|" + sWhy);
        });
    // The map gives a relative target, yet the messages must show the resolved absolute path.
    const std::string sMissing = root.Path() + "/no-such-device";
    struct CaseT {
        const char* pszMap;  // null: no ports.conf
        const char* pszDevice;
        std::string sLine;   // the debug line
        std::string sHeard;  // what the listener heard
    } aCases[] = {
        {nullptr, "COM2:", "COM2: cannot be opened: " + root.Path() + "/ports.conf cannot be read: No such file or directory",
         "COM2:||cannot be opened: " + root.Path() + "/ports.conf cannot be read: No such file or directory"},
        {"TTY2: sim:line\n", "COM2:", "COM2: has no line in ports.conf", "COM2:||has no line in ports.conf"},
        {"TTY5: tty:no-such-device\n", "TTY5:", "TTY5: (ports.conf: tty:" + sMissing + "): No such file or directory",
         "TTY5:|tty:" + sMissing + "|No such file or directory"},
    };
    for (const CaseT& c : aCases) {
        // Removing a file that does not exist is no error, so the first round passes here too.
        // Without the removal, a case with no map would still see the map of the round before.
        std::filesystem::remove(platform::PortMapPath());
        if (c.pszMap != nullptr) {
            serialtest::WritePortMap(c.pszMap);
        }
        vHeard.clear();
        platform::DebugCapture oCapture;
        EXPECT_EQ(platform::SerialPort::Open(c.pszDevice), nullptr) << c.sLine;
        EXPECT_EQ(oCapture.Text(), "platform::SerialPort::Open, " + c.sLine + "\n");
        // Comparing the whole vector also proves that the listener is called exactly once per
        // failed open. The parts are device, binding and reason; with no binding the middle is
        // empty, which gives "COM2:||...".
        EXPECT_EQ(vHeard, std::vector<std::string>{c.sHeard});
    }
    platform::SetSerialOpenFailureListener(nullptr);
}

// The map read at a program's start serves every later open, whatever becomes of the file; a
// new device root reads its own.
TEST(PortMap, TheMapLoadedAtStartServesLaterOpens) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("TTY2: sim:line\nTTY5: sim:line\n");
    std::string sError;
    // This explicit load is what fixes the map for the root; the opens below do not depend on the
    // file any more.
    ASSERT_EQ(platform::LoadPortMap(sError), platform::kSerialOpenOk) << sError;
    // The first round replaces the file with one that would be refused as a bad map, the second
    // deletes it. TTY5 must open both times.
    for (const char* pszChange : {"TTY2: serial:/dev/ttyS1\n", ""}) {
        if (*pszChange != '\0') {
            serialtest::WritePortMap(pszChange);
        } else {
            std::filesystem::remove(platform::PortMapPath());
        }
        int nResult = -1;
        // The returned port is a temporary and closes at the end of the statement, so the next
        // round does not find the device busy.
        EXPECT_NE(platform::SerialPort::Open("TTY5:", &nResult), nullptr) << pszChange;
        EXPECT_EQ(nResult, platform::kSerialOpenOk);
    }
    // The first root still exists, but the new one is now current and has no ports.conf, so the
    // map loaded earlier must not serve it.
    druvtest::TempDeviceRoot other;
    int nResult = -1;
    EXPECT_EQ(platform::SerialPort::Open("TTY5:", &nResult), nullptr);
    EXPECT_EQ(nResult, platform::kSerialOpenNoMap);
}

// A ports.conf that is there but cannot be read is refused with the system's reason, never read
// as an empty map.
TEST(PortMap, AMapThatCannotBeReadIsRefusedWithTheReason) {
    druvtest::TempDeviceRoot root;
    // A directory in the file's place makes the read fail whatever the user's rights are, which
    // removing read permission would not do for root.
    std::filesystem::create_directories(platform::PortMapPath());
    std::string sError;
    EXPECT_EQ(platform::LoadPortMap(sError), platform::kSerialOpenNoMap);
    EXPECT_EQ(sError, platform::PortMapPath() + " cannot be read: Is a directory");
}

TEST(PortMap, OpensADeviceOnlyOnceAtATime) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("TTY2: sim:line\n");
    int nResult = -1;
    // The device is opened as "tty2:" and then as "TTY2:"; both mean the same device, so the
    // second open is busy until the first port object is destroyed.
    auto p = platform::SerialPort::Open("tty2:", &nResult);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(nResult, platform::kSerialOpenOk);
    EXPECT_EQ(platform::SerialPort::Open("TTY2:", &nResult), nullptr);
    EXPECT_EQ(nResult, platform::kSerialOpenBusy);
    p.reset();
    EXPECT_NE(platform::SerialPort::Open("TTY2:", &nResult), nullptr);
}

TEST(PortMap, DefaultMapIsWrittenOnlyWhenMissing) {
    druvtest::TempDeviceRoot root;
    ASSERT_TRUE(platform::WriteDefaultPortMap());
    std::vector<platform::PortBindingT> v;
    std::string sError;
    ASSERT_EQ(platform::ReadPortMap(v, sError), platform::kSerialOpenOk) << sError;
    struct ExpectT {
        const char* pszName;
        PORT_BACKEND eBackEnd;
        std::string sTarget;
    } aExpect[] = {
        {"TTY2:", PORT_BACKEND::PORT_SIM, "board"},
        {"TTY4:", PORT_BACKEND::PORT_SIM, "board"},
        {"COM2:", PORT_BACKEND::PORT_SIM, "gsm"},
        {"TTY9:", PORT_BACKEND::PORT_SIM, "radio"},
        {"COM8:", PORT_BACKEND::PORT_PTY, root.Path() + "/dev/COM8"},
        {"TTY3:", PORT_BACKEND::PORT_PTY, root.Path() + "/dev/TTY3"},
    };
    // The equal count together with a successful lookup of each distinct name shows that the
    // default map holds these six bindings and no others.
    ASSERT_EQ(v.size(), std::size(aExpect));
    for (const ExpectT& e : aExpect) {
        const platform::PortBindingT* p = platform::FindPortBinding(v, e.pszName);
        ASSERT_NE(p, nullptr) << e.pszName;
        EXPECT_EQ(p->eBackEnd, e.eBackEnd) << e.pszName;
        EXPECT_EQ(p->sTarget, e.sTarget) << e.pszName;
    }

    serialtest::WritePortMap("TTY2: sim:mine\n");
    // An existing map counts as success and is left byte for byte as it was, so a user's own
    // bindings survive.
    ASSERT_TRUE(platform::WriteDefaultPortMap());
    EXPECT_EQ(druvtest::ReadHostFile(platform::PortMapPath()), "TTY2: sim:mine\n");
}

}  // namespace

// This binary does not load libdruv-sim.so: its simulators' names refuse to open with a line
// naming the library, unless the test drives the far end itself; other names open as lines.
TEST(PortMap, SimulatorsOfTheSimLibraryNeedItLoaded) {
    druvtest::TempDeviceRoot root;
    serialtest::WritePortMap("TTY2: sim:board\nCOM2: sim:gsm\nTTY9: sim:radio\nTTY4: sim:board\nTTY5: sim:line\n");
    struct CaseT {
        const char* pszDevice;
        const char* pszSimulator;
    };
    for (const CaseT& c : {CaseT{"TTY2:", "board"}, CaseT{"COM2:", "gsm"}, CaseT{"TTY9:", "radio"}}) {
        platform::DebugCapture oCapture;
        int nResult = -1;
        EXPECT_EQ(platform::SerialPort::Open(c.pszDevice, &nResult), nullptr) << c.pszDevice;
        EXPECT_EQ(nResult, platform::kSerialOpenFailed) << c.pszDevice;
        EXPECT_EQ(oCapture.Text(), std::string("platform::SerialPort::Open, ") + c.pszDevice + " (ports.conf: sim:" +
                                       c.pszSimulator + "): a simulator of libdruv-sim.so, which is not loaded\n");
    }
    // Taking the line before the open marks the far end as driven by the test. That is why TTY4
    // opens although it is bound to the same "board" that was refused for TTY2 above.
    auto pLine = platform::SimSerialLine::Get("TTY4:");
    auto pBoardPort = platform::SerialPort::Open("TTY4:");
    ASSERT_NE(pBoardPort, nullptr);
    EXPECT_TRUE(pLine->NearOpen());
    // "line" is not a simulator of the library, so it opens with nobody having asked for its far
    // end.
    EXPECT_NE(platform::SerialPort::Open("TTY5:"), nullptr);
}
