// PNG files written without a compression library: the image data goes into stored (uncompressed) deflate
// blocks, which every PNG reader accepts. Used for the screenshots of the module's dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {
namespace png {

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// An 8-bit RGB image, rows top to bottom, 3 bytes a pixel, no padding.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

std::vector<uint8_t> encode(const Image& image);
// An 8-bit RGBA image (4 bytes a pixel, alpha last, not premultiplied), e.g. a cursor with its transparent parts.
std::vector<uint8_t> encodeRgba(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
// False when the file cannot be written.
bool write(const std::string& path, const Image& image);

}  // namespace png
}  // namespace host
