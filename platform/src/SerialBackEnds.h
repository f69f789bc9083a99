#pragma once
// The back ends behind SerialPort::Open, each in its own source.

#include <memory>
#include <string>

#include "platform/PortMap.h"
#include "platform/SerialPort.h"

namespace platform::detail {

// The debug line of an open that failed, naming the device, its binding (when it has one) and
// why, and the call of the failure listener.
void ReportOpenFailure(const std::string& sDeviceName, const std::string& sBinding, const std::string& sWhy);

// A tty or pty binding; null when the device cannot be opened.
std::unique_ptr<SerialPort> OpenHostSerial(const std::string& sDeviceName, const PortBindingT& stBinding);
// The near end of the device's in-process line; null while the line refuses to open.
// The near end of the in-process line of a device bound to sim:sSimulator, starting that
// simulator first when it registered a starter and has not run yet.
std::unique_ptr<SerialPort> OpenSimSerial(const std::string& sDeviceName, const std::string& sSimulator);

}  // namespace platform::detail
