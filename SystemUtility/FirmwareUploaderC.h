#pragma once
// The loader entry that installs an upload file. The loader provides it; until one is installed
// every upload fails.

class FirmwareUploaderC {
public:
    virtual ~FirmwareUploaderC() = default;
    // Installs the logical-object file at pszPath; returns the loader's code (0 success).
    [[nodiscard]] virtual int uploadFromFile(const char* pszPath) = 0;
};
