#pragma once
// S-record files for the board firmware tests, made at test time from a random image by the
// outside tools (objcopy, srec_cat), with the tool's S0 line replaced by the board's own S0
// lines (platform, version, data type).

#include <cstdint>
#include <string>
#include <vector>

namespace srectest {

// kImageBytes random bytes from nSeed.
constexpr size_t kImageBytes = 20 * 1024 + 300;
std::vector<uint8_t> RandomImage(uint32_t nSeed);
// The S-record text of vImage by sTool: "objcopy" (CR LF), "srec_cat" (LF) or "srec_cat-crlf";
// sDir holds the tool's files.
std::string MakeSRecords(const std::string& sDir, const std::vector<uint8_t>& vImage, const std::string& sTool);
// The CR LF S-record text of vFirst at address 0 and vSecond at nSecondAddress (after a gap), by
// srec_cat; sDir holds the tool's files.
std::string MakeGappedSRecords(const std::string& sDir, const std::vector<uint8_t>& vFirst, uint32_t nSecondAddress,
                               const std::vector<uint8_t>& vSecond);
// Every line of s but those starting with one of the prefixes.
std::string WithoutRecords(const std::string& s, const std::vector<std::string>& vPrefixes);

}  // namespace srectest
