/*
 * Drives the image picker on a visible window with the clock moved by hand. A picker gets its
 * answer either from an injected source, which replies once the picker has appeared, or from the
 * built-in chooser, whose buttons a test presses. Both ways the outcome reaches the fixture's
 * delegate, which records it and dismisses the picker. The source and the picture folder are
 * static settings of the controller, so the fixture clears both after each test. Saving to the
 * album is checked apart, on a temporary data root.
 */
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Answers each picker that appears with its picture, or cancels when it has none.
class InjectedSource : public ui::ImagePickerSource {
public:
    bool isSourceTypeAvailable(ui::ImagePickerControllerSourceType type) const override
    {
        return type != ui::ImagePickerControllerSourceType::Camera || camera;
    }
    void pickerDidAppear(ui::ImagePickerController& picker) override
    {
        ++appearances;
        if (picture) {
            picker.finishPickingImage(*picture);
        } else {
            picker.cancelPicking();
        }
    }
    bool camera = true;
    std::optional<gfx::Image> picture;
    int appearances = 0;
};

// Dismisses the picker as the screens do and keeps what it was told.
class PickerDelegate : public ui::ImagePickerControllerDelegate {
public:
    void imagePickerControllerdidFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                            const ui::ImagePickerInfo& i) override
    {
        info = i;
        picker.dismissViewControllerAnimatedcompletion(true);
    }
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override
    {
        ++cancels;
        picker.dismissViewControllerAnimatedcompletion(true);
    }
    // Empty until a pick arrives, so a test that picks twice has to reset it to tell the second
    // answer from the first.
    std::optional<ui::ImagePickerInfo> info;
    int cancels = 0;
};

class ImagePickerTest : public uitest::UiTest {
protected:
    ImagePickerTest()
    {
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    ~ImagePickerTest() override
    {
        // Both are static, so a value left here would carry over into later tests, such as the
        // chooser test, which counts on having no source.
        ui::ImagePickerController::setSource(nullptr);
        ui::ImagePickerController::setPhotoLibraryFolder({});
    }

    // Presents a picker from the root and moves the clock on two seconds. With an injected source
    // the picker is already dismissed on return; without one it is still up, and the caller uses
    // the returned pointer to press its buttons.
    std::shared_ptr<ui::ImagePickerController> present(ui::ImagePickerControllerSourceType type, bool editing)
    {
        auto picker = std::make_shared<ui::ImagePickerController>();
        picker->setSourceType(type);
        picker->setAllowsEditing(editing);
        picker->setPickerDelegate(delegate_);
        root_->presentViewControlleranimatedcompletion(picker, true);
        advance(1);  // shown: an injected source answers now, and the delegate dismisses
        // The dismissal is animated and starts during the first step, so it gets a second one to
        // finish.
        advance(1);
        return picker;
    }

    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> root_ = std::make_shared<ui::ViewController>();
    std::shared_ptr<PickerDelegate> delegate_ = std::make_shared<PickerDelegate>();
};

TEST_F(ImagePickerTest, InjectedSourcePicksOriginalAndCentredSquareOrCancels)
{
    auto source = std::make_shared<InjectedSource>();
    ui::ImagePickerController::setSource(source);
    EXPECT_TRUE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera));
    // A wide picture.
    gfx::Image wide = gfx::Image::filled(400, 200, gfx::Color::greenColor());
    source->picture = wide;
    // One wide picture serves both passes. With editing on, the edited image is a square on the
    // shorter side, 400 x 200 giving 200 x 200; with it off, the edited entry is still there and
    // keeps the full size.
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing);
        // The delegate serves both passes; without this the second could pass on the first one's
        // answer.
        delegate_->info.reset();
        present(ui::ImagePickerControllerSourceType::Camera, editing);
        ASSERT_TRUE(delegate_->info.has_value());
        const auto& info = *delegate_->info;
        const gfx::Image original = info.at(ui::kImagePickerControllerOriginalImage);
        const gfx::Image edited = info.at(ui::kImagePickerControllerEditedImage);
        EXPECT_EQ(original.size(), (gfx::Size{400, 200}));
        EXPECT_EQ(edited.size(), (editing ? gfx::Size{200, 200} : gfx::Size{400, 200}));
        EXPECT_EQ(root_->presentedViewController(), nullptr);  // the delegate dismissed it
    }
    source->picture.reset();
    present(ui::ImagePickerControllerSourceType::PhotoLibrary, false);
    EXPECT_EQ(delegate_->cancels, 1);
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    source->camera = false;
    EXPECT_FALSE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera));
}

TEST_F(ImagePickerTest, ChooserListsThePictureFolderWithoutACamera)
{
    EXPECT_FALSE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera));
    EXPECT_TRUE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::PhotoLibrary));
    kvtest::TempDir pictures;
    const gfx::Image red = gfx::Image::filled(30, 20, gfx::Color::redColor());
    ASSERT_TRUE(ns::FileManager::defaultManager().createFileAtPath(pictures / "a.png", red.pngData()));
    ASSERT_TRUE(ns::FileManager::defaultManager().createFileAtPath(pictures / "notes.txt", std::vector<std::uint8_t>{'x'}));
    ui::ImagePickerController::setPhotoLibraryFolder(pictures.path());
    auto picker = present(ui::ImagePickerControllerSourceType::PhotoLibrary, false);
    // One row per picture file, none for other files.
    std::vector<std::shared_ptr<ui::Button>> rows;
    // A std::function, because the lambda calls itself and needs a name to do so. It goes through
    // the whole view tree, as a row may lie at any depth; the cast gives null for views that are
    // not buttons.
    std::function<void(ui::View&)> collect = [&](ui::View& v) {
        for (const auto& sub : v.subviews()) {
            if (auto b = std::dynamic_pointer_cast<ui::Button>(sub); b && b->currentTitle() == "a.png") rows.push_back(b);
            collect(*sub);
        }
    };
    collect(*picker->topViewController()->view());
    ASSERT_EQ(rows.size(), 1u);
    ui::Application::shared().tapView(*rows[0]);
    advance(1);
    ASSERT_TRUE(delegate_->info.has_value());
    EXPECT_EQ(delegate_->info->at(ui::kImagePickerControllerOriginalImage).size(), (gfx::Size{30, 20}));
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    // Cancel is the chooser's right bar button.
    picker = present(ui::ImagePickerControllerSourceType::PhotoLibrary, false);
    picker->topViewController()->navigationItem()->rightBarButtonItem()->sendAction();
    advance(1);
    EXPECT_EQ(delegate_->cancels, 1);
}

TEST_F(ImagePickerTest, SavingToTheAlbumWritesAPictureIntoTheDataRoot)
{
    kvtest::TempDir root;
    auto& files = ns::FileManager::defaultManager();
    const auto before = files.dataRoot();
    files.setDataRoot(root.path());
    // Optional, so that a callback that never ran differs from one that reported failure.
    std::optional<bool> saved;
    ui::ImagePickerController::saveImageToPhotosAlbum(gfx::Image::filled(8, 8, gfx::Color::blueColor()),
                                                      [&](bool ok) { saved = ok; });
    // An empty image reports failure and leaves no file, which is why the folder holds one picture
    // at the end.
    ui::ImagePickerController::saveImageToPhotosAlbum({}, [&](bool ok) { EXPECT_FALSE(ok); });
    dispatch::drainMain();
    EXPECT_EQ(saved, true);
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Photos")) {
        EXPECT_FALSE(gfx::Image::fromFile(entry.path()).isNull());
        ++count;
    }
    EXPECT_EQ(count, 1u);
    // The file manager is shared by the whole process, so the old root is put back for later
    // tests.
    files.setDataRoot(before);
}

}  // namespace
