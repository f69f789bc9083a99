#pragma once
// The board's end of an in-process serial line (platform SimSerialLine). The far end is the
// device the library opened; its line settings decide whether the board understands it.

#include <memory>

#include "platform/SimSerial.h"
#include "sim/BoardLinkC.h"

namespace sim {

class SimLineLinkC final : public BoardLinkC {
public:
    explicit SimLineLinkC(std::shared_ptr<platform::SimSerialLine> pLine);
    ~SimLineLinkC() override = default;

    [[nodiscard]] size_t Read(std::span<uint8_t> aBuffer) override;
    bool Write(std::string_view sBytes) override;
    [[nodiscard]] platform::Waitable* Readable() override;
    void ApplyBoardLine(const platform::SerialLineT& stLine) override;
    // True while the near end is closed (nothing to misread) or runs m_stBoardLine.
    [[nodiscard]] bool FarEndMatches() const override;

private:
    const std::shared_ptr<platform::SimSerialLine> m_pLine;
    platform::SerialLineT m_stBoardLine;
};

}  // namespace sim
