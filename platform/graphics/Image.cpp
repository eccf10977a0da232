/*
 * Makes, caches, edits and encodes bitmaps held as cairo ARGB32 surfaces. Compressed bytes pass a
 * signature check to the PNG or JPEG decoder, which tests the header's dimensions before making a
 * surface; the finished surface goes into a shared pointer that copies of the image share. Lookups
 * by name use a process-wide cache of loaded images and of misses, under one mutex that is not
 * held while files are read. Scaling and cropping draw into a new surface, so an image already
 * handed out keeps its pixels. Failures give a null image, empty data or an empty optional, and
 * loading also reports a reason through the optional error pointer.
 */
#include "platform/graphics/Image.h"

#include <cairo.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include <sys/stat.h>
#include <time.h>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/Context.h"

namespace gfx {

namespace {

void destroySurface(cairo_surface_t* s) { cairo_surface_destroy(s); }

// Takes over the caller's reference: the last Image sharing the surface destroys it. A surface in
// an error state is released here and gives null, so the caller must not destroy it in either
// case.
std::shared_ptr<cairo_surface_t> adopt(cairo_surface_t* s)
{
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        if (s) cairo_surface_destroy(s);
        return nullptr;
    }
    return std::shared_ptr<cairo_surface_t>(s, destroySurface);
}

// Callers may pass no error pointer, so errors are written through here rather than by
// dereferencing.
void setError(ImageError* error, ImageError value)
{
    if (error) *error = value;
}

// The caller owns the result until adopt() takes it. Null stands both for a side outside
// 1...kMaxDimension and for cairo failing to allocate, so callers can't tell the two apart.
cairo_surface_t* newSurface(int w, int h)
{
    if (w < 1 || h < 1 || w > Image::kMaxDimension || h > Image::kMaxDimension) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

// Rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100. At alpha 255 the
// colour comes back unchanged.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) { return static_cast<std::uint8_t>((c * a + 127) / 255); }

// The inverse of premultiply, but not an exact one: 100 at alpha 128 gives (25500 + 64) / 128 =
// 199, where 200 went in. Low alphas lose more, since fewer distinct values were stored.
std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a)
{
    // With no alpha the stored colour is gone, and dividing by it would be undefined, so the
    // result is black.
    if (a == 0) return 0;
    // The cap matters only for a colour byte larger than its alpha, which would otherwise overflow
    // the byte.
    return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
}

// Reads pixel (x, y) of an ARGB32 surface as unpremultiplied r, g, b, a bytes.
void readPixel(cairo_surface_t* s, int x, int y, std::uint8_t out[4])
{
    // Rows are found by stride, not by 4 * width, because cairo may pad them. Callers flush the
    // surface first and keep x and y in range; nothing is checked here.
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    std::uint32_t v;
    // ARGB32 is one native-endian 32-bit word per pixel, so it is read whole and split by shifts;
    // picking single bytes would depend on the machine's byte order.
    std::memcpy(&v, row + 4 * x, 4);
    const std::uint8_t a = v >> 24;
    out[0] = unpremultiply((v >> 16) & 0xff, a);
    out[1] = unpremultiply((v >> 8) & 0xff, a);
    out[2] = unpremultiply(v & 0xff, a);
    out[3] = a;
}

// Takes straight colour and stores it premultiplied, as cairo expects. The row pointer must
// already include the stride offset, and the caller marks the surface dirty afterwards.
void writePixel(unsigned char* row, int x, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    const std::uint32_t v = (std::uint32_t{a} << 24) | (std::uint32_t{premultiply(r, a)} << 16) |
                            (std::uint32_t{premultiply(g, a)} << 8) | premultiply(b, a);
    std::memcpy(row + 4 * x, &v, 4);
}

// Atomic because any thread may change it while others decode; fitsBudget() reads it once per
// picture.
std::atomic<std::uint64_t> gPixelBudget{Image::kDefaultPixelBudget};

// Whether a header's dimensions may be decoded: within kMaxDimension on each side and within
// the pixel budget.
bool fitsBudget(std::uint64_t width, std::uint64_t height)
{
    const auto limit = static_cast<std::uint64_t>(Image::kMaxDimension);
    // The side checks come first, so the product is at most 16384 * 16384 and can't overflow. With
    // the default budget 8000 x 5000 just fits, while 16000 x 16000 passes the side checks and is
    // refused by the product.
    return width <= limit && height <= limit && width * height <= gPixelBudget.load();
}

// Uses libpng's simplified API: begin reads the header, finish decodes into a packed RGBA buffer,
// and the rows are then premultiplied into the surface. The returned surface belongs to the
// caller.
cairo_surface_t* decodePng(std::span<const std::uint8_t> data, ImageError* error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        setError(error, ImageError::Corrupt);
        return nullptr;
    }
    // Must stay ahead of the buffer below, whose size comes straight from the header's dimensions.
    if (!fitsBudget(image.width, image.height)) {
        png_image_free(&image);
        setError(error, ImageError::TooLarge);
        return nullptr;
    }
    // Asking for RGBA makes libpng convert palette, grey and 16-bit pictures, so the loop below
    // has one layout to handle.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the offset y * w * 4 below relies on. A
    // successful finish also releases libpng's state, so the paths after it need no
    // png_image_free.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        setError(error, ImageError::Corrupt);
        return nullptr;
    }
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    cairo_surface_t* s = newSurface(w, h);
    if (!s) {
        setError(error, ImageError::TooLarge);
        return nullptr;
    }
    // Cairo requires a flush before its pixels are touched directly and mark_dirty after, or it
    // may go on using stale contents.
    cairo_surface_flush(s);
    unsigned char* base = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) writePixel(base + y * stride, x, in[4 * x], in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]);
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// The libjpeg error state with a place to jump back to. The callbacks get only a pointer to base
// and cast it to the whole struct, so base has to remain the first member.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    volatile ImageError refusal = ImageError::Corrupt;  // what the jump means (set just before it)
};

// Replaces libjpeg's default handler, which ends the process. It must not return, because libjpeg
// doesn't expect to continue after an error; refusal keeps its initial Corrupt unless another
// callback set it.
void jpegErrorExit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

// Installed where warnings shouldn't matter: reading only a header, and encoding.
void jpegSilence(j_common_ptr, int) {}

// libjpeg goes on after these warnings, decoding what it can: for a picture from outside that
// is a broken or hostile file (a repeated scan, data cut short), and going on can cost far
// more than the file is worth. They end the decode as errors.
bool isCorruptionWarning(int code)
{
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL: return true;
    default: return false;
    }
}

// Called for every message; level -1 is a warning. Trace messages and other warnings (an
// unknown JFIF revision, say) stay silent.
void jpegStrictMessage(j_common_ptr info, int level)
{
    if (level == -1 && isCorruptionWarning(info->err->msg_code)) {
        auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
        manager->refusal = ImageError::Corrupt;
        std::longjmp(manager->jump, 1);
    }
}

// Called while the scans are read (many times per scan): refuses the picture as soon as it
// starts a scan beyond the limit.
void jpegScanLimit(j_common_ptr info)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    // Scans count from 1, so scan 64 is still read and the start of scan 65 ends the decode. The
    // cast is valid because only decodeJpeg installs this monitor, on a decompress struct.
    if (decompress->input_scan_number > Image::kMaxJpegScans) {
        auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
        manager->refusal = ImageError::TooManyScans;
        std::longjmp(manager->jump, 1);
    }
}

// libjpeg reports errors by longjmp, so the decoder keeps no objects with destructors alive
// across the calls that may jump: the pixel buffer is the cairo surface, freed on failure.
cairo_surface_t* decodeJpeg(std::span<const std::uint8_t> data, ImageError* error)
{
    jpeg_decompress_struct info;
    JpegErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegStrictMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpegScanLimit;
    // Volatile because it is assigned after setjmp and read after a longjmp; an ordinary local
    // would have an indeterminate value there, and the surface could leak or be freed wrongly.
    cairo_surface_t* volatile surface = nullptr;
    // Reached a second time when a callback jumps, from anywhere up to the end of
    // jpeg_finish_decompress. The surface exists only if the jump came after the header checks.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        setError(error, err.refusal);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    // Set after jpeg_create_decompress, which clears the struct apart from its error handler; set
    // earlier, the scan limit would be lost.
    info.progress = &progress;
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // libjpeg has no conversion from these colour spaces to RGB, so they are turned down here as
    // Unsupported instead of failing later as Corrupt.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        setError(error, ImageError::Unsupported);
        return nullptr;
    }
    // Before jpeg_start_decompress, because for a progressive picture that call allocates
    // coefficients for the whole image and reads its scans.
    if (!fitsBudget(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        setError(error, ImageError::TooLarge);
        return nullptr;
    }
    // Grey pictures are widened to RGB by libjpeg too, so the row loop can count on three bytes
    // per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    surface = newSurface(w, h);
    if (!surface) {
        jpeg_destroy_decompress(&info);
        setError(error, ImageError::TooLarge);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* base = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // One RGB row is decoded into the end of the surface row and widened in place, left to
    // right, which never overwrites bytes still to be read.
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        unsigned char* row = base + y * stride;
        // The RGB bytes fill the last 3 * w of the row's 4 * w bytes. For w = 4 they start at byte
        // 4: pixel 0 is read from bytes 4-6 and written to 0-3, and pixel 3 is read from 13-15 and
        // written to 12-15.
        JSAMPROW rgb = row + w;
        jpeg_read_scanlines(&info, &rgb, 1);
        for (int x = 0; x < w; ++x) {
            // The three bytes are copied out first because the last pixel's output overlaps its
            // own input.
            const std::uint8_t r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
            writePixel(row, x, r, g, b, 255);
        }
    }
    // Reads on to the end of the file's image data, so a corruption warning after the last row can
    // still jump and refuse the picture.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The size test keeps png_sig_cmp from reading past a short input; a result of 0 means the
// signature matches.
bool isPng(std::span<const std::uint8_t> d) { return d.size() >= 8 && png_sig_cmp(d.data(), 0, 8) == 0; }

// The start-of-image marker followed by the first byte of the next marker.
bool isJpeg(std::span<const std::uint8_t> d) { return d.size() >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff; }

// Pixels per point for the named() overload without a scale; setScreenScale keeps it above zero.
std::atomic<double> gScreenScale{1.0};

// What a directory looked like when a name was looked up in it: whether it existed, which one
// it was and when its list of entries last changed. Adding, removing or renaming a file in it
// changes the time.
struct DirectoryStamp {
    // False with the other fields zero stands for a directory that can't be examined. Two such
    // stamps compare equal, so a miss in an absent directory holds until the directory appears.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t changedNs = 0;
    bool operator==(const DirectoryStamp&) const = default;
};

DirectoryStamp stampOf(const std::string& directory)
{
    // Any stat failure counts as absent, not only a missing directory.
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// How long ago a directory must have last changed for a miss in it to be remembered. Its time
// comes from a coarse clock (some file systems keep whole seconds): a file added within the
// same tick as the change before would leave the time as it was, so a recent time proves
// nothing.
constexpr std::int64_t kSettledNs = 2'000'000'000;

bool settled(const DirectoryStamp& stamp)
{
    if (!stamp.exists) return true;  // made later, it is found to exist
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    // A directory changed 0.5 s ago is not settled, one changed 3 s ago is. A change time ahead of
    // the clock gives a negative age and also counts as not settled.
    return nowNs - stamp.changedNs >= kSettledNs;
}

// A name found in no file: the directory its files would be in, as it was then.
struct NamedMiss {
    std::string directory;
    DirectoryStamp stamp;
};

using NamedKey = std::tuple<std::string, std::string, double>;

// The mutex guards both maps. Nothing here evicts loaded images, so their pixels stay in memory
// for the life of the process.
struct NamedCache {
    std::mutex mutex;
    std::map<NamedKey, Image> images;
    std::map<NamedKey, NamedMiss> misses;
};

// Built at the first call; the language makes that initialisation thread-safe.
NamedCache& namedCache()
{
    static NamedCache cache;
    return cache;
}

double scaleOfFileName(const std::filesystem::path& path)
{
    const std::string stem = path.stem().string();
    return stem.size() > 3 && stem.ends_with("@2x") ? 2 : 1;
}

}  // namespace

Image Image::fromSurface(cairo_surface_t* surface, double scale)
{
    Image image;
    if (!surface) return image;
    // Adds a reference of its own and hands that to adopt(), so the caller still holds, and must
    // release, the one it came with.
    image.surface_ = adopt(cairo_surface_reference(surface));
    image.scale_ = scale > 0 ? scale : 1;
    return image;
}

// The switch has no default, so compilers can warn when an enumerator is added without a name; the
// last return covers values outside the enum.
const char* imageErrorName(ImageError error)
{
    switch (error) {
    case ImageError::None: return "none";
    case ImageError::NotFound: return "not found";
    case ImageError::Unreadable: return "unreadable";
    case ImageError::Unsupported: return "unsupported";
    case ImageError::Corrupt: return "corrupt";
    case ImageError::TooLarge: return "too large";
    case ImageError::TooManyScans: return "too many scans";
    }
    return "unknown";
}

// Affects decodes that check their header afterwards; pictures already decoded or cached are
// untouched.
void Image::setPixelBudget(std::uint64_t pixels) { gPixelBudget = pixels; }

std::uint64_t Image::pixelBudget() { return gPixelBudget; }

// Picks the decoder by content, never by file extension. The decoder reports its own error, so a
// null surface only needs a null image here. A scale of zero or less becomes 1, because size()
// divides by it.
Image Image::decode(std::span<const std::uint8_t> data, ImageError* error, double scale)
{
    setError(error, ImageError::None);
    cairo_surface_t* s = nullptr;
    if (isPng(data)) {
        s = decodePng(data, error);
    } else if (isJpeg(data)) {
        s = decodeJpeg(data, error);
    } else {
        setError(error, ImageError::Unsupported);
        return {};
    }
    if (!s) return {};
    Image image;
    image.surface_ = adopt(s);
    image.scale_ = scale > 0 ? scale : 1;
    return image;
}

Image Image::fromFile(const std::filesystem::path& path, ImageError* error)
{
    std::error_code ec;
    // The error_code overload doesn't throw; a directory or an inaccessible path simply ends as
    // NotFound.
    if (!std::filesystem::is_regular_file(path, ec)) {
        setError(error, ImageError::NotFound);
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Catches a file that exists but couldn't be opened: the stream is then in a failed state and
    // bytes is empty.
    if (!in.good() && !in.eof()) {
        setError(error, ImageError::Unreadable);
        return {};
    }
    return decode(bytes, error, scaleOfFileName(path));
}

void Image::setScreenScale(double scale) { gScreenScale = scale > 0 ? scale : 1; }

double Image::screenScale() { return gScreenScale; }

Image Image::named(std::string_view name, ImageError* error)
{
    return named(name, *ns::Bundle::mainBundle(), screenScale(), error);
}

namespace {

// Splits a bundle name into its base (without "@2x") and extension (".png" when it has none).
std::pair<std::string, std::string> splitNamed(std::string_view name)
{
    std::string base(name);
    std::string ext;
    const std::size_t slash = base.find_last_of('/');
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        ext = base.substr(dot);
        base.resize(dot);
    } else {
        ext = ".png";
    }
    if (base.ends_with("@2x")) base.resize(base.size() - 3);
    return {base, ext};
}

}  // namespace

// Any "@2x" in the given name is dropped first, so the scale alone decides which file is
// preferred. When the doubled file is absent the plain one is used.
std::optional<std::filesystem::path> Image::namedPath(std::string_view name, const ns::Bundle& bundle, double scale)
{
    const auto [base, ext] = splitNamed(name);
    if (scale >= 2) {
        if (auto path = bundle.pathForResource(base + "@2x" + ext, {})) return path;
    }
    return bundle.pathForResource(base + ext, {});
}

// Checks the cache, then the remembered misses, then the disk. File work happens outside the lock,
// so two threads may load the same image at once; both get a valid result.
Image Image::named(std::string_view name, const ns::Bundle& bundle, double scale, ImageError* error)
{
    setError(error, ImageError::None);
    const auto [base, ext] = splitNamed(name);
    auto key = std::make_tuple(bundle.resourcePath().string(), base + ext, scale);
    NamedCache& cache = namedCache();
    std::optional<NamedMiss> miss;
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.images.find(key); it != cache.images.end()) return it->second;
        // The miss is copied out so that the stat below runs without the lock.
        if (auto it = cache.misses.find(key); it != cache.misses.end()) miss = it->second;
    }
    // A name missed before is looked for again only when its directory changed since.
    if (miss && stampOf(miss->directory) == miss->stamp) {
        setError(error, ImageError::NotFound);
        return {};
    }
    if (auto path = namedPath(name, bundle, scale)) {
        Image image = fromFile(*path, error);
        // A file that exists but doesn't decode is not cached; fromFile has set the reason, and
        // the next call reads the file again.
        if (image.isNull()) return {};
        std::lock_guard lock(cache.mutex);
        cache.misses.erase(key);
        // If another thread stored the image meanwhile, emplace keeps that entry and this call
        // returns its own copy.
        cache.images.emplace(key, image);
        return image;
    }
    setError(error, ImageError::NotFound);
    // Both files named() tries lie in one directory; a name that leaves the bundle is never
    // remembered (namedPath refuses it anyway).
    const std::filesystem::path root = bundle.resourcePath().lexically_normal();
    const std::filesystem::path directory = (root / (base + ext)).lexically_normal().parent_path();
    // Requires root to be a leading part of directory, element by element. With root "/app/res",
    // "Skins/a" gives "/app/res/Skins" and passes; "../a" gives "/app", which ends before "res" is
    // matched, and returns here.
    if (root.empty() || std::mismatch(root.begin(), root.end(), directory.begin(), directory.end()).first != root.end()) return {};
    // The stamp is taken after the lookup, so a file added in between is already counted in it.
    // Such a directory has only just changed, and the settled() test below keeps that miss from
    // being remembered.
    NamedMiss now{directory.string(), stampOf(directory.string())};
    std::lock_guard lock(cache.mutex);
    if (settled(now.stamp)) {
        cache.misses.insert_or_assign(std::move(key), std::move(now));
    } else {
        // Drops an older record for this name, so the next call looks on disk again.
        cache.misses.erase(key);
    }
    return {};
}

namespace {

// The dimensions of a JPEG file from its header. libjpeg reports errors by longjmp, so nothing
// with a destructor lives across the calls that may jump.
bool readJpegHeader(std::FILE* file, int& width, int& height)
{
    // Stops after the header and never starts decompression. The caller owns the file and closes
    // it; width and height are written only on success.
    jpeg_decompress_struct info;
    JpegErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegSilence;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    width = static_cast<int>(info.image_width);
    height = static_cast<int>(info.image_height);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

// Applies the side limit but not the pixel budget, so a 16000 x 16000 picture gets a header here
// though decode() would refuse it under the default budget.
std::optional<ImageHeader> Image::headerOfFile(const std::filesystem::path& path, ImageError* error)
{
    setError(error, ImageError::None);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        setError(error, ImageError::NotFound);
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        setError(error, ImageError::Unreadable);
        return std::nullopt;
    }
    std::uint8_t signature[8] = {};
    // A file shorter than the signature gives a shorter span, which matches neither format and
    // ends as Unsupported.
    const std::size_t got = std::fread(signature, 1, sizeof signature, file.get());
    const std::span<const std::uint8_t> head(signature, got);
    int width = 0, height = 0;
    if (isPng(head)) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        // The signature bytes were consumed above, and the codec must see the file from its start.
        std::rewind(file.get());
        if (!png_image_begin_read_from_stdio(&image, file.get())) {
            setError(error, ImageError::Corrupt);
            return std::nullopt;
        }
        // Capping at 16385 keeps the conversion to int in range and still trips the TooLarge test
        // below.
        width = static_cast<int>(std::min<png_uint_32>(image.width, kMaxDimension + 1));
        height = static_cast<int>(std::min<png_uint_32>(image.height, kMaxDimension + 1));
        png_image_free(&image);
    } else if (isJpeg(head)) {
        std::rewind(file.get());
        if (!readJpegHeader(file.get(), width, height)) {
            setError(error, ImageError::Corrupt);
            return std::nullopt;
        }
    } else {
        setError(error, ImageError::Unsupported);
        return std::nullopt;
    }
    if (width <= 0 || height <= 0) {
        setError(error, ImageError::Corrupt);
        return std::nullopt;
    }
    if (width > kMaxDimension || height > kMaxDimension) {
        setError(error, ImageError::TooLarge);
        return std::nullopt;
    }
    return ImageHeader{width, height, scaleOfFileName(path)};
}

// newSurface rejects bad dimensions. The SOURCE operator stores the fill with its own alpha
// instead of blending it over what is there.
Image Image::filled(int w, int h, Color fill, double scale)
{
    cairo_surface_t* s = newSurface(w, h);
    if (!s) return {};
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, fill.red(), fill.green(), fill.blue(), fill.alpha());
    cairo_paint(cr);
    cairo_destroy(cr);
    Image image;
    image.surface_ = adopt(s);
    image.scale_ = scale > 0 ? scale : 1;
    return image;
}

int Image::pixelWidth() const { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }

int Image::pixelHeight() const { return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0; }

// The factories keep the scale above zero, so the division is sound; a null image gives zero by
// zero.
Size Image::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

// One non-zero cap is enough; stretchable(0, 0) therefore gives an ordinary image.
bool Image::isStretchable() const { return caps_ != EdgeInsets{}; }

// PNG holds straight alpha, so pixels are unpremultiplied on the way out, with that rounding. The
// scale and caps are not written; a reader gets the scale only from an "@2x" file name.
std::vector<std::uint8_t> Image::pngData() const
{
    if (!surface_) return {};
    const int w = pixelWidth(), h = pixelHeight();
    cairo_surface_flush(surface_.get());
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) readPixel(surface_.get(), x, y, &rgba[(static_cast<std::size_t>(y) * w + x) * 4]);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Called with no buffer, libpng only reports the size needed; the second call writes the data
    // and updates size to the bytes used.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

// Copies the pixels into packed RGB and compresses them row by row into a memory buffer that
// libjpeg grows. The RGB vector is built before setjmp, so a jump back doesn't skip its
// destructor.
std::vector<std::uint8_t> Image::jpegData(double quality) const
{
    if (!surface_) return {};
    const int w = pixelWidth(), h = pixelHeight();
    cairo_surface_flush(surface_.get());
    // Premultiplied colour is the image composited over black, which is what JPEG keeps.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    const unsigned char* base = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, base + y * stride + 4 * x, 4);
            std::uint8_t* o = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            o[0] = (v >> 16) & 0xff;
            o[1] = (v >> 8) & 0xff;
            o[2] = v & 0xff;
        }
    }
    jpeg_compress_struct info;
    JpegErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegSilence;
    // The destination buffer is the memory manager's until jpeg_destroy_compress; written only
    // for the sizes checked above, compression does not fail in practice, and a failure frees
    // what it can and reports empty data.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buf, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Maps 0...1 onto libjpeg's 0...100, so 0.85 becomes 85. TRUE limits the tables to baseline
    // JPEG, which decoders widely accept.
    jpeg_set_quality(&info, static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[static_cast<std::size_t>(info.next_scanline) * w * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // buf and size are final only after jpeg_finish_compress. The bytes are copied before buf is
    // freed, because jpeg_mem_dest leaves that buffer to the caller.
    std::vector<std::uint8_t> out(buf, buf + size);
    jpeg_destroy_compress(&info);
    std::free(buf);
    return out;
}

// The target is rounded to whole pixels, so the result can differ slightly from the size asked
// for: 10.3 points at scale 2 is 20.6, giving 21 pixels or 10.5 points. Caps are not carried over.
Image Image::scaledTo(Size size) const
{
    if (!surface_) return {};
    const int w = static_cast<int>(std::lround(size.width * scale_));
    const int h = static_cast<int>(std::lround(size.height * scale_));
    cairo_surface_t* s = newSurface(w, h);
    if (!s) return {};
    cairo_t* cr = cairo_create(s);
    // The factors use the rounded pixel counts, so the source covers the new surface exactly.
    cairo_scale(cr, static_cast<double>(w) / pixelWidth(), static_cast<double>(h) / pixelHeight());
    cairo_set_source_surface(cr, surface_.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Samples beyond the edge repeat the border pixels; otherwise the filter would mix in
    // transparency and fade the borders.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    Image image;
    image.surface_ = adopt(s);
    image.scale_ = scale_;
    return image;
}

Image Image::cropped(const Rect& rect) const
{
    if (!surface_) return {};
    Rect pixels(rect.minX() * scale_, rect.minY() * scale_, rect.width() * scale_, rect.height() * scale_);
    // Rounds outwards to whole pixels, then clips. At scale 2 a rect from x = 0.6 with width 1.2
    // covers pixels 1.2 to 3.6, which becomes 1 to 4, three columns.
    pixels = pixels.integral().intersection(Rect(0, 0, pixelWidth(), pixelHeight()));
    if (pixels.isEmpty()) return {};
    cairo_surface_t* s = newSurface(static_cast<int>(pixels.size.width), static_cast<int>(pixels.size.height));
    if (!s) return {};
    cairo_t* cr = cairo_create(s);
    // The negative offset puts the crop's first pixel at (0, 0) of the new surface. Caps are not
    // carried over, so the result isn't stretchable.
    cairo_set_source_surface(cr, surface_.get(), -pixels.origin.x, -pixels.origin.y);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    Image image;
    image.surface_ = adopt(s);
    image.scale_ = scale_;
    return image;
}

Image Image::stretchable(int leftCapWidth, int topCapHeight) const
{
    Image image = *this;
    if (!surface_) return image;
    const Size s = size();
    EdgeInsets caps;
    if (leftCapWidth > 0) {
        caps.left = leftCapWidth;
        // Leaves a middle one point wide: an image 21 points wide with a left cap of 10 gets a
        // right cap of 10. A cap as wide as the image or wider gives a right cap of 0 instead of a
        // negative one.
        caps.right = std::max(0.0, s.width - leftCapWidth - 1);
    }
    if (topCapHeight > 0) {
        caps.top = topCapHeight;
        caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
    }
    image.caps_ = caps;
    return image;
}

// The caps are stored unchecked, and only they differ from this image; the pixels are shared.
Image Image::resizable(const EdgeInsets& caps) const
{
    Image image = *this;
    image.caps_ = caps;
    return image;
}

// Coordinates are pixels, not points, counted from the top left. Colours that aren't opaque carry
// the rounding of unpremultiply.
Color Image::pixel(int x, int y) const
{
    if (!surface_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::clearColor();
    cairo_surface_flush(surface_.get());
    std::uint8_t p[4];
    readPixel(surface_.get(), x, y, p);
    return Color::rgb(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0);
}

void Image::drawInRect(Context& context, const Rect& rect) const { context.drawImage(*this, rect); }

// size() is in points, so a 40 x 40 pixel image at scale 2 covers 20 x 20 points.
void Image::drawAtPoint(Context& context, Point point) const { context.drawImage(*this, Rect(point, size())); }

}  // namespace gfx
