#pragma once
// The back ends behind SerialPort::Open, each in its own source.

#include <memory>
#include <string>

#include "platform/PortMap.h"
#include "platform/SerialPort.h"

namespace platform::detail {

// A tty or pty binding; null when the device cannot be opened.
std::unique_ptr<SerialPort> OpenHostSerial(const std::string& sDeviceName, const PortBindingT& stBinding);
// The near end of the device's in-process line; null while the line refuses to open.
std::unique_ptr<SerialPort> OpenSimSerial(const std::string& sDeviceName);

}  // namespace platform::detail
