/*
 * Checks the CRC-16 of the test-side file writer and that of the loader against a known value and
 * against Python's crcmod, so that an error shared by both would still show.
 */
#include "UploadFileWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Loader/LDR/Crc16.h"
#include "TestSupport.h"

namespace {

TEST(UploadFileWriter, Crc16CheckValue) {
    const std::string s = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    EXPECT_EQ(druvtest::Crc16Arc(p, s.size()), 0xBB3D);
    EXPECT_EQ(LDR::Crc16Update(0, p, s.size()), 0xBB3D);
    EXPECT_EQ(druvtest::Crc16Arc(p, 0), 0);
}

// The system interpreter with python3-crcmod computes the same CRC of a writer-made file.
TEST(UploadFileWriter, Crc16MatchesCrcmod) {
    druvtest::TempDir oDir;
    druvtest::UploadObjectT o;
    o.usType = 716;
    o.sName = "Layout";
    for (int i = 0; i < 5000; ++i) {
        // The shifted term keeps the data from repeating every 256 bytes: byte 0 is 0, but byte
        // 256 is 32.
        o.vData.push_back(static_cast<uint8_t>((i * 131) ^ (i >> 3)));
    }
    const druvtest::UploadFileT oFile = druvtest::MakeUploadFile({o});
    const std::string sPath = oDir.Path() + "/upload.bin";
    {
        // The inner scope closes the stream, so the whole file is on disk before Python reads it.
        std::ofstream f(sPath, std::ios::binary);
        f.write(reinterpret_cast<const char*>(oFile.vBytes.data()), static_cast<std::streamsize>(oFile.vBytes.size()));
    }
    const std::string sCommand =
        "/usr/bin/python3 -c \"import sys, crcmod.predefined; f = crcmod.predefined.mkCrcFun('crc-16'); "
        "print(f(open(sys.argv[1], 'rb').read()))\" " + sPath;
    FILE* p = ::popen(sCommand.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char acLine[64] = {};
    ASSERT_NE(std::fgets(acLine, sizeof(acLine), p), nullptr);
    // A missing interpreter or module prints nothing to standard output, so the fgets check above
    // already fails; the exit status catches later errors.
    ASSERT_EQ(::pclose(p), 0);
    EXPECT_EQ(std::stoul(acLine), druvtest::Crc16Arc(oFile.vBytes.data(), oFile.vBytes.size()));
    EXPECT_EQ(std::stoul(acLine), LDR::Crc16Update(0, oFile.vBytes.data(), oFile.vBytes.size()));
}

}  // namespace
