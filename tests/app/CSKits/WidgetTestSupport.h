#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImagePickerController.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace widgettest {

// The UI fixture on this test's thread as the main thread, as the widgets' main-thread work
// expects from the start (the application sets it at launch).
class WidgetTest : public uitest::UiTest {
protected:
    WidgetTest() { dispatch::setMainThread(); }
};

// A picture source with or without a camera; the photo library is always there. Pickers answer
// nothing by themselves.
class CameraPictureSource : public ui::ImagePickerSource {
public:
    explicit CameraPictureSource(bool camera) : camera_(camera) {}
    bool isSourceTypeAvailable(ui::ImagePickerControllerSourceType type) const override
    {
        return type != ui::ImagePickerControllerSourceType::Camera || camera_;
    }
    void pickerDidAppear(ui::ImagePickerController&) override {}

private:
    bool camera_;
};

// A picture source with a camera whose pickers pick `picture` as soon as they appear.
class PickingSource : public ui::ImagePickerSource {
public:
    bool isSourceTypeAvailable(ui::ImagePickerControllerSourceType) const override { return true; }
    void pickerDidAppear(ui::ImagePickerController& picker) override { picker.finishPickingImage(picture); }
    gfx::Image picture;
};

// Writes `image` as snapshots/<name>.png under the working directory, kept for looking.
inline void keepSnapshot(const gfx::Image& image, const std::string& name)
{
    const auto dir = std::filesystem::current_path() / "snapshots";
    std::filesystem::create_directories(dir);
    const auto png = image.pngData();
    std::ofstream(dir / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Puts a plain skin picture of `size` named `name` into the test bundle (when not there yet),
// so that widgets loading it by name see a picture of a known size.
inline void provideSkin(const std::string& name, gfx::Size size, gfx::Color color)
{
    const auto dir = ns::Bundle::mainBundle()->resourcePath() / "Resource" / "Skins";
    const auto path = dir / (name + ".png");
    if (std::filesystem::exists(path)) return;
    std::filesystem::create_directories(dir);
    const auto context = gfx::Context::makeBitmap(size);
    context->setFillColor(color);
    context->fillRect({0, 0, size.width, size.height});
    const auto png = context->makeImage().pngData();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Colours compared component by component within `tolerance`.
inline bool near(gfx::Color a, gfx::Color b, double tolerance = 0.02)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace widgettest
