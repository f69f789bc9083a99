#pragma once
// Replaces a layout file (object type 716): the object's data becomes
// "\Internal Memory\System\QuillMark_<name>.lay", written first to "QuillMark_<name>.~ay" beside
// it and moved over the old file at the end. The name comes from the upload file: one with a
// path separator, ":" or ".." is refused (27) before any file is created or deleted.

#include "Loader/LDR/AbstractLoaderC.h"

namespace LDR::SUB {

class LayoutLoaderC final : public OneShotLoaderC {
public:
    // Returns 0; 27 when the file does not reopen, the name is refused, the free space cannot be
    // read or is below the data length + 512000 bytes, or the temporary file cannot be made,
    // written or moved; 4 when the object's data cannot be read.
    [[nodiscard]] int startLoader(std::span<const uint8_t> aRawHeader) override;

private:
    // Writes the temporary file from the object's data and moves it over the layout file.
    [[nodiscard]] int replaceLayout();
};

}  // namespace LDR::SUB
