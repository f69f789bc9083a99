#pragma once
// The loader interface that the loader manager drives for each object of an upload file, and the
// base classes of the concrete loaders. A loader is made by the factory for its object type,
// started with the object's raw header and, when it is not complete at once, fed the object's
// data in numbered blocks. Every loader runs on the uploading thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Loader/LDR/LogObjHdrT.h"
#include "platform/File.h"

namespace LDR {

class AbstractLoaderC {
public:
    // Starts the object from its raw header. Returns an LDR_RESULT code.
    [[nodiscard]] virtual int startLoader(std::span<const uint8_t> aRawHeader) = 0;
    // True when the object needs no data blocks.
    [[nodiscard]] virtual bool isComplete() = 0;
    // One block of the object's data. Returns an LDR_RESULT code.
    [[nodiscard]] virtual int loadData(const uint8_t* pData, uint32_t nLength) = 0;
    // After the last block. Returns an LDR_RESULT code.
    [[nodiscard]] virtual int finishLoad() = 0;
    virtual ~AbstractLoaderC() = default;
};

// Keeps the object's parsed header.
class BaseLoaderC : public AbstractLoaderC {
public:
    // Parses the raw header into the loader's own header. Returns 0, or 2 when it is malformed.
    [[nodiscard]] int startLoader(std::span<const uint8_t> aRawHeader) override;
    // False: data blocks follow.
    [[nodiscard]] bool isComplete() override { return false; }

protected:
    CommonPhyHdrT m_oHeader;
    uint16_t m_usParsedLength = 0;  // bytes of the raw header parsed
};

namespace SUB {

// The base of the sub-loaders of the device's own objects.
class SubLoaderC : public BaseLoaderC {
public:
    [[nodiscard]] int startLoader(std::span<const uint8_t> aRawHeader) override;
};

// A sub-loader that does its whole job in startLoader: complete at once, no data blocks. It
// reads its data from the logical-object file, reopened by the upload context's current name.
class OneShotLoaderC : public SubLoaderC {
public:
    [[nodiscard]] bool isComplete() override { return true; }
    [[nodiscard]] int loadData(const uint8_t* /*pData*/, uint32_t /*nLength*/) override { return 0; }
    [[nodiscard]] int finishLoad() override { return 0; }

protected:
    // Reopens the logical-object file and moves to the object's data: false when it does not
    // open (or no upload runs).
    [[nodiscard]] bool openObjectFile();
    // Moves back to the start of the object's data.
    [[nodiscard]] bool rewindObjectFile();

    platform::File m_oFile;
};

}  // namespace SUB
}  // namespace LDR
