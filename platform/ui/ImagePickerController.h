#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/NavigationController.h"

namespace ui {

class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// The keys of a pick's information: the picture as taken or chosen, and as edited.
inline constexpr const char* kImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* kImagePickerControllerEditedImage = "UIImagePickerControllerEditedImage";
using ImagePickerInfo = std::map<std::string, gfx::Image>;

// What a picker tells its delegate: a picture was picked (with its information), or the user
// cancelled. The delegate dismisses the picker. Every method is optional.
class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerdidFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerInfo&) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

// Where pictures come from in place of the device's camera and photo library (tests install
// one). When a picker of an installed source appears, the source answers through the picker's
// finishPickingImage or cancelPicking, at once or later.
class ImagePickerSource {
public:
    virtual ~ImagePickerSource() = default;
    virtual bool isSourceTypeAvailable(ImagePickerControllerSourceType type) const = 0;
    virtual void pickerDidAppear(ImagePickerController& picker) = 0;
};

// The stand-in for the device's image picker: a navigation controller whose screen lets the
// user pick a picture. Without an installed source the photo library is a small chooser of our
// own listing the image files (PNG, JPEG) of the picture folder, and there is no camera; with
// one, the source decides. A pick hands the delegate the original picture and the edited one:
// the original itself, or, when editing is allowed, its centred square crop. The delegate is
// held weakly. Main thread only.
class ImagePickerController : public NavigationController {
public:
    ImagePickerController();

    const char* className() const override { return "ImagePickerController"; }

    // Installs the source of every picker (null: the chooser and no camera). Main thread.
    static void setSource(std::shared_ptr<ImagePickerSource> source);
    static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);
    // The folder the chooser lists: the setting, else $XDG_PICTURES_DIR, else ~/Pictures.
    static std::filesystem::path photoLibraryFolder();
    static void setPhotoLibraryFolder(std::filesystem::path folder);
    // The album saved photos go to: "Photos" in the data root.
    static std::filesystem::path photoAlbumFolder();
    // Writes `image` as a PNG file of a new name into the album; `completion` (may be empty)
    // gets whether that worked, on the main queue.
    static void saveImageToPhotosAlbum(const gfx::Image& image, std::function<void(bool saved)> completion);

    std::shared_ptr<ImagePickerControllerDelegate> pickerDelegate() const { return pickerDelegate_.lock(); }
    void setPickerDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate)
    {
        pickerDelegate_ = std::move(delegate);
    }
    ImagePickerControllerSourceType sourceType() const { return sourceType_; }
    void setSourceType(ImagePickerControllerSourceType type) { sourceType_ = type; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }

    // The user picked `image` (the source or the chooser calls this): tells the delegate.
    void finishPickingImage(const gfx::Image& image);
    // The user cancelled: tells the delegate.
    void cancelPicking();

    void viewDidAppear(bool animated) override;

private:
    std::weak_ptr<ImagePickerControllerDelegate> pickerDelegate_;
    ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    bool answered_ = false;  // one answer per appearance
};

}  // namespace ui
