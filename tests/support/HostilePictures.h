#pragma once

// Pictures a peer could send to hold a decoder for long or make it allocate far more than the
// file's size: made on the spot with libjpeg and zlib, so no large file is kept in the tree.
// Shared by the tests and the benchmarks. Header-only; the program links libjpeg and zlib
// (through kv_gfx).

#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

namespace kvtest {

enum class JpegPattern {
    Busy,    // noise over stripes: every scan carries much data
    Smooth,  // soft gradients, as a photograph of a wall: small scans
};
enum class JpegScans {
    Simple,          // the encoder's simple progression: ten scans
    PerCoefficient,  // a valid progression of 190 scans: the DC of all three components, then
                     // every AC coefficient of each component in a scan of its own. Nothing in
                     // it is corrupt; it only has far more scans than any picture needs
};

// A progressive JPEG (YCbCr) of `width` x `height` pixels.
inline std::vector<std::uint8_t> progressiveJpeg(int width, int height, JpegPattern pattern = JpegPattern::Smooth,
                                                 JpegScans scanScript = JpegScans::Simple)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    std::vector<jpeg_scan_info> scans;
    if (scanScript == JpegScans::PerCoefficient) {
        scans.push_back(jpeg_scan_info{3, {0, 1, 2, 0}, 0, 0, 0, 0});
        for (int component = 0; component < 3; ++component) {
            for (int k = 1; k < 64; ++k) scans.push_back(jpeg_scan_info{1, {component, 0, 0, 0}, k, k, 0, 0});
        }
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    } else {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t seed = 12345;
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            if (pattern == JpegPattern::Busy) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 28);
                row[3 * x] = static_cast<JSAMPLE>((x * 7 + y * 3 + noise) & 0xff);
                row[3 * x + 1] = static_cast<JSAMPLE>(((x ^ y) + noise * 5) & 0xff);
                row[3 * x + 2] = static_cast<JSAMPLE>((x * y / 64 + noise) & 0xff);
            } else {
                row[3 * x] = static_cast<JSAMPLE>(64 + 128 * x / width);
                row[3 * x + 1] = static_cast<JSAMPLE>(64 + 128 * y / height);
                row[3 * x + 2] = static_cast<JSAMPLE>(96 + 64 * ((x / 97 + y / 89) % 2));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

// `jpeg` with its last scan (the last SOS segment with its entropy-coded data) repeated
// `repeats` more times before the end marker. Throws when the data has no scan.
inline std::vector<std::uint8_t> withRepeatedLastScan(std::span<const std::uint8_t> jpeg, int repeats)
{
    std::size_t lastScan = 0;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) lastScan = i;
    }
    std::size_t end = jpeg.size();
    if (end >= 2 && jpeg[end - 2] == 0xff && jpeg[end - 1] == 0xd9) end -= 2;
    if (lastScan == 0 || lastScan >= end) throw std::runtime_error("no scan to repeat");
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = 0; i < repeats; ++i) {
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    }
    out.push_back(0xff);
    out.push_back(0xd9);
    return out;
}

// A progressive JPEG of a few hundred bytes (a 16 x 16 picture) whose frame header claims
// `width` x `height` pixels: the scans that follow cover almost nothing of what it claims.
inline std::vector<std::uint8_t> jpegClaiming(int width, int height)
{
    std::vector<std::uint8_t> bytes = progressiveJpeg(16, 16);
    for (std::size_t i = 2; i + 8 < bytes.size(); ++i) {
        // SOF2: FF C2, length (2), precision (1), height (2), width (2).
        if (bytes[i] == 0xff && bytes[i + 1] == 0xc2) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height & 0xff);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width & 0xff);
            return bytes;
        }
    }
    throw std::runtime_error("no progressive frame header");
}

// A PNG whose header claims `width` x `height` pixels (8-bit RGBA) followed by one small
// compressed row of zeros and the end chunk: well-formed up to where the data runs out.
inline std::vector<std::uint8_t> pngClaiming(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t n) {
        for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<std::uint8_t>(n >> shift));
    };
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        put32(out, static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<std::uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    chunk("IHDR", header);
    const std::vector<std::uint8_t> row(1 + 4 * 64, 0);
    std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(row.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress(packed.data(), &packedSize, row.data(), static_cast<uLong>(row.size()));
    packed.resize(packedSize);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

}  // namespace kvtest
