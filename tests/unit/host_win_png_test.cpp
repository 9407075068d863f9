// The PNG writer of the dialog screenshots: checksums, and a file that a reader can take apart again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win/Png.h"

namespace host {
namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(PngWriter, ChecksumsMatchTheirStandardCheckValues) {
    EXPECT_EQ(png::crc32(bytes("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(png::crc32(bytes("IEND"), 4), 0xAE426082u);
    EXPECT_EQ(png::adler32(bytes("Wikipedia"), 9), 0x11E60398u);
    // Both can be fed in pieces.
    EXPECT_EQ(png::crc32(bytes("56789"), 5, png::crc32(bytes("1234"), 4)), 0xCBF43926u);
    EXPECT_EQ(png::adler32(bytes("pedia"), 5, png::adler32(bytes("Wiki"), 4)), 0x11E60398u);
}

// Reads the file back: chunks and their checksums, the header, and the stored deflate blocks of the image data.
TEST(PngWriter, WritesAFileThatReadsBackToTheSamePixels) {
    struct Case {
        uint32_t width, height;
    } cases[] = {{1, 1}, {258, 178}, {300, 80}};  // one pixel; more than one 64 KB block; a block edge mid-row
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        png::Image image;
        image.width = c.width;
        image.height = c.height;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                image.rgb.insert(image.rgb.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
        std::vector<uint8_t> f = png::encode(image);

        ASSERT_GE(f.size(), 8u);
        ASSERT_EQ(std::memcmp(f.data(), "\x89PNG\r\n\x1a\n", 8), 0);
        std::vector<std::string> types;
        std::vector<uint8_t> ihdr, zdata;
        for (size_t at = 8; at < f.size();) {
            ASSERT_LE(at + 12, f.size());
            uint32_t n = be32(f, at);
            ASSERT_LE(at + 12 + n, f.size());
            std::string type(f.begin() + long(at + 4), f.begin() + long(at + 8));
            EXPECT_EQ(be32(f, at + 8 + n), png::crc32(f.data() + at + 4, n + 4)) << type;
            std::vector<uint8_t> body(f.begin() + long(at + 8), f.begin() + long(at + 8 + n));
            if (type == "IHDR") ihdr = body;
            if (type == "IDAT") zdata.insert(zdata.end(), body.begin(), body.end());
            types.push_back(type);
            at += 12 + n;
        }
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(be32(ihdr, 0), c.width);
        EXPECT_EQ(be32(ihdr, 4), c.height);
        EXPECT_EQ(std::vector<uint8_t>(ihdr.begin() + 8, ihdr.end()), (std::vector<uint8_t>{8, 2, 0, 0, 0}));

        // zlib: a valid header, stored blocks (LEN, NLEN its complement), the last one marked, then Adler-32.
        ASSERT_GE(zdata.size(), 2u + 5u + 4u);
        EXPECT_EQ((zdata[0] << 8 | zdata[1]) % 31, 0);
        EXPECT_EQ(zdata[0] & 0x0F, 8);  // deflate
        std::vector<uint8_t> raw;
        size_t at = 2;
        bool last = false;
        while (!last) {
            ASSERT_LE(at + 5, zdata.size());
            ASSERT_EQ(zdata[at] & 0x06, 0) << "not a stored block";
            last = (zdata[at] & 1) != 0;
            uint16_t len = uint16_t(zdata[at + 1] | zdata[at + 2] << 8);
            uint16_t nlen = uint16_t(zdata[at + 3] | zdata[at + 4] << 8);
            ASSERT_EQ(uint16_t(~len), nlen);
            ASSERT_LE(at + 5 + len, zdata.size());
            raw.insert(raw.end(), zdata.begin() + long(at + 5), zdata.begin() + long(at + 5 + len));
            at += 5 + len;
        }
        ASSERT_EQ(at + 4, zdata.size());
        EXPECT_EQ(be32(zdata, at), png::adler32(raw.data(), raw.size()));

        // Each row: filter type 0, then the pixels as given.
        const size_t stride = size_t(c.width) * 3;
        ASSERT_EQ(raw.size(), (stride + 1) * c.height);
        for (uint32_t y = 0; y < c.height; ++y) {
            ASSERT_EQ(raw[y * (stride + 1)], 0) << "row " << y;
            ASSERT_EQ(std::memcmp(&raw[y * (stride + 1) + 1], &image.rgb[y * stride], stride), 0) << "row " << y;
        }
    }
}

}  // namespace
}  // namespace host
