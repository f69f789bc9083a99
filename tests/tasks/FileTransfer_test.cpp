// The file transfer handlers on the client links: folder listings (DIR), chunked downloads (DLF)
// and uploads (ULF), deletions (DEL), and the paths that each of them, LOD and PRE keep inside
// their folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FileTransferText.h"
#include "TasksFixture.h"
#include "common/DirListing.h"
#include "common/ProtocolText.h"
#include "SystemUtility/SystemUtilityC.h"
#include "platform/Files.h"
#include "platform/Power.h"
#include "remote/CmdMsgHandler.h"
#include "store/ConfigDatabaseC.h"
#include "store/StaticConfigC.h"

using taskstest::Ack;
using taskstest::CLIENT_LINK;
using taskstest::LINK_BT;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

namespace fs = std::filesystem;

using filetest::DlfAnswer;
using filetest::RandomBytes;
using filetest::UlfChunk;

// Sends file commands over the client links and checks both the reply and the files left in a
// temporary device root on the host. Put, Content and Exists reach those files directly, past the
// handlers, with Host turning a device path into a host path. Ask completes a body into a
// sentence, Deliver sends a finished one, and Handle gives it to the handler without the link. An
// open download and the gathered upload chunks live in the handler between sentences, so the order
// of the exchanges within a test matters. Tree takes a snapshot for tests in which nothing may
// change.
class FileTransfer : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        // After a skip in the base SetUp the rest must not run; the skip ends only the base
        // function.
        if (IsSkipped()) {
            return;
        }
        // create_directories makes missing parents too, so "Storage Card/a/b" also provides "a".
        // Windows lies outside the volumes a client may use and serves as the target of paths that
        // must be refused.
        for (const char* pszDir : {"Storage Card/System", "Storage Card/Static Files", "Storage Card/a/b", "Windows"}) {
            fs::create_directories(Host(pszDir));
        }
        StartLinks();
    }

    std::string Host(const std::string& sPath) const { return m_oRoot.Path() + "/" + sPath; }
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the next sentence is sent. A missing parent folder is not created: the open then
    // fails without a report.
    void Put(const std::string& sPath, const std::string& sBytes) const {
        std::ofstream(Host(sPath), std::ios::binary) << sBytes;
    }
    std::string Content(const std::string& sPath) const { return druvtest::ReadHostFile(Host(sPath)); }
    // fs::exists follows links, so a link whose target is missing counts as absent.
    bool Exists(const std::string& sPath) const { return fs::exists(Host(sPath)); }
    std::string Ask(const std::string& sBody) { return Exchange(LINK_UART, Sentence(sBody)); }
    std::string Deliver(const std::string& sSentence) { return Exchange(LINK_UART, sSentence); }
    // Every file and folder below the device folders a client reaches or a link leads to, with the
    // contents of the files (links as their targets' text).
    std::map<std::string, std::string> Tree() const {
        std::map<std::string, std::string> m;
        for (const char* pszTop : {"Internal Memory", "Storage Card", "Windows"}) {
            // The iterator lists a link to a folder but does not descend into it, so a link to
            // Windows or back to its own folder adds one entry and cannot loop. Files directly in
            // the device root are outside the snapshot.
            for (const fs::directory_entry& e : fs::recursive_directory_iterator(Host(pszTop))) {
                const std::string sName = fs::relative(e.path(), m_oRoot.Path()).string();
                // The prefix match also leaves out the database's side files, such as
                // Q7.db-journal.
                if (sName.rfind("Internal Memory/Q7.db", 0) == 0) {
                    continue;  // the settings database changes on its own
                }
                // The link test comes first because is_regular_file follows links: a link to a
                // file would otherwise be recorded by its target's content and not as a link.
                m[sName] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                           : e.is_regular_file() ? Content(sName) : "<dir>";
            }
        }
        return m;
    }
    // The sentence handed to the handler directly, as the consumer would, with the cable as its
    // source; returns what the cable's client received.
    std::string Handle(const std::string& sSentence) {
        (void)Received(LINK_UART);
        (void)m_pHandler->HandleMsg(sSentence.data(), Source(LINK_UART), static_cast<int>(sSentence.size()));
        // Gives the reply time to reach the cable's client before it is read.
        Advance(10);
        return Received(LINK_UART);
    }
    // The DIR answer for a device folder as the listing function makes it.
    static std::string DirAnswer(const std::wstring& sFolder, uint32_t nKind) {
        std::string s = "$PQDUR,DIR,1,";
        // Each wide character is cut to one byte, which is exact for the ASCII names these tests
        // use.
        for (const wchar_t c : BuildDirListing(sFolder, nKind)) {
            s.push_back(static_cast<char>(c));
        }
        return AppendNmeaChecksum(s);
    }
};

TEST_F(FileTransfer, DirListsTheFirstFolderLevelOfItsDrive) {
    Put("Storage Card/Static Files/a.dat", std::string(10, 'x'));
    Put("Storage Card/a/top.txt", "t");
    Put("Storage Card/System/board.fw", "f");
    Put("Storage Card/System/notes.txt", "n");
    Put("Internal Memory/m.txt", "mm");
    const std::string sStatic = Ask("PQDUQ,DIR,0,200,4,0,0,Static Files/");
    EXPECT_EQ(sStatic, DirAnswer(L"Storage Card/Static Files/", 0));
    // DirAnswer uses the production listing function, so the literal text here is what pins the
    // format itself: a.dat with its 10 bytes.
    EXPECT_EQ(sStatic.rfind("$PQDUR,DIR,1,1,200,a.dat,10,", 0), 0u) << sStatic;
    const std::string sNested = Ask("PQDUQ,DIR,0,200,4,0,0,a/b/");
    // Asking for "a/b/" lists "a/": the path is cut after its first folder. The listing therefore
    // shows top.txt and the folder b itself, not the contents of b.
    EXPECT_EQ(sNested, DirAnswer(L"Storage Card/a/", 0));
    EXPECT_NE(sNested.find(",top.txt,1,"), std::string::npos) << sNested;
    EXPECT_NE(sNested.find("250,b,"), std::string::npos) << sNested;
    // Without "/" the drive's root is listed; kind 118 keeps the firmware files only.
    const std::string sInternal = Ask("PQDUQ,DIR,0,200,2,0,0,root");
    EXPECT_EQ(sInternal, DirAnswer(L"Internal Memory/", 0));
    EXPECT_NE(sInternal.find(",m.txt,2,"), std::string::npos) << sInternal;
    // notes.txt lies in the same folder, yet board.fw must be the first entry once kind 118
    // filters the list.
    const std::string sFirmware = Ask("PQDUQ,DIR,0,200,4,118,0,System/");
    EXPECT_EQ(sFirmware.rfind("$PQDUR,DIR,1,1,200,board.fw,1,", 0), 0u) << sFirmware;

    // Each body differs in one place from a request that works: 201 for 200, a drive of 3, 0 or
    // nothing, and a folder field that is missing or empty. Drive 0 is refused here, although ULF
    // and DEL take it as the internal memory.
    for (const char* pszBody : {"PQDUQ,DIR,0,201,4,0,0,Static Files/", "PQDUQ,DIR,0,200,3,0,0,Static Files/",
                                "PQDUQ,DIR,0,200,0,0,0,Static Files/", "PQDUQ,DIR,0,200,,0,0,Static Files/",
                                "PQDUQ,DIR,0,200,4,0,0", "PQDUQ,DIR,0,200,4,0,0,"}) {
        EXPECT_EQ(Ask(pszBody), Ack("DIR", 2)) << pszBody;
    }
}

TEST_F(FileTransfer, DirRefusesFoldersOutsideItsDrive) {
    // The folders climb with either separator, climb only in sum ("a/../../" ends one level above
    // the drive), start at a root or name a drive letter. The answer is the same 2 that a
    // malformed request gets.
    for (const char* pszFolder : {"../", "..\\Windows/", "a/../../", "/", "/etc/", "\\Windows/", "C:/", "x:y/"}) {
        EXPECT_EQ(Ask(std::string("PQDUQ,DIR,0,200,4,0,0,") + pszFolder), Ack("DIR", 2)) << pszFolder;
    }
}

TEST_F(FileTransfer, DlfAnswersEveryChunkWithItsBytes) {
    // 1000 bytes in chunks of 300 make four: three full ones and a last one of 100.
    const std::string sFile = RandomBytes(1000, 1);
    Put("Internal Memory/f.bin", sFile);
    const std::string sHead = "PQDUQ,DLF,0,0,0,Internal Memory/,Internal Memory/f.bin,300,";
    for (int n = 1; n <= 4; ++n) {
        // Chunk numbers start at 1, so chunk n begins at (n - 1) * 300; chunk 4 starts at 900 and
        // has 100 bytes left.
        const std::string sBytes = sFile.substr(static_cast<size_t>(n - 1) * 300, n < 4 ? 300 : 100);
        EXPECT_EQ(Ask(sHead + std::to_string(n)), DlfAnswer(4, n, "Internal Memory/", "Internal Memory/f.bin", sBytes))
            << n;
    }
    // The last chunk ended the download.
    EXPECT_EQ(Ask(sHead + "5"), Ack("DLF", 2));
    // Chunk 2 was valid a moment ago but is refused now, because a finished download has to be
    // opened again with chunk 1.
    EXPECT_EQ(Ask(sHead + "2"), Ack("DLF", 2));

    // Chunks in any order and again; 600 bytes make two whole chunks.
    const std::string sEven = RandomBytes(600, 2);
    Put("Storage Card/e.bin", sEven);
    // The folder field "card" names no real folder and is only echoed. The path is echoed as the
    // client spelt it, with its backslashes, though it finds the file on the card.
    const std::string sEvenHead = "PQDUQ,DLF,0,0,0,card,\\Storage Card\\e.bin,300,";
    EXPECT_EQ(Ask(sEvenHead + "1"), DlfAnswer(2, 1, "card", "\\Storage Card\\e.bin", sEven.substr(0, 300)));
    EXPECT_EQ(Ask(sEvenHead + "1"), DlfAnswer(2, 1, "card", "\\Storage Card\\e.bin", sEven.substr(0, 300)));
    EXPECT_EQ(Ask(sEvenHead + "2"), DlfAnswer(2, 2, "card", "\\Storage Card\\e.bin", sEven.substr(300)));
    // Chunk 0 abandons a download.
    EXPECT_EQ(Ask(sEvenHead + "1"), DlfAnswer(2, 1, "card", "\\Storage Card\\e.bin", sEven.substr(0, 300)));
    EXPECT_EQ(Ask(sEvenHead + "0"), Ack("DLF", 0));
    // With the download abandoned, chunk 2 is refused although the file and the chunk size are
    // unchanged.
    EXPECT_EQ(Ask(sEvenHead + "2"), Ack("DLF", 2));
}

TEST_F(FileTransfer, DlfRefusesChunksItCannotAnswer) {
    Put("Internal Memory/f.bin", RandomBytes(4000, 3));
    Put("Internal Memory/empty.bin", "");
    const std::string sPath = ",x,Internal Memory/f.bin,";
    struct CaseT {
        const char* pszTail;  // chunk size and number
        int nAck;
    };
    // "300,2" asks for a second chunk with no download open. 1990 is refused although the file has
    // 4000 bytes, since the limit is on the size of one answer and not on the file.
    for (const CaseT& c : {CaseT{"300,2", 2}, CaseT{"0,1", 2}, CaseT{"-300,1", 2}, CaseT{"1990,1", 2}}) {
        EXPECT_EQ(Ask(std::string("PQDUQ,DLF,0,0,0") + sPath + c.pszTail), Ack("DLF", c.nAck)) << c.pszTail;
    }
    // A chunk size of 0 or less also after chunk 1; a larger one that reaches past the file.
    ASSERT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "1000,1").rfind("$PQDUR,DLF,4,1,x,", 0), 0u);
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "0,2"), Ack("DLF", 2));
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "-1000,2"), Ack("DLF", 2));
    // With 1500 bytes a chunk, the third would span 3000 to 4500, past the file's 4000.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "1500,3"), Ack("DLF", 2));
    // A header that leaves too little room for the chunk.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0," + std::string(150, 'h') + ",Internal Memory/f.bin,1900,2"), Ack("DLF", 2));
    // The refusals above left the download open, so chunk 4 at the first chunk size is still
    // answered.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "1000,4").rfind("$PQDUR,DLF,4,4,x,", 0), 0u);

    // An empty file is one chunk of length 0.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,e,Internal Memory/empty.bin,300,1"),
              DlfAnswer(1, 1, "e", "Internal Memory/empty.bin", ""));
    // The single empty chunk was also the last, so the download has ended and chunk 2 is refused.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,e,Internal Memory/empty.bin,300,2"), Ack("DLF", 2));

    // A file that cannot be opened answers 9, while a request with wrong or missing fields answers
    // 2.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,e,Internal Memory/missing.bin,300,1"), Ack("DLF", 9));
    EXPECT_EQ(Ask("PQDUQ,DLF,7,0,0" + sPath + "300,1"), Ack("DLF", 2));
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "300"), Ack("DLF", 2));
}

TEST_F(FileTransfer, DlfReadsOnlyFilesOfTheClientVolumes) {
    Put("Internal Memory/f.bin", "inside");
    Put("Storage Card/a/b/g.bin", "deeper");
    Put("Windows/secret.txt", "outside");
    // Several of these name files that exist, such as the absolute host path of f.bin, so the 9 is
    // a refusal and not a failed search. The last three spell the settings database with other
    // separators, extra "./" parts and other letter case; each must be recognised as the same
    // file.
    for (const std::string& sPath :
         {std::string("../f.bin"), std::string("/etc/passwd"), Host("Internal Memory/f.bin"), std::string("Windows/secret.txt"),
          std::string("\\Windows\\secret.txt"), std::string("Internal Memory/../Windows/secret.txt"),
          std::string("Storage Card\\..\\Windows\\secret.txt"), std::string("C:\\Internal Memory\\f.bin"),
          std::string("Internal Memory"), std::string("f.bin"), std::string("\\Internal Memory\\Q7.db"),
          std::string("internal memory//./q7.DB"), std::string("/INTERNAL MEMORY/Q7.db")}) {
        EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,x," + sPath + ",300,1"), Ack("DLF", 9)) << sPath;
    }
    // The counterpart: both separators, a leading one and any letter case of the volume name are
    // accepted, and the answer repeats the path as it was sent.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,x,\\Internal Memory\\f.bin,300,1"), DlfAnswer(1, 1, "x", "\\Internal Memory\\f.bin", "inside"));
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,x,/storage card/a/b/g.bin,300,1"), DlfAnswer(1, 1, "x", "/storage card/a/b/g.bin", "deeper"));
}

TEST_F(FileTransfer, UlfWritesTheChunksInArrivalOrderAtTheLastChunk) {
    const std::string s1 = RandomBytes(700, 4);
    const std::string s2 = RandomBytes(500, 5);
    const std::string s3 = RandomBytes(9, 6);
    EXPECT_EQ(Deliver(UlfChunk("4,3,1,0,up.bin", s1)), "");
    EXPECT_EQ(Deliver(UlfChunk("4,3,2,0,up.bin", s2)), "");
    // Nothing reaches the card while chunks are outstanding; the file is written in one go at the
    // last chunk.
    EXPECT_FALSE(Exists("Storage Card/up.bin"));
    EXPECT_EQ(Deliver(UlfChunk("4,3,3,0,up.bin", s3)), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/up.bin"), s1 + s2 + s3);

    // An existing file is not replaced, and the gathered chunks are dropped.
    EXPECT_EQ(Deliver(UlfChunk("4,2,1,0,up.bin", "new")), "");
    // The clash is found only at the last chunk, so chunk 1 gave no hint of it. The first file
    // must keep its bytes.
    EXPECT_EQ(Deliver(UlfChunk("4,2,2,0,up.bin", "er")), Ack("ULF", 9));
    EXPECT_EQ(Content("Storage Card/up.bin"), s1 + s2 + s3);
    // A count of 1 makes the first chunk also the last, so it is answered at once. Drive 0 is the
    // internal memory.
    EXPECT_EQ(Deliver(UlfChunk("0,1,1,0,next.bin", "only")), Ack("ULF", 0));
    EXPECT_EQ(Content("Internal Memory/next.bin"), "only");
    // Chunk 0 is not answered and adds nothing.
    EXPECT_EQ(Deliver(UlfChunk("4,2,1,0,z.bin", "a")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,2,0,0,z.bin", "b")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,2,2,0,z.bin", "c")), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/z.bin"), "ac");
}

TEST_F(FileTransfer, UlfPlacesFirmwareUnderSystemAndWholePathsOnTheirVolume) {
    struct CaseT {
        const char* pszHead;
        const char* pszStored;
    };
    // Kind 118 puts a bare name under System, but a name with its own folder keeps that:
    // "a/BOARD.SHEX" goes to "a", not to "System/a". Drives 9 and x select no volume, so the name
    // must begin with one.
    const CaseT aCases[] = {
        {"4,1,1,118,BOARD.SHEX", "Storage Card/System/BOARD.SHEX"},
        {"4,1,1,118,a/BOARD.SHEX", "Storage Card/a/BOARD.SHEX"},
        {"0,1,1,118,fw.shex", "Internal Memory/System/fw.shex"},
        {"4,1,1,0,Static Files/s.bin", "Storage Card/Static Files/s.bin"},
        {"9,1,1,0,Storage Card/whole.bin", "Storage Card/whole.bin"},
        {"x,1,1,0,\\Internal Memory\\w.bin", "Internal Memory/w.bin"},
    };
    // SetUp makes a System folder on the card only, and the third row needs one in the internal
    // memory.
    fs::create_directories(Host("Internal Memory/System"));
    for (const CaseT& c : aCases) {
        // The head doubles as the payload, so each stored file carries the text of its own row and
        // a mix-up would show.
        EXPECT_EQ(Deliver(UlfChunk(c.pszHead, c.pszHead)), Ack("ULF", 0)) << c.pszHead;
        EXPECT_EQ(Content(c.pszStored), c.pszHead);
    }
}

TEST_F(FileTransfer, UlfRefusesPathsOutsideItsFolders) {
    const std::string sFar = Host("escape.bin");
    // Drive 4 or 0 joins the name to a volume, so the cases try to climb out or to replace the
    // start of the path. Drive 9 takes the name as a whole path, so a bare "escape.bin" is refused
    // for naming no volume.
    for (const std::string& sHead :
         {std::string("4,1,1,0,../escape.bin"), std::string("4,1,1,0,a/../../escape.bin"), std::string("4,1,1,0,/escape.bin"),
          std::string("0,1,1,0,\\Windows\\escape.bin"), std::string("4,1,1,0,C:escape.bin"), std::string("9,1,1,0,escape.bin"),
          std::string("9,1,1,0,/escape.bin"), std::string("9,1,1,0,Windows/escape.bin"),
          std::string("9,1,1,0,Storage Card/../escape.bin"), std::string("9,1,1,0,") + sFar,
          std::string("9,1,1,118,escape.bin")}) {
        EXPECT_EQ(Deliver(UlfChunk(sHead, "x")), Ack("ULF", 9)) << sHead;
    }
    // These are the places where a badly joined path would land: the device root, Windows, a
    // System folder beside the volumes and the root of the host.
    EXPECT_FALSE(Exists("escape.bin"));
    EXPECT_FALSE(Exists("Windows/escape.bin"));
    EXPECT_FALSE(Exists("System/escape.bin"));
    EXPECT_FALSE(fs::exists("/escape.bin"));
}

TEST_F(FileTransfer, AChunkWhoseLengthFieldIsWrongFailsTheUpload) {
    // Length fields that differ from the bytes before "*hh\r\n": the upload writes no file.
    for (const char* pszLie : {"PQDUS,ULF,4,3,2,0,lie.bin,4,abcde", "PQDUS,ULF,4,3,2,0,lie.bin,9,abcde",
                               "PQDUS,ULF,4,3,2,0,lie.bin,-1,abcde", "PQDUS,ULF,4,3,2,0,lie.bin,5"}) {
        // Handle bypasses the link, so the handler gets each sentence whole whatever its length
        // field says. The payload "abcde" has 5 bytes; the rows claim 4, 9 and -1, and the last
        // claims 5 but carries none.
        EXPECT_EQ(Handle(UlfChunk("4,3,1,0,lie.bin", "first")), "") << pszLie;
        EXPECT_EQ(Handle(Sentence(pszLie)), "") << pszLie;
        // The wrong chunk itself got no reply; the failure is remembered and reported at the last
        // chunk, even though that chunk is correct.
        EXPECT_EQ(Handle(UlfChunk("4,3,3,0,lie.bin", "third")), Ack("ULF", 9)) << pszLie;
        EXPECT_FALSE(Exists("Storage Card/lie.bin")) << pszLie;
    }
    // The next upload starts afresh.
    EXPECT_EQ(Handle(UlfChunk("4,2,1,0,lie.bin", "first")), "");
    EXPECT_EQ(Handle(UlfChunk("4,2,2,0,lie.bin", "last")), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/lie.bin"), "firstlast");
}

TEST_F(FileTransfer, UlfWithMissingFieldsAnswers2AndFailsTheUpload) {
    EXPECT_EQ(Handle(UlfChunk("4,3,1,0,gap.bin", "one")), "");
    for (const char* pszBody : {"PQDUS,ULF,4,3,2,0,gap.bin", "PQDUS,ULF,,3,2,0,gap.bin,1,x", "PQDUS,ULF,4,3,2,0,,1,x",
                                "PQDUS,ULF,4,,2,0,gap.bin,1,x"}) {
        // Unlike a wrong length, a missing field is answered at once, and the upload is still
        // marked as failed for its last chunk.
        EXPECT_EQ(Handle(Sentence(pszBody)), Ack("ULF", 2)) << pszBody;
    }
    EXPECT_EQ(Handle(UlfChunk("4,3,3,0,gap.bin", "three")), Ack("ULF", 9));
    EXPECT_FALSE(Exists("Storage Card/gap.bin"));
}

TEST_F(FileTransfer, AStalledUploadIsDroppedByTheNextFirstChunk) {
    EXPECT_EQ(Deliver(UlfChunk("4,5,1,0,stalled.bin", "old1")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,5,2,0,stalled.bin", "old2")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,2,1,0,fresh.bin", "new1")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,2,2,0,fresh.bin", "new2")), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/fresh.bin"), "new1new2");
    // The dropped upload writes nothing, not even the two chunks it had gathered.
    EXPECT_FALSE(Exists("Storage Card/stalled.bin"));
}

TEST_F(FileTransfer, AnUploadPastTheAccumulatorBoundFails) {
    // 3356 chunks of 20000 bytes pass 64 MiB with the last one.
    const std::string sPayload(20000, 'A');
    constexpr int kChunks = 3356;
    // All chunks but the last go straight to the handler with no clock advance between them, and
    // their results are ignored; the check is on the last one.
    for (int n = 1; n < kChunks; ++n) {
        const std::string sChunk = UlfChunk("4," + std::to_string(kChunks) + "," + std::to_string(n) + ",0,big.bin", sPayload);
        (void)m_pHandler->HandleMsg(sChunk.data(), Source(LINK_UART), static_cast<int>(sChunk.size()));
    }
    EXPECT_EQ(Handle(UlfChunk("4," + std::to_string(kChunks) + "," + std::to_string(kChunks) + ",0,big.bin", sPayload)),
              Ack("ULF", 9));
    EXPECT_FALSE(Exists("Storage Card/big.bin"));
}

TEST_F(FileTransfer, ChunksSentBackToBackAreGatheredInTheirOrder) {
    // The command queue's one consumer handles the chunks in their order of arrival.
    constexpr int kChunks = 40;
    std::string sAll;
    std::string sWant;
    for (int n = 1; n <= kChunks; ++n) {
        // Seeds 101 to 140 give each chunk different bytes, so two chunks in the wrong order would
        // change the file.
        const std::string sPayload = RandomBytes(400, static_cast<uint32_t>(100 + n));
        sWant += sPayload;
        sAll += UlfChunk("4," + std::to_string(kChunks) + "," + std::to_string(n) + ",0,order.bin", sPayload);
    }
    // All 40 sentences go out as one run of bytes, so the link has to split them before they are
    // queued.
    Send(LINK_UART, sAll);
    Advance(2000);
    // Exactly one answer may arrive: the 39 chunks before the last stay silent.
    EXPECT_EQ(Received(LINK_UART), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/order.bin"), sWant);
}

TEST_F(FileTransfer, DelDeletesFromItsDriveOrTheFirmwareFolder) {
    struct CaseT {
        const char* pszFields;
        const char* pszFile;
    };
    // Kind 118 looks in the card's System folder whatever the drive, as the row with drive 0
    // shows, and adds ".fw" where it is lacking: "board" becomes board.fw, while "BOARD.FW" is
    // left as it is. Kind 0 uses the name as sent, on the drive given.
    const CaseT aCases[] = {
        {"4,118,0,board", "Storage Card/System/board.fw"}, {"0,118,0,BOARD.FW", "Storage Card/System/BOARD.FW"},
        {"4,118,0,ab", "Storage Card/System/ab.fw"},       {"4,118,0,x", "Storage Card/System/x.fw"},
        {"0,0,0,m.txt", "Internal Memory/m.txt"},         {"4,0,0,Static Files/s.dat", "Storage Card/Static Files/s.dat"},
    };
    for (const CaseT& c : aCases) {
        // Made just before its own sentence, so an Ack of 0 together with the missing file shows
        // that this request deleted it.
        Put(c.pszFile, "x");
        EXPECT_EQ(Ask(std::string("PQDUS,DEL,") + c.pszFields), Ack("DEL", 0)) << c.pszFields;
        EXPECT_FALSE(Exists(c.pszFile)) << c.pszFile;
    }
    EXPECT_EQ(Ask("PQDUS,DEL,4,0,0,missing.txt"), Ack("DEL", 9));
    // Drive 2 is the internal memory for DIR but not for DEL, which answers 2 as it does for empty
    // or missing fields.
    for (const char* pszBody : {"PQDUS,DEL,2,0,0,m.txt", "PQDUS,DEL,,0,0,m.txt", "PQDUS,DEL,4,0,0", "PQDUS,DEL,4,0,0,"}) {
        EXPECT_EQ(Ask(pszBody), Ack("DEL", 2)) << pszBody;
    }
}

TEST_F(FileTransfer, DelRefusesNamesOutsideItsFolder) {
    Put("victim.txt", "v");
    // Kind 118 adds ".fw", so "../../victim.txt" would reach this file from the System folder;
    // without it that row could fail merely because nothing was there.
    Put("victim.txt.fw", "v");
    Put("Windows/victim.txt", "v");
    for (const std::string& sFields :
         {std::string("4,0,0,../victim.txt"), std::string("0,0,0,..\\victim.txt"), std::string("4,0,0,/victim.txt"),
          std::string("4,0,0,\\Windows\\victim.txt"), std::string("4,0,0,C:victim.txt"), std::string("4,118,0,../../victim.txt"),
          std::string("4,0,0,") + Host("victim.txt")}) {
        EXPECT_EQ(Ask("PQDUS,DEL," + sFields), Ack("DEL", 9)) << sFields;
    }
    // The answer alone is not enough: the files must still be there.
    EXPECT_TRUE(Exists("victim.txt"));
    EXPECT_TRUE(Exists("victim.txt.fw"));
    EXPECT_TRUE(Exists("Windows/victim.txt"));
}

TEST_F(FileTransfer, ControlBytesAndLinksOutOfTheFolderAreRefusedLikeDotDot) {
    // Links inside the device root that lead out of the folder their handler builds.
    Put("Windows/secret.txt", "registry");
    Put("Windows/up.lod", "lod");
    // The targets exist and have the types LOD and PRE take, so a refusal cannot come from a
    // missing file.
    Put("Windows/board.shex", "S0\r\n");
    Put("Storage Card/n.txt", "card");
    Put("Internal Memory/plain.txt", "plain");
    // A link's target is resolved from the folder that holds the link, so "../Windows" here is the
    // Windows folder of the device root, and the link in System needs one level more.
    fs::create_symlink("../Windows", Host("Storage Card/lnk"));
    fs::create_symlink("../Windows/secret.txt", Host("Storage Card/reg.dat"));
    // Leads from one client volume to the other. It is refused as well, although n.txt may be read
    // by its own path.
    fs::create_symlink("../Storage Card", Host("Internal Memory/card"));
    // An innocent name for the settings database, inside the same folder: the file reached counts,
    // not the name sent.
    fs::create_symlink("Q7.db", Host("Internal Memory/cfg.db"));
    fs::create_symlink("../../Windows", Host("Storage Card/System/win"));
    struct RowT {
        std::string sSentence;
        std::string sAnswer;
    };
    // Each command is tried through a link to a folder or a file, and the expected Ack differs by
    // command: 9 for DLF, ULF, DEL and PRE, 2 for DIR and 12 for LOD.
    std::vector<RowT> vRows = {
        {Sentence("PQDUQ,DLF,0,0,0,x,Storage Card/lnk/secret.txt,300,1"), Ack("DLF", 9)},
        {Sentence("PQDUQ,DLF,0,0,0,x,\\Storage Card\\reg.dat,300,1"), Ack("DLF", 9)},
        {Sentence("PQDUQ,DLF,0,0,0,x,Internal Memory/card/n.txt,300,1"), Ack("DLF", 9)},
        {Sentence("PQDUQ,DLF,0,0,0,x,Internal Memory/cfg.db,300,1"), Ack("DLF", 9)},
        {UlfChunk("4,1,1,0,lnk/new.bin", "up"), Ack("ULF", 9)},
        {UlfChunk("0,1,1,0,card/new.bin", "up"), Ack("ULF", 9)},
        {UlfChunk("9,1,1,0,Storage Card/lnk/new.bin", "up"), Ack("ULF", 9)},
        {UlfChunk("4,1,1,0,System/win/new.bin", "up"), Ack("ULF", 9)},
        {Sentence("PQDUS,DEL,4,0,0,lnk/secret.txt"), Ack("DEL", 9)},
        {Sentence("PQDUS,DEL,4,0,0,reg.dat"), Ack("DEL", 9)},
        {Sentence("PQDUS,DEL,0,0,0,card/n.txt"), Ack("DEL", 9)},
        {Sentence("PQDUS,DEL,4,118,0,win/secret.txt"), Ack("DEL", 9)},
        {Sentence("PQDUQ,DIR,0,200,4,0,0,lnk/"), Ack("DIR", 2)},
        {Sentence("PQDUQ,DIR,0,200,2,0,0,card/"), Ack("DIR", 2)},
        {Sentence("PQDUS,LOD,4,1,win/up.lod"), Ack("LOD", 12)},
        {Sentence("PQDUS,PRE,1,win/board.shex"), Ack("PRE", 9)},
    };
    // Names holding a control byte; the host would cut a NUL off and name the file before it.
    for (const char c : {'\0', '\r', '\x1B', '\x7F'}) {
        // Built with a count, because a string made from a C literal would end at the NUL and lose
        // it.
        const std::string sC(1, c);
        // For the NUL the files are made without the byte, since "f" is what the host would open
        // for "f" plus NUL. For the other bytes the files carry them in their names. Either way a
        // file stands ready, so a refusal is not just a missing file.
        const std::string sHost = c == '\0' ? "" : sC;
        Put("Storage Card/f" + sHost, "card file");
        Put("Internal Memory/q" + sHost, "internal file");
        Put("Storage Card/System/l" + sHost, "lod");
        Put("Storage Card/System/p" + sHost, "S0\r\n");
        fs::create_directories(Host("Storage Card/d" + sHost));
        Put("Storage Card/d" + sHost + "/listed.txt", "listed");
        // The names repeat the files just made, so the control byte is the reason for each
        // refusal. The row with Q7.db checks that a trailing byte does not hide the settings
        // database, and the one with ".." that it does not hide a climb.
        const std::vector<RowT> vNamed = {
            {Sentence("PQDUQ,DLF,0,0,0,x,Storage Card/f" + sC + ",300,1"), Ack("DLF", 9)},
            {Sentence("PQDUQ,DLF,0,0,0,x,Internal Memory/q" + sC + ",300,1"), Ack("DLF", 9)},
            {Sentence("PQDUQ,DLF,0,0,0,x,Internal Memory/Q7.db" + sC + ",300,1"), Ack("DLF", 9)},
            {UlfChunk("4,1,1,0,u" + sC + ".bin", "up"), Ack("ULF", 9)},
            {UlfChunk("9,1,1,0,Storage Card/w" + sC + ".bin", "up"), Ack("ULF", 9)},
            {UlfChunk("4,1,1,118,fw" + sC + ".shex", "up"), Ack("ULF", 9)},
            {Sentence("PQDUS,DEL,4,0,0,f" + sC), Ack("DEL", 9)},
            {Sentence("PQDUS,DEL,0,0,0,q" + sC), Ack("DEL", 9)},
            {Sentence("PQDUQ,DIR,0,200,4,0,0,d" + sC + "/"), Ack("DIR", 2)},
            {Sentence("PQDUQ,DIR,0,200,4,0,0,.." + sC + "/"), Ack("DIR", 2)},
            {Sentence("PQDUS,LOD,4,1,l" + sC), Ack("LOD", 12)},
            {Sentence("PQDUS,PRE,1,p" + sC), Ack("PRE", 9)},
        };
        vRows.insert(vRows.end(), vNamed.begin(), vNamed.end());
    }
    platform::ClearPowerRequests();
    SystemUtilityC::getInstance()->UpdatePowerLeds();  // on the AC line: PRE reaches its name
    // Taken after every file and link is in place and before the first sentence, so any difference
    // later comes from a handler.
    const std::map<std::string, std::string> mBefore = Tree();
    for (const RowT& r : vRows) {
        SCOPED_TRACE(testing::PrintToString(r.sSentence));
        // LOD and PRE are among the rows, so the wait is longer than for plain file requests.
        EXPECT_EQ(Exchange(LINK_UART, r.sSentence, 1500), r.sAnswer);
    }
    // Covers new, deleted and changed files on both volumes and in Windows in one comparison.
    EXPECT_EQ(Tree(), mBefore);
    EXPECT_TRUE(platform::PowerRequests().empty());
    // A refused PRE must not leave the device marked as upgrading.
    EXPECT_EQ(gbUpgrading.load(), 0);
    // Links that stay inside the folder are followed as before.
    fs::create_symlink("n.txt", Host("Storage Card/n.lnk"));
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,x,Storage Card/n.lnk,300,1"), DlfAnswer(1, 1, "x", "Storage Card/n.lnk", "card"));
}

TEST_F(FileTransfer, DelLeavesTheSettingsDatabaseAndItsJournal) {
    const std::string sDatabase = Content("Internal Memory/Q7.db");
    ASSERT_FALSE(sDatabase.empty());
    // Made by hand so that they exist: a 9 for a missing file would prove nothing.
    for (const char* pszFile : {"Q7.db-journal", "Q7.db-wal", "Q7.db-shm"}) {
        Put(std::string("Internal Memory/") + pszFile, "");
    }
    // The names vary the letter case and add "./", and each is tried with DEL and with DLF, since
    // both have to recognise the store.
    for (const char* pszName : {"Q7.db", "q7.DB", "./Q7.db", "Q7.db-journal", "Q7.DB-Journal", "Q7.db-wal", "q7.db-SHM"}) {
        EXPECT_EQ(Ask(std::string("PQDUS,DEL,0,0,0,") + pszName), Ack("DEL", 9)) << pszName;
        EXPECT_EQ(Ask(std::string("PQDUQ,DLF,0,0,0,x,Internal Memory/") + pszName + ",300,1"), Ack("DLF", 9)) << pszName;
    }
    for (const char* pszFile : {"Q7.db", "Q7.db-journal", "Q7.db-wal", "Q7.db-shm"}) {
        EXPECT_TRUE(Exists(std::string("Internal Memory/") + pszFile)) << pszFile;
    }
    // Removed before the database is used again, so that the engine does not find side files it
    // did not write.
    for (const char* pszFile : {"Q7.db-journal", "Q7.db-wal", "Q7.db-shm"}) {
        fs::remove(Host(std::string("Internal Memory/") + pszFile));
    }
    // The next setting is kept in the file that a restart opens.
    StaticConfigC& oStatic = ConfigDatabaseC::getInstance()->getStaticConfig();
    oStatic.setAntennaHeight(1.75);
    ASSERT_EQ(oStatic.saveAntennaHeight(), 1);
    // A second object opens the file by name, as a restart would. On the host an open file that
    // has been deleted still takes writes, so reading back through the first object would not show
    // that the file survived.
    ConfigDatabaseC oRestarted;
    EXPECT_DOUBLE_EQ(oRestarted.getStaticConfig().getAntennaHeight(), 1.75);
    // Other files of the internal memory are deleted as before.
    Put("Internal Memory/Q7.db.bak", "b");
    // The name begins with that of the database but is not one of its files, so the rule goes by
    // whole names and not by a prefix.
    EXPECT_EQ(Ask("PQDUS,DEL,0,0,0,Q7.db.bak"), Ack("DEL", 0));
    EXPECT_FALSE(Exists("Internal Memory/Q7.db.bak"));
}

// An upload never makes a file of the settings store: the database engine would take a journal
// it finds beside the database as its own and roll the database back to what it holds.
TEST_F(FileTransfer, UlfNeverMakesAFileOfTheSettingsStore) {
    // A link to its own folder, so "here/Q7.db-journal" is the journal beside the database under
    // another path.
    fs::create_directory_symlink(".", Host("Internal Memory/here"));
    // Its target does not exist yet: writing through j.bin would create the journal, so a check
    // that only looks at existing files would miss it.
    fs::create_symlink("Q7.db-journal", Host("Internal Memory/j.bin"));
    // Compares names only, as the database's bytes may change meanwhile. The list is sorted
    // because a directory is read in no fixed order.
    const auto Listing = [&] {
        std::vector<std::string> v;
        for (const fs::directory_entry& e : fs::directory_iterator(Host("Internal Memory"))) {
            v.push_back(e.path().filename().string());
        }
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::vector<std::string> vBefore = Listing();
    const std::string sJournal = RandomBytes(1024, 11);
    // Reaches the three side files by plain name, other letter case, "./", the folder link, the
    // dangling link and whole paths on drive 9. The row of kind 118 is refused too, though it
    // would place the file under System.
    for (const char* pszHead : {"0,1,1,0,Q7.db-journal", "0,1,1,0,q7.DB-JOURNAL", "0,1,1,0,Q7.db-wal", "0,1,1,0,Q7.db-shm",
                                "0,1,1,0,Q7.DB-Shm", "0,1,1,0,./Q7.db-journal", "0,1,1,0,here/Q7.db-journal",
                                "0,1,1,0,here/Q7.db-wal", "0,1,1,0,j.bin", "9,1,1,0,Internal Memory/Q7.db-journal",
                                "9,1,1,0,\\internal memory\\Q7.db-wal", "9,1,1,0,Internal Memory/here/q7.db-shm",
                                "0,1,1,118,Q7.db-journal"}) {
        EXPECT_EQ(Deliver(UlfChunk(pszHead, sJournal)), Ack("ULF", 9)) << pszHead;
    }
    EXPECT_EQ(Listing(), vBefore);
    // The next setting is kept, and a restart opens a sound database holding it.
    EXPECT_EQ(Ask("PQDUS,AHT,0,1.75"), Ack("AHT", 0));
    ConfigDatabaseC oRestarted;
    EXPECT_DOUBLE_EQ(oRestarted.getStaticConfig().getAntennaHeight(), 1.75);
    // Runs the sqlite3 command on the host; its integrity check prints a single "ok" when it finds
    // no damage.
    EXPECT_EQ(druvtest::CommandOutput("sqlite3 -batch '" + Host("Internal Memory/Q7.db") + "' 'PRAGMA integrity_check'"),
              "ok\n");
    // Other names beside the database are uploaded as before.
    EXPECT_EQ(Deliver(UlfChunk("0,1,1,0,Q7.db-notes.txt", "notes")), Ack("ULF", 0));
    EXPECT_EQ(Content("Internal Memory/Q7.db-notes.txt"), "notes");
}

// Once its last chunk ended an upload, the chunks that follow it from the same link are no part
// of any upload: nothing is gathered until the next chunk 1.
TEST_F(FileTransfer, ChunksAfterTheLastOneAreNotGathered) {
    EXPECT_EQ(Handle(UlfChunk("4,1,1,0,once.bin", "one")), Ack("ULF", 0));
    // The gathered bytes are released once the file is written, so the counter is back at 0.
    EXPECT_EQ(m_pHandler->uploadBytesGathered(), 0u);
    const std::string sChunk = RandomBytes(20000, 12);
    // Chunk 2 of 1 is neither a first chunk nor the last, so it is ignored without an answer.
    // 20000 bytes would show clearly in the counter if they were kept.
    EXPECT_EQ(Handle(UlfChunk("4,1,2,0,once.bin", sChunk)), "");
    EXPECT_EQ(Handle(UlfChunk("4,1,3,0,once.bin", sChunk)), "");
    EXPECT_EQ(m_pHandler->uploadBytesGathered(), 0u);
    EXPECT_EQ(Content("Storage Card/once.bin"), "one");
    // A stray chunk with no upload open gathers nothing either; the next chunk 1 starts afresh.
    EXPECT_EQ(Handle(UlfChunk("4,3,2,0,stray.bin", sChunk)), "");
    // Chunk 2 of 3 came with no chunk 1 before it, so its bytes are dropped at once.
    EXPECT_EQ(m_pHandler->uploadBytesGathered(), 0u);
    EXPECT_EQ(Handle(UlfChunk("4,2,1,0,two.bin", "a")), "");
    // The one byte of "a": no trace of the stray chunks has been carried over.
    EXPECT_EQ(m_pHandler->uploadBytesGathered(), 1u);
    EXPECT_EQ(Handle(UlfChunk("4,2,2,0,two.bin", "b")), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/two.bin"), "ab");
}

TEST_F(FileTransfer, UlfChunksOutOfTurnNeverMakeAWrongFile) {
    struct ChunkT {
        CLIENT_LINK eLink;
        std::string sHead;  // drive, chunks, number, kind, name
        std::string sPayload;
        std::string sAnswer;  // "" for none
    };
    // pszName is also the file's name without ".bin", which the check after the chunks relies on.
    struct CaseT {
        const char* pszName;
        std::vector<ChunkT> vChunks;
    };
    const std::string s9 = Ack("ULF", 9);
    // An error is reported where a chunk's number equals its count, and other chunks stay silent.
    // In "count" the count changes from 3 to 4, so chunk 3 of 4 gets nothing and chunk 4 of 4 gets
    // the 9. In "swapped" the 9 comes at chunk 3, and the late chunk 2 is ignored. In "links" the
    // chunks of two clients alternate and neither gets a file.
    const std::vector<CaseT> aCases = {
        {"gap", {{LINK_UART, "4,3,1,0,gap.bin", "a", ""}, {LINK_UART, "4,3,3,0,gap.bin", "c", s9}}},
        {"twice",
         {{LINK_UART, "4,3,1,0,twice.bin", "a", ""},
          {LINK_UART, "4,3,2,0,twice.bin", "b", ""},
          {LINK_UART, "4,3,2,0,twice.bin", "b", ""},
          {LINK_UART, "4,3,3,0,twice.bin", "c", s9}}},
        {"swapped",
         {{LINK_UART, "4,3,1,0,swapped.bin", "a", ""},
          {LINK_UART, "4,3,3,0,swapped.bin", "c", s9},
          {LINK_UART, "4,3,2,0,swapped.bin", "b", ""}}},
        {"count",
         {{LINK_UART, "4,3,1,0,count.bin", "a", ""},
          {LINK_UART, "4,4,2,0,count.bin", "b", ""},
          {LINK_UART, "4,4,3,0,count.bin", "c", ""},
          {LINK_UART, "4,4,4,0,count.bin", "d", s9}}},
        {"stray", {{LINK_UART, "4,2,2,0,stray.bin", "b", s9}}},
        {"links",
         {{LINK_UART, "4,3,1,0,links.bin", "a", ""},
          {LINK_BT, "4,3,1,0,links.bin", "A", ""},
          {LINK_UART, "4,3,2,0,links.bin", "b", ""},
          {LINK_BT, "4,3,2,0,links.bin", "B", ""},
          {LINK_UART, "4,3,3,0,links.bin", "c", s9},
          {LINK_BT, "4,3,3,0,links.bin", "C", s9}}},
        {"other",
         {{LINK_UART, "4,2,1,0,other.bin", "a", ""},
          {LINK_BT, "4,2,2,0,other.bin", "B", s9},
          {LINK_UART, "4,2,2,0,other.bin", "b", s9}}},
    };
    for (const CaseT& c : aCases) {
        SCOPED_TRACE(c.pszName);
        for (const ChunkT& k : c.vChunks) {
            // The other link is emptied first and must stay empty, which shows that an answer goes
            // to the sender alone.
            const CLIENT_LINK eOther = k.eLink == LINK_BT ? LINK_UART : LINK_BT;
            (void)Received(eOther);
            EXPECT_EQ(Exchange(k.eLink, UlfChunk(k.sHead, k.sPayload)), k.sAnswer) << k.sHead;
            EXPECT_EQ(Received(eOther), "") << k.sHead;
        }
        EXPECT_FALSE(Exists(std::string("Storage Card/") + c.pszName + ".bin"));
    }
    // In order, each link still uploads its file byte for byte, and chunk 0 leaves the upload.
    for (const CLIENT_LINK eLink : {LINK_UART, LINK_BT}) {
        // The names differ because an upload does not replace an existing file: a shared name
        // would fail on the second link.
        const std::string sName = eLink == LINK_UART ? "cable.bin" : "bt.bin";
        const std::string s1 = RandomBytes(900, 7);
        const std::string s2 = RandomBytes(800, 8);
        const std::string s3 = RandomBytes(3, 9);
        EXPECT_EQ(Exchange(eLink, UlfChunk("4,3,1,0," + sName, s1)), "");
        // Sent between chunks 1 and 2: its "zero" must not appear in the file, nor break the
        // sequence.
        EXPECT_EQ(Exchange(eLink, UlfChunk("4,3,0,0," + sName, "zero")), "");
        EXPECT_EQ(Exchange(eLink, UlfChunk("4,3,2,0," + sName, s2)), "");
        EXPECT_EQ(Exchange(eLink, UlfChunk("4,3,3,0," + sName, s3)), Ack("ULF", 0));
        EXPECT_EQ(Content("Storage Card/" + sName), s1 + s2 + s3);
    }
}

TEST_F(FileTransfer, AFailedUploadWriteLeavesNoFile) {
    // Set up before chunk 1, although the write it affects happens only at the last chunk.
    platform::FailWritesTo(L"Storage Card/w.bin", 1);
    EXPECT_EQ(Deliver(UlfChunk("4,2,1,0,w.bin", "first")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,2,2,0,w.bin", "second")), Ack("ULF", 9));
    // A partly written file must be removed: since existing files are not replaced, one left here
    // would make the retry fail as well.
    EXPECT_FALSE(Exists("Storage Card/w.bin"));
    // The retry writes the file.
    EXPECT_EQ(Deliver(UlfChunk("4,2,1,0,w.bin", "first")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,2,2,0,w.bin", "second")), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/w.bin"), "firstsecond");
    // The failure is platform state and would otherwise outlive this test.
    platform::ClearFileFailures();
}

TEST_F(FileTransfer, DlfFromTwoLinksCarriesTheBytesOfTheFileEachChunkNames) {
    // Different seeds make the files differ, so an answer with the other file's bytes would be
    // noticed; 900 bytes give three chunks of 300.
    const std::string sA = RandomBytes(900, 10);
    const std::string sB = RandomBytes(900, 11);
    Put("Storage Card/fa.bin", sA);
    Put("Storage Card/fb.bin", sB);
    const std::string sHeadA = "PQDUQ,DLF,0,0,0,x,Storage Card/fa.bin,300,";
    const std::string sHeadB = "PQDUQ,DLF,0,0,0,x,Storage Card/fb.bin,300,";
    auto Chunk = [](const std::string& sFile, int n) { return sFile.substr(static_cast<size_t>(n - 1) * 300, 300); };
    ASSERT_EQ(Exchange(LINK_UART, Sentence(sHeadA + "1")), DlfAnswer(3, 1, "x", "Storage Card/fa.bin", Chunk(sA, 1)));
    // The handler holds one download for all links, so this chunk 1 takes it over from the cable.
    ASSERT_EQ(Exchange(LINK_BT, Sentence(sHeadB + "1")), DlfAnswer(3, 1, "x", "Storage Card/fb.bin", Chunk(sB, 1)));
    // The cable's download was replaced: its chunks are refused, whatever path they name.
    EXPECT_EQ(Exchange(LINK_UART, Sentence(sHeadA + "2")), Ack("DLF", 2));
    // Naming the file now held does not help: the download belongs to Bluetooth, and another link
    // cannot continue it.
    EXPECT_EQ(Exchange(LINK_UART, Sentence(sHeadB + "2")), Ack("DLF", 2));
    // Another path from the holding link, or the same path spelt otherwise: refused and kept.
    EXPECT_EQ(Exchange(LINK_BT, Sentence(sHeadA + "2")), Ack("DLF", 2));
    // "storage card" would open the same file at chunk 1, but a later chunk must repeat the path
    // exactly as chunk 1 spelt it.
    EXPECT_EQ(Exchange(LINK_BT, Sentence("PQDUQ,DLF,0,0,0,x,storage card/fb.bin,300,2")), Ack("DLF", 2));
    // Chunk 0 from the other link leaves the download.
    EXPECT_EQ(Exchange(LINK_UART, Sentence(sHeadA + "0")), Ack("DLF", 0));
    // None of the refusals, nor the cable's chunk 0, disturbed the download, so its second chunk
    // comes as if nothing had happened in between.
    EXPECT_EQ(Exchange(LINK_BT, Sentence(sHeadB + "2")), DlfAnswer(3, 2, "x", "Storage Card/fb.bin", Chunk(sB, 2)));
    EXPECT_EQ(Exchange(LINK_BT, Sentence(sHeadB + "3")), DlfAnswer(3, 3, "x", "Storage Card/fb.bin", Chunk(sB, 3)));
    // Its own chunk 0 abandons it.
    ASSERT_EQ(Exchange(LINK_UART, Sentence(sHeadA + "1")), DlfAnswer(3, 1, "x", "Storage Card/fa.bin", Chunk(sA, 1)));
    // The cable gets the same 0 as for its earlier chunk 0, which left the other link's download
    // alone; the refused chunk 2 that follows shows that this one really closed it.
    EXPECT_EQ(Exchange(LINK_UART, Sentence(sHeadA + "0")), Ack("DLF", 0));
    EXPECT_EQ(Exchange(LINK_UART, Sentence(sHeadA + "2")), Ack("DLF", 2));
}

}  // namespace
