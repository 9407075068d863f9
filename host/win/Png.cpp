/*
 * Turns 8-bit RGB or RGBA pixels into a complete PNG in memory, storing them uncompressed, and can
 * write an RGB image to a file. Both encoders share one routine, which lays out the rows, wraps
 * them in a zlib stream and puts that into a single IDAT chunk between IHDR and IEND. Each chunk
 * carries a CRC-32 and the zlib stream ends with an Adler-32, so a checksum is taken only once its
 * bytes are final.
 */
#include "win/Png.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace host {
namespace png {

namespace {

// Built on the first call and then shared. Entry n is the CRC remainder of the single byte n,
// lowest bit first, which lets crc32 take a byte per step.
const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Highest byte first, the order PNG and the zlib checksum need; the block lengths in encodePixels
// go lowest byte first instead.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, hence start is taken after the
    // length.
    put32(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    const auto& t = crcTable();
    // Inverting on entry and exit lets a caller pass an earlier result as crc to continue over
    // further bytes.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (size_t i = 0; i < size; ++i) {
        // Reducing at every byte keeps both sums below 65521, so neither addition can overflow.
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

namespace {

std::vector<uint8_t> encodePixels(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels, uint32_t channels) {
    // The raw scanlines: each row starts with filter type 0 (none).
    const size_t stride = static_cast<size_t>(width) * channels;
    std::vector<uint8_t> raw;
    raw.reserve((stride + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        // Rows are read without padding between them, so pixels must hold stride * height bytes.
        const uint8_t* row = pixels.data() + y * stride;
        raw.insert(raw.end(), row, row + stride);
    }

    // A zlib stream of stored blocks: header 78 01, blocks of at most 65535 bytes, then the Adler-32 checksum.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // The body runs at least once, so even empty raw data gets the final block the stream needs.
    // 70000 bytes make two blocks, 65535 and then 4465, the second flagged last.
    do {
        size_t n = std::min<size_t>(raw.size() - at, 65535);
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        // The length again with its bits inverted, as a stored block requires: 4465 is written 71
        // 11 8E EE.
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < raw.size());
    put32(z, adler32(raw.data(), raw.size()));

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    // 8 bits a sample, colour type 2 (RGB) or 6 (RGBA), deflate, no filter, no interlace
    ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace

std::vector<uint8_t> encode(const Image& image) { return encodePixels(image.width, image.height, image.rgb, 3); }

std::vector<uint8_t> encodeRgba(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    return encodePixels(width, height, rgba, 4);
}

bool write(const std::string& path, const Image& image) {
    std::vector<uint8_t> bytes = encode(image);
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

}  // namespace png
}  // namespace host
