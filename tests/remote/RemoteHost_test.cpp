// End to end: druv-host as a child process, field software on its "TTY3:" and "COM8:" ptys.

#include <gtest/gtest.h>

#include <string>

#include "HostProcessC.h"
#include "TestSupport.h"

namespace {

const std::string kQuery = "$PQDUQ,XYZ,0,200*34\r\n";
const std::string kAck = "$PQDUR,ACK,XYZ,3*4F\r\n";

}  // namespace

TEST(RemoteHost, QueriesOnTheClientPtysAreAcknowledged) {
    druvtest::TempDir oRoot;
    const std::string sErrPath = oRoot.Path() + "/host.stderr";
    druvtest::HostProcessC oHost(DRUV_HOST_PATH, oRoot.Path(), sErrPath);
    ASSERT_TRUE(oHost.ReadUntil("druv-host: ready")) << oHost.Output() << druvtest::ReadHostFile(sErrPath);

    {
        druvtest::PtyClientC oCable(oRoot.Path() + "/dev/TTY3");
        ASSERT_TRUE(oCable.IsOpen());
        ASSERT_TRUE(oCable.Send(kQuery));
        EXPECT_EQ(oCable.ReadUntil(kAck, 10000), kAck) << druvtest::ReadHostFile(sErrPath);
        EXPECT_EQ(oCable.Drain(300), "");
    }
    // A Bluetooth client connects by opening the pty (carrier up), disconnects by closing it and
    // is answered again when it comes back.
    for (int nVisit = 0; nVisit < 2; ++nVisit) {
        SCOPED_TRACE(nVisit);
        druvtest::PtyClientC oBluetooth(oRoot.Path() + "/dev/COM8");
        ASSERT_TRUE(oBluetooth.IsOpen());
        ASSERT_TRUE(oBluetooth.Send(kQuery));
        EXPECT_EQ(oBluetooth.ReadUntil(kAck, 10000), kAck) << druvtest::ReadHostFile(sErrPath);
        EXPECT_EQ(oBluetooth.Drain(300), "");
    }
}
