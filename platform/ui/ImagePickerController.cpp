/*
 * Lets a picture be picked, and saves pictures into an album folder. A picker shows a chooser
 * listing the picture folder or, if a source is installed when it is built, an empty screen; an
 * installed source is handed the picker each time it appears. Answers go through
 * finishPickingImage or cancelPicking, which share the answered_ flag: the first accepted one
 * reaches the delegate and later ones are ignored until the picker appears again. The source and
 * the folder are settings of the whole process, shared by all pickers.
 */
#include "platform/ui/ImagePickerController.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ScrollView.h"

namespace ui {

namespace {

// A null source means the built-in chooser; an empty folder leaves the choice to the environment.
struct Settings {
    std::shared_ptr<ImagePickerSource> source;
    std::filesystem::path folder;
};

Settings& settings()
{
    // Never deleted, so code that runs during exit can still reach it.
    static auto* s = new Settings();  // kept until exit
    return *s;
}

bool isImageFile(const std::filesystem::path& path)
{
    // Goes by the name alone: "A.JPG" is lowered to ".jpg" and passes, while a file called just
    // ".png" has no extension and does not. The lambda takes unsigned char because tolower is
    // undefined for negative values.
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// The chooser: the picture folder's image files as a column of buttons, and Cancel.
class ImageFileChooser : public ViewController {
public:
    static constexpr double kRowHeight = 44;

    explicit ImageFileChooser(ImagePickerController& picker) : picker_(picker)
    {
        setTitle("Photos");
        setEdgesForExtendedLayout(RectEdgeNone);  // the list starts below the bar
    }

    void viewDidLoad() override
    {
        view()->setBackgroundColor(gfx::Color::whiteColor());
        auto scroll = std::make_shared<ScrollView>(view()->bounds());
        scroll->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        view()->addSubview(scroll);
        std::vector<std::filesystem::path> files;
        // The error-code calls do not throw. A missing folder gives an empty list, and an error
        // while stepping ends the walk with the files found so far. An entry that cannot be
        // examined is skipped, as the next increment sets the code afresh.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(ImagePickerController::photoLibraryFolder(), ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec) && isImageFile(it->path())) files.push_back(it->path());
        }
        // A directory is read in no set order; sorting keeps the rows in the same places each
        // time.
        std::sort(files.begin(), files.end());
        // Rows stack 44 apart: the third starts at 88, and three make a content height of 132.
        double y = 0;
        for (const auto& file : files) {
            auto row = std::make_shared<Button>(gfx::Rect{0, y, view()->bounds().width(), kRowHeight});
            row->setAutoresizingMask(AutoresizingFlexibleWidth);
            row->setTitle(file.filename().string(), ControlStateNormal);
            row->setTitleColor(gfx::Color::blackColor(), ControlStateNormal);
            row->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
            row->setContentEdgeInsets({0, 15, 0, 15});
            // A plain pointer, because the picker owns this chooser and its rows: a shared one
            // held by a row would form a cycle. The path is captured by value, since the list ends
            // with this method.
            ImagePickerController* picker = &picker_;
            row->addTarget(ControlEventTouchUpInside, [picker, file](Control&, const Event*) {
                gfx::ImageError error = gfx::ImageError::None;
                const gfx::Image image = gfx::Image::fromFile(file, &error);
                // A file that does not decode leaves the picker open and unanswered, so another
                // row can still be tapped.
                if (image.isNull()) {
                    ns::logWarning("image chooser: a picture file could not be read");
                    return;
                }
                picker->finishPickingImage(image);
            });
            scroll->addSubview(row);
            y += kRowHeight;
        }
        if (files.empty()) {
            auto empty = std::make_shared<Label>(gfx::Rect{0, 20, view()->bounds().width(), kRowHeight});
            empty->setText("No pictures");
            empty->setTextAlignment(gfx::TextAlignment::Center);
            empty->setTextColor(gfx::Color::grayColor());
            scroll->addSubview(empty);
        }
        scroll->setContentSize({view()->bounds().width(), y});
        ImagePickerController* picker = &picker_;
        navigationItem()->setRightBarButtonItem(std::make_shared<BarButtonItem>(
            BarButtonSystemItem::Cancel, nullptr, "cancel:", [picker](BarButtonItem&) { picker->cancelPicking(); }));
    }

private:
    ImagePickerController& picker_;  // the picker owns this controller
};

}  // namespace

ImagePickerController::ImagePickerController()
{
    // Decided once, at construction: a source set later does not replace the chooser of a picker
    // already built.
    if (settings().source) {
        pushViewControlleranimated(std::make_shared<ViewController>(), false);
    } else {
        pushViewControlleranimated(std::make_shared<ImageFileChooser>(*this), false);
    }
}

void ImagePickerController::setSource(std::shared_ptr<ImagePickerSource> source) { settings().source = std::move(source); }

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type)
{
    if (const auto& source = settings().source) return source->isSourceTypeAvailable(type);
    // Without a source everything but the camera counts as available, even if the picture folder
    // is missing or empty.
    return type != ImagePickerControllerSourceType::Camera;
}

std::filesystem::path ImagePickerController::photoLibraryFolder()
{
    // The first non-empty value wins, and a variable set to nothing counts as unset. With just
    // HOME=/home/u the result is /home/u/Pictures. If nothing is set the path is empty, and the
    // chooser shows no pictures.
    if (!settings().folder.empty()) return settings().folder;
    if (const char* pictures = std::getenv("XDG_PICTURES_DIR"); pictures && *pictures) return pictures;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / "Pictures";
    return {};
}

void ImagePickerController::setPhotoLibraryFolder(std::filesystem::path folder) { settings().folder = std::move(folder); }

std::filesystem::path ImagePickerController::photoAlbumFolder()
{
    // Lies under the application's data root, apart from photoLibraryFolder, so saved pictures
    // appear in the chooser only if that folder is pointed here.
    return ns::FileManager::defaultManager().dataRoot() / "Photos";
}

void ImagePickerController::saveImageToPhotosAlbum(const gfx::Image& image, std::function<void(bool)> completion)
{
    auto& files = ns::FileManager::defaultManager();
    const std::filesystem::path folder = photoAlbumFolder();
    bool saved = false;
    if (!image.isNull() && files.createDirectoryAtPath(folder, true)) {
        // A name not taken yet: the time and a counter of this process.
        static std::atomic<unsigned> counter{0};
        // The counter moves on with every try, so if IMG_1000_0.png is taken the next name is
        // IMG_1000_1.png, or a later second. It restarts at 0 with each process, which is why
        // existing files are checked for. A failed encoding or write also uses up a try.
        for (int attempt = 0; attempt < 100 && !saved; ++attempt) {
            const auto path = folder / ("IMG_" + std::to_string(static_cast<long long>(ns::Date::now().timeIntervalSince1970())) +
                                        "_" + std::to_string(counter++) + ".png");
            if (files.fileExistsAtPath(path)) continue;
            const std::vector<std::uint8_t> data = image.pngData();
            saved = !data.empty() && files.createFileAtPath(path, data);
        }
    }
    if (!saved) ns::logWarning("photo album: a picture could not be saved");
    // Success and failure are both reported through the main queue, so the completion does not run
    // inside this call.
    if (completion) dispatch::mainQueue().async([completion = std::move(completion), saved] { completion(saved); });
}

void ImagePickerController::viewDidAppear(bool animated)
{
    NavigationController::viewDidAppear(animated);
    // Cleared before the source is called, because the source may answer from inside
    // pickerDidAppear. With the old flag still set, that answer would be ignored.
    answered_ = false;
    if (const auto source = settings().source) source->pickerDidAppear(*this);
}

void ImagePickerController::finishPickingImage(const gfx::Image& image)
{
    // A null image is turned away before the flag is set, so it does not use up the picker's one
    // answer.
    if (answered_ || image.isNull()) return;
    // Set before the delegate is called, so a second answer made from inside that call is ignored.
    // The reference on the next line keeps the picker alive if the delegate lets go of it.
    answered_ = true;
    auto self = weak_from_this().lock();
    ImagePickerInfo info;
    info[kImagePickerControllerOriginalImage] = image;
    gfx::Image edited = image;
    if (allowsEditing_) {
        const gfx::Size s = image.size();
        // The edited picture is the centred square on the shorter side: 400 by 300 gives a side of
        // 300 starting at (50, 0). Without editing, both entries hold the same picture.
        const double side = std::min(s.width, s.height);
        edited = image.cropped({(s.width - side) / 2, (s.height - side) / 2, side, side});
    }
    info[kImagePickerControllerEditedImage] = edited;
    if (auto d = pickerDelegate()) d->imagePickerControllerdidFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::cancelPicking()
{
    if (answered_) return;
    answered_ = true;
    auto self = weak_from_this().lock();
    if (auto d = pickerDelegate()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace ui
