#pragma once

#include <string>

namespace ui {

// Device orientations, the toolkit's values. (Interface orientations number the two landscape
// sides the other way round: interface 3 is landscape right, home button on the right.)
enum class DeviceOrientation {
    Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, FaceUp = 5, FaceDown = 6,
};

// The kind of device the interface is laid out for, the toolkit's values.
enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };

// The device the application runs on: an iPad-class tablet held in landscape.
// Main thread only.
class Device {
public:
    static constexpr const char* kOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

    static Device& currentDevice();

    // "iPad".
    const std::string& model() const { return model_; }
    void setModel(std::string model) { model_ = std::move(model); }
    const std::string& systemName() const { return systemName_; }
    // The system version the screens compare with 7 and 8 ("8.0", the emulated system, unless
    // set).
    const std::string& systemVersion() const { return systemVersion_; }
    void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }

    // The tablet idiom unless set (tests set others).
    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }

    // Landscape left (3) unless set; setting it posts kOrientationDidChangeNotification.
    DeviceOrientation orientation() const { return orientation_; }
    void setOrientation(DeviceOrientation orientation);

private:
    Device() = default;
    std::string model_ = "iPad";
    std::string systemName_ = "iOS";
    std::string systemVersion_ = "8.0";
    DeviceOrientation orientation_ = DeviceOrientation::LandscapeLeft;
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Pad;
};

}  // namespace ui
