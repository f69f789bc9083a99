#pragma once
// Device paths such as "\Storage Card\Static Files\a.dat" map into the device root on the host.
// Both separators are accepted, each existing name matches case-insensitively as on the device,
// and no path may leave the root: ".." is refused, and so is a link that leads outside it.

#include <string>
#include <string_view>

namespace platform {

// The device root: set by SetDeviceRoot, else DRUV_ROOT from the environment, else ./run/device.
[[nodiscard]] std::string DeviceRoot();
// Sets the root (made absolute); it need not exist yet.
void SetDeviceRoot(std::string_view sHostDir);

// Maps a device path to a host path inside the root. Returns false for a path with a ".."
// component or one that resolves (through links) outside the root.
[[nodiscard]] bool MapDevicePath(std::string_view sDevicePath, std::string& sHostPath);
[[nodiscard]] bool MapDevicePath(std::wstring_view sDevicePath, std::string& sHostPath);

}  // namespace platform
