// The file transfer handlers on the cable link: folder listings (DIR), chunked downloads (DLF)
// and uploads (ULF), deletions (DEL), and the paths that each of them keeps inside its folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileTransferText.h"
#include "TasksFixture.h"
#include "common/DirListing.h"
#include "common/ProtocolText.h"
#include "remote/CmdMsgHandler.h"

using taskstest::Ack;
using taskstest::LINK_UART;
using taskstest::Sentence;

namespace {

namespace fs = std::filesystem;

using filetest::DlfAnswer;
using filetest::RandomBytes;
using filetest::UlfChunk;

// The tests put files under a temporary device root, send transfer sentences and check both the
// reply and the files left on disk. Ask wraps a body into a sentence, Deliver sends a finished one
// over the cable, and Handle passes one straight to the handler. Downloads and uploads keep state
// between sentences, so the order of calls within a test is part of what it checks.
class FileTransfer : public taskstest::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so without this test the links
        // would still be started.
        if (IsSkipped()) {
            return;
        }
        // Put does not create folders, so they must exist first. "Windows" lies outside the
        // volumes a client may reach and serves as the target of refused paths.
        for (const char* pszDir : {"Storage Card/System", "Storage Card/Static Files", "Storage Card/a/b", "Windows"}) {
            fs::create_directories(Host(pszDir));
        }
        StartLinks();
    }

    std::string Host(const std::string& sPath) const { return m_oRoot.Path() + "/" + sPath; }
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next sentence is sent. A missing folder makes the write fail silently.
    void Put(const std::string& sPath, const std::string& sBytes) const {
        std::ofstream(Host(sPath), std::ios::binary) << sBytes;
    }
    std::string Content(const std::string& sPath) const { return druvtest::ReadHostFile(Host(sPath)); }
    bool Exists(const std::string& sPath) const { return fs::exists(Host(sPath)); }
    std::string Ask(const std::string& sBody) { return Exchange(LINK_UART, Sentence(sBody)); }
    std::string Deliver(const std::string& sSentence) { return Exchange(LINK_UART, sSentence); }
    // The sentence handed to the handler directly, as the consumer would, with the cable as its
    // source; returns what the cable's client received.
    std::string Handle(const std::string& sSentence) {
        (void)Received(LINK_UART);
        (void)m_pHandler->HandleMsg(sSentence.data(), Source(LINK_UART), static_cast<int>(sSentence.size()));
        // Earlier replies were taken out before the call, so what is returned below belongs to
        // this sentence alone.
        Advance(10);
        return Received(LINK_UART);
    }
    // The DIR answer for a device folder as the listing function makes it.
    static std::string DirAnswer(const std::wstring& sFolder, uint32_t nKind) {
        // Wide characters are narrowed one by one, which suits the plain ASCII names used here.
        // The expected listing comes from BuildDirListing itself, so the tests also check literal
        // fragments that do not depend on it.
        std::string s = "$PQDUR,DIR,1,";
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
    EXPECT_EQ(sStatic.rfind("$PQDUR,DIR,1,1,200,a.dat,10,", 0), 0u) << sStatic;
    // Only the first folder of the path counts: "a/b/" lists "a/", which is why "b" appears as an
    // entry beside top.txt.
    const std::string sNested = Ask("PQDUQ,DIR,0,200,4,0,0,a/b/");
    EXPECT_EQ(sNested, DirAnswer(L"Storage Card/a/", 0));
    EXPECT_NE(sNested.find(",top.txt,1,"), std::string::npos) << sNested;
    EXPECT_NE(sNested.find("250,b,"), std::string::npos) << sNested;
    // Without "/" the drive's root is listed; kind 118 keeps the firmware files only.
    const std::string sInternal = Ask("PQDUQ,DIR,0,200,2,0,0,root");
    EXPECT_EQ(sInternal, DirAnswer(L"Internal Memory/", 0));
    EXPECT_NE(sInternal.find(",m.txt,2,"), std::string::npos) << sInternal;
    const std::string sFirmware = Ask("PQDUQ,DIR,0,200,4,118,0,System/");
    EXPECT_EQ(sFirmware.rfind("$PQDUR,DIR,1,1,200,board.fw,1,", 0), 0u) << sFirmware;

    // DIR takes drive 4 for the card and 2 for internal memory, and refuses 0, 3 and an empty
    // field. DEL and ULF use 0 for internal memory, so drive numbers cannot be carried over from
    // one command to another.
    for (const char* pszBody : {"PQDUQ,DIR,0,201,4,0,0,Static Files/", "PQDUQ,DIR,0,200,3,0,0,Static Files/",
                                "PQDUQ,DIR,0,200,0,0,0,Static Files/", "PQDUQ,DIR,0,200,,0,0,Static Files/",
                                "PQDUQ,DIR,0,200,4,0,0", "PQDUQ,DIR,0,200,4,0,0,"}) {
        EXPECT_EQ(Ask(pszBody), Ack("DIR", 2)) << pszBody;
    }
}

TEST_F(FileTransfer, DirRefusesFoldersOutsideItsDrive) {
    // "a/../../" begins inside the drive and leaves it only at its last step, so checking the
    // start of a path is not enough. DIR answers these with 2, where DLF, ULF and DEL answer 9.
    for (const char* pszFolder : {"../", "..\\Windows/", "a/../../", "/", "/etc/", "\\Windows/", "C:/", "x:y/"}) {
        EXPECT_EQ(Ask(std::string("PQDUQ,DIR,0,200,4,0,0,") + pszFolder), Ack("DIR", 2)) << pszFolder;
    }
}

TEST_F(FileTransfer, DlfAnswersEveryChunkWithItsBytes) {
    const std::string sFile = RandomBytes(1000, 1);
    Put("Internal Memory/f.bin", sFile);
    const std::string sHead = "PQDUQ,DLF,0,0,0,Internal Memory/,Internal Memory/f.bin,300,";
    for (int n = 1; n <= 4; ++n) {
        // Chunk n starts at (n - 1) * 300. For 1000 bytes that makes four chunks, the last
        // starting at 900 and holding 100 bytes.
        const std::string sBytes = sFile.substr(static_cast<size_t>(n - 1) * 300, n < 4 ? 300 : 100);
        EXPECT_EQ(Ask(sHead + std::to_string(n)), DlfAnswer(4, n, "Internal Memory/", "Internal Memory/f.bin", sBytes))
            << n;
    }
    // The last chunk ended the download.
    EXPECT_EQ(Ask(sHead + "5"), Ack("DLF", 2));
    // Chunk 2 was valid a moment ago; it is refused now because no download is open, and only
    // chunk 1 opens one.
    EXPECT_EQ(Ask(sHead + "2"), Ack("DLF", 2));

    // Chunks in any order and again; 600 bytes make two whole chunks.
    const std::string sEven = RandomBytes(600, 2);
    Put("Storage Card/e.bin", sEven);
    // The folder field and the path come back exactly as sent, backslashes included, so the
    // expected answers repeat them unchanged.
    const std::string sEvenHead = "PQDUQ,DLF,0,0,0,card,\\Storage Card\\e.bin,300,";
    EXPECT_EQ(Ask(sEvenHead + "1"), DlfAnswer(2, 1, "card", "\\Storage Card\\e.bin", sEven.substr(0, 300)));
    // Asking again for chunk 1 gives the same bytes, so a client can repeat a request whose answer
    // was lost.
    EXPECT_EQ(Ask(sEvenHead + "1"), DlfAnswer(2, 1, "card", "\\Storage Card\\e.bin", sEven.substr(0, 300)));
    EXPECT_EQ(Ask(sEvenHead + "2"), DlfAnswer(2, 2, "card", "\\Storage Card\\e.bin", sEven.substr(300)));
    // Chunk 0 abandons a download.
    EXPECT_EQ(Ask(sEvenHead + "1"), DlfAnswer(2, 1, "card", "\\Storage Card\\e.bin", sEven.substr(0, 300)));
    EXPECT_EQ(Ask(sEvenHead + "0"), Ack("DLF", 0));
    // Chunk 2 exists in the file, so the refusal shows that chunk 0 closed the download.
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
    // None of these opens a download: the first skips chunk 1, the next two have no usable size,
    // and 1990 is refused although the file holds 4000 bytes.
    for (const CaseT& c : {CaseT{"300,2", 2}, CaseT{"0,1", 2}, CaseT{"-300,1", 2}, CaseT{"1990,1", 2}}) {
        EXPECT_EQ(Ask(std::string("PQDUQ,DLF,0,0,0") + sPath + c.pszTail), Ack("DLF", c.nAck)) << c.pszTail;
    }
    // A chunk size of 0 or less also after chunk 1; a larger one that reaches past the file.
    ASSERT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "1000,1").rfind("$PQDUR,DLF,4,1,x,", 0), 0u);
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "0,2"), Ack("DLF", 2));
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "-1000,2"), Ack("DLF", 2));
    // With size 1500 the third chunk would start at 3000 and end at 4500, past the 4000 bytes of
    // the file.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "1500,3"), Ack("DLF", 2));
    // A header that leaves too little room for the chunk.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0," + std::string(150, 'h') + ",Internal Memory/f.bin,1900,2"), Ack("DLF", 2));
    // The refused requests left the download open, so its last chunk is still answered.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "1000,4").rfind("$PQDUR,DLF,4,4,x,", 0), 0u);

    // An empty file is one chunk of length 0.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,e,Internal Memory/empty.bin,300,1"),
              DlfAnswer(1, 1, "e", "Internal Memory/empty.bin", ""));
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,e,Internal Memory/empty.bin,300,2"), Ack("DLF", 2));

    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,e,Internal Memory/missing.bin,300,1"), Ack("DLF", 9));
    EXPECT_EQ(Ask("PQDUQ,DLF,7,0,0" + sPath + "300,1"), Ack("DLF", 2));
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0" + sPath + "300"), Ack("DLF", 2));
}

TEST_F(FileTransfer, DlfReadsOnlyFilesOfTheClientVolumes) {
    Put("Internal Memory/f.bin", "inside");
    Put("Storage Card/a/b/g.bin", "deeper");
    Put("Windows/secret.txt", "outside");
    // Climbing paths, host paths, drive letters, a bare volume, a name without a volume and
    // several spellings of Q7.db all answer 9. That is also the answer for a missing file, so the
    // reply does not tell a client which case it met.
    for (const std::string& sPath :
         {std::string("../f.bin"), std::string("/etc/passwd"), Host("Internal Memory/f.bin"), std::string("Windows/secret.txt"),
          std::string("\\Windows\\secret.txt"), std::string("Internal Memory/../Windows/secret.txt"),
          std::string("Storage Card\\..\\Windows\\secret.txt"), std::string("C:\\Internal Memory\\f.bin"),
          std::string("Internal Memory"), std::string("f.bin"), std::string("\\Internal Memory\\Q7.db"),
          std::string("internal memory//./q7.DB"), std::string("/INTERNAL MEMORY/Q7.db")}) {
        EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,x," + sPath + ",300,1"), Ack("DLF", 9)) << sPath;
    }
    // A leading slash or backslash is accepted when a volume name follows it, and the volume's
    // case does not matter.
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,x,\\Internal Memory\\f.bin,300,1"), DlfAnswer(1, 1, "x", "\\Internal Memory\\f.bin", "inside"));
    EXPECT_EQ(Ask("PQDUQ,DLF,0,0,0,x,/storage card/a/b/g.bin,300,1"), DlfAnswer(1, 1, "x", "/storage card/a/b/g.bin", "deeper"));
}

TEST_F(FileTransfer, UlfWritesTheChunksInArrivalOrderAtTheLastChunk) {
    const std::string s1 = RandomBytes(700, 4);
    const std::string s2 = RandomBytes(500, 5);
    const std::string s3 = RandomBytes(9, 6);
    // Chunks before the last are not answered, and no file exists until the last one arrives. The
    // unequal sizes, 700, 500 and 9 bytes, show that the pieces are joined by their real lengths.
    EXPECT_EQ(Deliver(UlfChunk("4,3,1,0,up.bin", s1)), "");
    EXPECT_EQ(Deliver(UlfChunk("4,3,2,0,up.bin", s2)), "");
    EXPECT_FALSE(Exists("Storage Card/up.bin"));
    EXPECT_EQ(Deliver(UlfChunk("4,3,3,0,up.bin", s3)), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/up.bin"), s1 + s2 + s3);

    // An existing file is not replaced, and the gathered chunks are dropped.
    EXPECT_EQ(Deliver(UlfChunk("4,2,1,0,up.bin", "new")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,2,2,0,up.bin", "er")), Ack("ULF", 9));
    EXPECT_EQ(Content("Storage Card/up.bin"), s1 + s2 + s3);
    // A single chunk is both first and last, so it is written at once; its success also shows that
    // the refused upload before it left nothing behind.
    EXPECT_EQ(Deliver(UlfChunk("0,1,1,0,next.bin", "only")), Ack("ULF", 0));
    EXPECT_EQ(Content("Internal Memory/next.bin"), "only");
    // Chunk 0 is not answered and adds nothing.
    EXPECT_EQ(Deliver(UlfChunk("4,2,1,0,z.bin", "a")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,2,0,0,z.bin", "b")), "");
    // Chunk 0 neither ends nor spoils the upload: the file holds "a" and "c" without the "b".
    EXPECT_EQ(Deliver(UlfChunk("4,2,2,0,z.bin", "c")), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/z.bin"), "ac");
}

TEST_F(FileTransfer, UlfPlacesFirmwareUnderSystemAndWholePathsOnTheirVolume) {
    struct CaseT {
        const char* pszHead;
        const char* pszStored;
    };
    // Kind 118 places a bare name under System, but a name with its own folder stays in that
    // folder. Drives 9 and x stand for no volume here, so the path must name one itself.
    const CaseT aCases[] = {
        {"4,1,1,118,BOARD.SHEX", "Storage Card/System/BOARD.SHEX"},
        {"4,1,1,118,a/BOARD.SHEX", "Storage Card/a/BOARD.SHEX"},
        {"0,1,1,118,fw.shex", "Internal Memory/System/fw.shex"},
        {"4,1,1,0,Static Files/s.bin", "Storage Card/Static Files/s.bin"},
        {"9,1,1,0,Storage Card/whole.bin", "Storage Card/whole.bin"},
        {"x,1,1,0,\\Internal Memory\\w.bin", "Internal Memory/w.bin"},
    };
    // The fixture makes a System folder only on the card, and one case stores firmware in internal
    // memory.
    fs::create_directories(Host("Internal Memory/System"));
    for (const CaseT& c : aCases) {
        // The sentence's own fields serve as the payload, so the content check also proves which
        // case wrote the file.
        EXPECT_EQ(Deliver(UlfChunk(c.pszHead, c.pszHead)), Ack("ULF", 0)) << c.pszHead;
        EXPECT_EQ(Content(c.pszStored), c.pszHead);
    }
}

TEST_F(FileTransfer, UlfRefusesPathsOutsideItsFolders) {
    const std::string sFar = Host("escape.bin");
    // The cases with drive 4 or 0 try to leave the chosen drive; those with drive 9 lack a volume,
    // name a wrong one or climb out of a right one.
    for (const std::string& sHead :
         {std::string("4,1,1,0,../escape.bin"), std::string("4,1,1,0,a/../../escape.bin"), std::string("4,1,1,0,/escape.bin"),
          std::string("0,1,1,0,\\Windows\\escape.bin"), std::string("4,1,1,0,C:escape.bin"), std::string("9,1,1,0,escape.bin"),
          std::string("9,1,1,0,/escape.bin"), std::string("9,1,1,0,Windows/escape.bin"),
          std::string("9,1,1,0,Storage Card/../escape.bin"), std::string("9,1,1,0,") + sFar,
          std::string("9,1,1,118,escape.bin")}) {
        EXPECT_EQ(Deliver(UlfChunk(sHead, "x")), Ack("ULF", 9)) << sHead;
    }
    // The answer alone would not reveal a file written elsewhere, so the likely landing places are
    // checked too. The last check looks at the host's real root, not the temporary one.
    EXPECT_FALSE(Exists("escape.bin"));
    EXPECT_FALSE(Exists("Windows/escape.bin"));
    EXPECT_FALSE(Exists("System/escape.bin"));
    EXPECT_FALSE(fs::exists("/escape.bin"));
}

TEST_F(FileTransfer, AChunkWhoseLengthFieldIsWrongFailsTheUpload) {
    // Length fields that differ from the bytes before "*hh\r\n": the upload writes no file.
    for (const char* pszLie : {"PQDUS,ULF,4,3,2,0,lie.bin,4,abcde", "PQDUS,ULF,4,3,2,0,lie.bin,9,abcde",
                               "PQDUS,ULF,4,3,2,0,lie.bin,-1,abcde", "PQDUS,ULF,4,3,2,0,lie.bin,5"}) {
        EXPECT_EQ(Handle(UlfChunk("4,3,1,0,lie.bin", "first")), "") << pszLie;
        // "abcde" has 5 bytes, so 4, 9 and -1 are all wrong, and the fourth case gives a length
        // with no payload. The bad chunk gets no answer; the failure is reported only at the last
        // chunk, with 9.
        EXPECT_EQ(Handle(Sentence(pszLie)), "") << pszLie;
        EXPECT_EQ(Handle(UlfChunk("4,3,3,0,lie.bin", "third")), Ack("ULF", 9)) << pszLie;
        EXPECT_FALSE(Exists("Storage Card/lie.bin")) << pszLie;
    }
    // The next upload starts afresh.
    EXPECT_EQ(Handle(UlfChunk("4,2,1,0,lie.bin", "first")), "");
    // Writing under the same name succeeds only because the failed rounds created no file; an
    // existing one would have answered 9.
    EXPECT_EQ(Handle(UlfChunk("4,2,2,0,lie.bin", "last")), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/lie.bin"), "firstlast");
}

TEST_F(FileTransfer, UlfWithMissingFieldsAnswers2AndFailsTheUpload) {
    EXPECT_EQ(Handle(UlfChunk("4,3,1,0,gap.bin", "one")), "");
    for (const char* pszBody : {"PQDUS,ULF,4,3,2,0,gap.bin", "PQDUS,ULF,,3,2,0,gap.bin,1,x", "PQDUS,ULF,4,3,2,0,,1,x",
                                "PQDUS,ULF,4,,2,0,gap.bin,1,x"}) {
        // Unlike a wrong length, a missing or empty field is answered at once with 2. The upload
        // is still lost, as the 9 for its last chunk shows.
        EXPECT_EQ(Handle(Sentence(pszBody)), Ack("ULF", 2)) << pszBody;
    }
    EXPECT_EQ(Handle(UlfChunk("4,3,3,0,gap.bin", "three")), Ack("ULF", 9));
    EXPECT_FALSE(Exists("Storage Card/gap.bin"));
}

TEST_F(FileTransfer, AStalledUploadIsDroppedByTheNextFirstChunk) {
    EXPECT_EQ(Deliver(UlfChunk("4,5,1,0,stalled.bin", "old1")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,5,2,0,stalled.bin", "old2")), "");
    // Just one upload is gathered at a time. This first chunk discards the two pieces of
    // stalled.bin, so they neither reach fresh.bin nor get a file of their own.
    EXPECT_EQ(Deliver(UlfChunk("4,2,1,0,fresh.bin", "new1")), "");
    EXPECT_EQ(Deliver(UlfChunk("4,2,2,0,fresh.bin", "new2")), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/fresh.bin"), "new1new2");
    EXPECT_FALSE(Exists("Storage Card/stalled.bin"));
}

TEST_F(FileTransfer, AnUploadPastTheAccumulatorBoundFails) {
    // 3356 chunks of 20000 bytes pass 64 MiB with the last one.
    const std::string sPayload(20000, 'A');
    // 64 MiB is 67108864 bytes. After 3355 chunks the total is 67100000, still below it; the last
    // chunk brings it to 67120000, so the failure must come from that one.
    constexpr int kChunks = 3356;
    for (int n = 1; n < kChunks; ++n) {
        // These go directly to the handler without moving the clock, which spares the test sending
        // some 67 MB over the simulated line.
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
        // Seeds 101 to 140 give each chunk different contents, so two swapped chunks would change
        // the file.
        const std::string sPayload = RandomBytes(400, static_cast<uint32_t>(100 + n));
        sWant += sPayload;
        sAll += UlfChunk("4," + std::to_string(kChunks) + "," + std::to_string(n) + ",0,order.bin", sPayload);
    }
    Send(LINK_UART, sAll);
    Advance(2000);
    // Forty chunks bring exactly one acknowledgement, for the last; an extra reply would make this
    // comparison fail.
    EXPECT_EQ(Received(LINK_UART), Ack("ULF", 0));
    EXPECT_EQ(Content("Storage Card/order.bin"), sWant);
}

TEST_F(FileTransfer, DelDeletesFromItsDriveOrTheFirmwareFolder) {
    struct CaseT {
        const char* pszFields;
        const char* pszFile;
    };
    // For kind 118 the drive number is ignored and the file is always sought in the card's System
    // folder, whereas an upload with drive 0 goes to internal memory. ".fw" is added unless the
    // name already ends with it in either case. "ab" and "x" are shorter than that suffix, a
    // boundary for any test of the ending.
    const CaseT aCases[] = {
        {"4,118,0,board", "Storage Card/System/board.fw"}, {"0,118,0,BOARD.FW", "Storage Card/System/BOARD.FW"},
        {"4,118,0,ab", "Storage Card/System/ab.fw"},       {"4,118,0,x", "Storage Card/System/x.fw"},
        {"0,0,0,m.txt", "Internal Memory/m.txt"},         {"4,0,0,Static Files/s.dat", "Storage Card/Static Files/s.dat"},
    };
    for (const CaseT& c : aCases) {
        // The file is made just before the request, so its absence afterwards can only come from
        // the deletion.
        Put(c.pszFile, "x");
        EXPECT_EQ(Ask(std::string("PQDUS,DEL,") + c.pszFields), Ack("DEL", 0)) << c.pszFields;
        EXPECT_FALSE(Exists(c.pszFile)) << c.pszFile;
    }
    EXPECT_EQ(Ask("PQDUS,DEL,4,0,0,missing.txt"), Ack("DEL", 9));
    // Malformed requests answer 2, a missing file 9. Drive 2 is refused here although DIR accepts
    // it.
    for (const char* pszBody : {"PQDUS,DEL,2,0,0,m.txt", "PQDUS,DEL,,0,0,m.txt", "PQDUS,DEL,4,0,0", "PQDUS,DEL,4,0,0,"}) {
        EXPECT_EQ(Ask(pszBody), Ack("DEL", 2)) << pszBody;
    }
}

TEST_F(FileTransfer, DelRefusesNamesOutsideItsFolder) {
    Put("victim.txt", "v");
    // Kind 118 appends ".fw", so "../../victim.txt" taken from the card's System folder would hit
    // this file and not plain victim.txt.
    Put("victim.txt.fw", "v");
    Put("Windows/victim.txt", "v");
    for (const std::string& sFields :
         {std::string("4,0,0,../victim.txt"), std::string("0,0,0,..\\victim.txt"), std::string("4,0,0,/victim.txt"),
          std::string("4,0,0,\\Windows\\victim.txt"), std::string("4,0,0,C:victim.txt"), std::string("4,118,0,../../victim.txt"),
          std::string("4,0,0,") + Host("victim.txt")}) {
        EXPECT_EQ(Ask("PQDUS,DEL," + sFields), Ack("DEL", 9)) << sFields;
    }
    // The targets exist, so a name that got through would delete one of them; the 9 alone could
    // also mean that no file was found.
    EXPECT_TRUE(Exists("victim.txt"));
    EXPECT_TRUE(Exists("victim.txt.fw"));
    EXPECT_TRUE(Exists("Windows/victim.txt"));
}

}  // namespace
