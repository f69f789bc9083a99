#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StoreTestSupport.h"
#include "platform/Debug.h"
#include "store/AntennaConfigC.h"
#include "store/ConfigDatabaseC.h"
#include "store/PortConfigC.h"

namespace {

constexpr int ROUNDS = 60;

// Two whole values per text field; a reader must only ever see one of them.
const std::string TEXT_A(300, 'A');
const std::string TEXT_B = "b";

bool IsWhole(const std::string& s) { return s == TEXT_A || s == TEXT_B; }

// Several threads read and save different records while one changes text fields and saves; no
// reader sees a torn value, no multi-step read sees another's rows, and nothing fails.
TEST(ConfigDatabaseC, RecordsAreSharedSafelyBetweenThreads) {
    storetest::StoreRoot oRoot;
    ConfigDatabaseC oDb;
    storetest::Sqlite3(oRoot.HostPath(), "INSERT INTO TAB_ANTENNA VALUES('OTHER', 0.0, 1.0, 0.0, 0.0)");
    PortConfigC oPort(oDb.getDBMgr());
    oPort.setName("RS232");
    ASSERT_EQ(oPort.save(), 1);
    NetConfigC& oNet = oDb.getWorkModeConfig(1).getNetConfig();
    oNet.setIP(TEXT_B);
    oNet.setUser(TEXT_B);
    oNet.setPassword(TEXT_B);
    oDb.getStaticConfig().setJobName(TEXT_B);
    oDb.getWorkModeConfig(0).getRtkConfig().setPointId(TEXT_B);

    platform::DebugCapture oCapture;
    // Three writers do ROUNDS steps each; the readers read until the last of them ends. Every
    // writer has a bounded amount of work, so that the lock's unfairness cannot stretch the run.
    std::atomic<int> nWriters{3};
    const auto Writing = [&] { return nWriters.load() > 0; };
    std::atomic<int> nBad{0};
    std::vector<std::thread> vThreads;

    // The text writer: every text switches between the two values, then the record is saved.
    vThreads.emplace_back([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            const std::string& s = i % 2 == 0 ? TEXT_A : TEXT_B;
            oNet.setIP(s);
            oNet.setUser(s);
            oNet.setPassword(s);
            oDb.getStaticConfig().setJobName(s);
            oDb.getWorkModeConfig(0).getRtkConfig().setPointId(s);
            if (oNet.save() != 1 || oDb.getStaticConfig().save() != 1 ||
                oDb.getGeneralConfig().setAntennaName(i % 2 == 0 ? "OTHER" : "VTRHALCOR15") != 1) {
                ++nBad;
            }
        }
        --nWriters;
    });
    // Readers of the changing texts and of the derived height.
    for (int r = 0; r < 2; ++r) {
        vThreads.emplace_back([&] {
            while (Writing()) {
                NetConfigC oCopy;
                oCopy = oNet;
                const double dHeight = oDb.getGeneralConfig().getPhaseCenterHeight();
                const std::string sAntenna = oDb.getGeneralConfig().getAntennaName();
                if (!IsWhole(oNet.getIP()) || !IsWhole(oNet.getPassword()) || !IsWhole(oCopy.getUser()) ||
                    !IsWhole(oDb.getStaticConfig().getJobName()) ||
                    !IsWhole(oDb.getWorkModeConfig(0).getRtkConfig().getPointId()) ||
                    (dHeight != 0.0885 && dHeight != 1.0) || (sAntenna != "OTHER" && sAntenna != "VTRHALCOR15")) {
                    ++nBad;
                }
            }
        });
    }
    // Savers of other records: numbers of the base RTK row, satellites, coordinate transformation.
    vThreads.emplace_back([&] {
        RtkConfigC& oRtk = oDb.getWorkModeConfig(0).getRtkConfig();
        for (int i = 0; i < ROUNDS; ++i) {
            oRtk.setBaseHeight(i);
            oDb.getSatelliteConfig().setGlonass(i % 2);
            CoordTransConfigC oSource;
            oSource.setProjScale(1.0 + i);
            if (oRtk.save() != 1 || oDb.getSatelliteConfig().save() != 1 ||
                oDb.getCoordTransConfig().set(2, oSource) != 1) {
                ++nBad;
            }
        }
        --nWriters;
    });
    // Multi-step readers: port and antenna lookups and the task list, while tasks are added and
    // replaced. The numbers go round a table of the pool's size, as the command pool's do.
    vThreads.emplace_back([&] {
        for (int i = 0; i < 2 * ROUNDS; ++i) {
            const int nSN = i % static_cast<int>(ConfigDatabaseC::TASK_CAPACITY) + 1;
            oDb.addTask(nSN, "$PQDUQ,T" + std::to_string(nSN) + "*00", 5);
        }
        --nWriters;
    });
    for (int r = 0; r < 2; ++r) {
        vThreads.emplace_back([&] {
            auto pTasks = std::make_unique<std::array<TaskRecordT, ConfigDatabaseC::TASK_CAPACITY>>();
            while (Writing()) {
                PortConfigC oRead(oDb.getDBMgr());
                AntennaConfigC oAntenna(oDb.getDBMgr());
                if (oRead.load("RS232") != 1 || oRead.getName() != "RS232" || oAntenna.load("OTHER") != 1 ||
                    oAntenna.getVerticalOffset() != 1.0) {
                    ++nBad;
                }
                const int nHighest = oDb.loadTasks(*pTasks);
                for (size_t i = 0; i < pTasks->size() && (*pTasks)[i].SN != -1; ++i) {
                    const TaskRecordT& t = (*pTasks)[i];
                    if (t.SN != static_cast<int32_t>(i) + 1 || t.TaskMsg != "$PQDUQ,T" + std::to_string(t.SN) + "*00" ||
                        t.SN > nHighest) {
                        ++nBad;
                    }
                }
            }
        });
    }
    for (std::thread& t : vThreads) {
        t.join();
    }
    EXPECT_EQ(nBad.load(), 0);
    EXPECT_EQ(oCapture.Text(), "");
    // The file holds what memory holds.
    EXPECT_EQ(storetest::Sqlite3(oRoot.HostPath(), "SELECT IP FROM TAB_NET WHERE WorkMode=1"), oNet.getIP() + "\n");
    EXPECT_EQ(storetest::Sqlite3(oRoot.HostPath(), "SELECT AntennaName FROM TAB_GENERALCONFIG"),
              oDb.getGeneralConfig().getAntennaName() + "\n");
    EXPECT_EQ(storetest::Sqlite3(oRoot.HostPath(), "SELECT count(*) FROM TAB_RTK"), "2\n");
}

}  // namespace
