#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "StoreTestSupport.h"
#include "store/ConfigDatabaseC.h"
#include "store/DBMgrC.h"

namespace {

constexpr int KILLS = 12;
constexpr size_t KILLED_SETTINGS = 3;

// The child: starts the store, then saves setting after setting until it is killed. Before each
// save it reports "try N", after it "done N", on the pipe. Value N of a round is kept in three
// records, each saved by one statement: JobName "job N" with LogRate N, CutoffAngle N, and the
// rover's base height N.
[[noreturn]] void SaveForever(int fdReport, int nFirst) {
    ConfigDatabaseC oDb;
    for (int n = nFirst;; ++n) {
        std::string sTry = "try " + std::to_string(n) + "\n";
        (void)!::write(fdReport, sTry.data(), sTry.size());
        oDb.getStaticConfig().setJobName("job " + std::to_string(n));
        oDb.getStaticConfig().setLogRate(n);
        oDb.getGeneralConfig().setCutoffAngle(n);
        oDb.getWorkModeConfig(1).getRtkConfig().setBaseHeight(n);
        if (oDb.getStaticConfig().save() != 1 || oDb.getGeneralConfig().saveCutoffAngle() != 1 ||
            oDb.getWorkModeConfig(1).getRtkConfig().save() != 1) {
            ::_exit(3);
        }
        std::string sDone = "done " + std::to_string(n) + "\n";
        (void)!::write(fdReport, sDone.data(), sDone.size());
    }
}

// The last "done" and "try" numbers of what the child reported (-1 when none).
void LastReported(const std::string& sReport, int& nDone, int& nTry) {
    nDone = -1;
    nTry = -1;
    size_t nPos = 0;
    while (nPos < sReport.size()) {
        size_t nEnd = sReport.find('\n', nPos);
        if (nEnd == std::string::npos) {
            break;
        }
        const std::string sLine = sReport.substr(nPos, nEnd - nPos);
        if (sLine.rfind("done ", 0) == 0) nDone = std::stoi(sLine.substr(5));
        if (sLine.rfind("try ", 0) == 0) nTry = std::stoi(sLine.substr(4));
        nPos = nEnd + 1;
    }
}

// What the file holds of each setting, as the line the sqlite3 tool prints for it.
std::string StoredSetting(const std::string& sFile, size_t nSetting) {
    static const char* const s_apszQueries[] = {
        "SELECT LogRate || '/' || JobName FROM TAB_STATIC",
        "SELECT CAST(CutoffAngle AS integer) FROM TAB_GENERALCONFIG",
        "SELECT CAST(BaseHeight AS integer) FROM TAB_RTK WHERE WorkMode=1",
    };
    return storetest::Sqlite3(sFile, s_apszQueries[nSetting]);
}

// The line of value n of a setting.
std::string SettingLine(size_t nSetting, int n) {
    return nSetting == 0 ? std::to_string(n) + "/job " + std::to_string(n) + "\n" : std::to_string(n) + "\n";
}

// A child saving in a loop is killed with SIGKILL at random moments; every reopen finds an intact
// file holding, for each setting, the last value saved or the one being saved.
TEST(ConfigDatabaseC, SurvivesBeingKilledWhileSaving) {
    storetest::StoreRoot oRoot;
    const std::string sFile = oRoot.HostPath();
    {
        // A complete first start with value 0 in every setting; the parent's connection is closed
        // before any child exists.
        ConfigDatabaseC oDb;
        oDb.getStaticConfig().setJobName("job 0");
        oDb.getGeneralConfig().setCutoffAngle(0.0);
        ASSERT_EQ(oDb.getStaticConfig().save() & oDb.getGeneralConfig().saveCutoffAngle(), 1);
    }
    int aStored[KILLED_SETTINGS] = {0, 0, 0};
    std::mt19937 oRandom(20260101u);
    std::uniform_int_distribution<int> oDelayUs(2000, 80000);
    int nNext = 1;
    int nKillsDuringSaves = 0;
    for (int nKill = 0; nKill < KILLS; ++nKill) {
        int aPipe[2];
        ASSERT_EQ(::pipe(aPipe), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(aPipe[0]);
            SaveForever(aPipe[1], nNext);
        }
        ::close(aPipe[1]);
        ::usleep(static_cast<useconds_t>(oDelayUs(oRandom)));
        ::kill(pid, SIGKILL);
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(nStatus)) << "the child ended by itself: " << nStatus;
        std::string sReport;
        char acBuf[4096];
        ssize_t n = 0;
        while ((n = ::read(aPipe[0], acBuf, sizeof(acBuf))) > 0) {
            sReport.append(acBuf, static_cast<size_t>(n));
        }
        ::close(aPipe[0]);

        int nDone = -1;
        int nTry = -1;
        LastReported(sReport, nDone, nTry);
        nKillsDuringSaves += nTry > nDone ? 1 : 0;
        ASSERT_EQ(storetest::Sqlite3(sFile, "PRAGMA integrity_check"), "ok\n") << "after kill " << nKill;
        for (size_t i = 0; i < KILLED_SETTINGS; ++i) {
            const int nOld = nDone >= 0 ? nDone : aStored[i];
            const std::string sHeld = StoredSetting(sFile, i);
            if (sHeld == SettingLine(i, nOld)) {
                aStored[i] = nOld;
            } else if (nTry >= 0 && sHeld == SettingLine(i, nTry)) {
                aStored[i] = nTry;
            } else {
                ADD_FAILURE() << "setting " << i << " after kill " << nKill << " holds " << sHeld << " (old " << nOld
                              << ", new " << nTry << ")";
            }
        }
        nNext = std::max(nNext, nTry + 1);
    }
    // The store itself opens the file as the tool found it.
    ConfigDatabaseC oDb;
    EXPECT_EQ(oDb.getStaticConfig().getLogRate(), aStored[0]);
    EXPECT_EQ(oDb.getGeneralConfig().getCutoffAngle(), aStored[1]);
    std::printf("kills during a save: %d of %d\n", nKillsDuringSaves, KILLS);
}

// A statement meeting a file locked by another process waits for it instead of failing at once.
TEST(SQLiteDatabaseC, WaitsForAWriteLockOfAnotherProcess) {
    storetest::StoreRoot oRoot;
    DBMgrC oDB;
    ASSERT_EQ(oDB.openDB("\\Internal Memory\\Q7.db"), 1);
    ASSERT_EQ(oDB.excuteSQL("CREATE TABLE T(N integer)"), 1);
    // The sqlite3 tool holds a write transaction for 300 ms of real time.
    const std::string sCommand = "sqlite3 '" + oRoot.HostPath() +
                                 "' 'BEGIN IMMEDIATE;' 'INSERT INTO T VALUES(1);' '.shell sleep 0.3' 'COMMIT;' &";
    ASSERT_EQ(std::system(sCommand.c_str()), 0);
    ASSERT_TRUE(druvtest::WaitUntil([&] {
        return storetest::Sqlite3(oRoot.HostPath(), "BEGIN IMMEDIATE;").find("locked") != std::string::npos;
    }));
    EXPECT_EQ(oDB.excuteSQL("INSERT INTO T VALUES(2)"), 1);
    EXPECT_EQ(storetest::Sqlite3(oRoot.HostPath(), "SELECT N FROM T ORDER BY N"), "1\n2\n");
}

}  // namespace
