// The phone link's home-screen icon, drawn pixel by pixel: six glowing neurons and their links
// on a dark blue ground, encoded as a plain PNG (8-bit RGB, one IDAT, filter 0 on every row).
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "phone_link.hpp"

namespace lf::atlas::phone {

namespace {

// Position and radius are fractions of the icon's side; color is packed as 0xRRGGBB.
struct Neuron {
    double x, y, r;
    unsigned color;
};

const Neuron kNeurons[] = {
    {0.5, 0.47, 0.13, 0x7fe7ff},  {0.27, 0.3, 0.07, 0xb388ff},   {0.74, 0.27, 0.07, 0x4fffb0},
    {0.25, 0.7, 0.065, 0xff9b5e}, {0.73, 0.72, 0.075, 0x7c9dff}, {0.5, 0.86, 0.05, 0xff5e7e},
};
// Each pair indexes kNeurons; the links are drawn before the neurons, so neurons sit on top.
const int kLinks[][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 3}, {2, 4}, {4, 5}, {3, 5}, {1, 2}};

// Shift 16 gives red, 8 green, 0 blue, scaled to 0..1.
double channel(unsigned color, int shift) { return ((color >> shift) & 0xff) / 255.0; }

// Big-endian, the byte order PNG uses for lengths, sizes and CRCs.
void put_u32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    // The length counts the data only, while the CRC covers the type and the data.
    std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Each row is one filter byte then three bytes per pixel, so at 180 pixels a row is 541 bytes.
std::string draw(int size) {
    std::string rows;
    rows.reserve(static_cast<std::size_t>(size) * (size * 3 + 1));
    for (int py = 0; py < size; ++py) {
        rows.push_back(0);  // filter: none
        for (int px = 0; px < size; ++px) {
            double x = (px + 0.5) / size, y = (py + 0.5) / size;
            // The background brightens toward (0.5, 0.45) and fades linearly to its base color at
            // a distance of 0.75.
            double d0 = std::hypot(x - 0.5, y - 0.45);
            double glow = std::max(0.0, 1.0 - d0 / 0.75);
            double rgb[3] = {0.02 + 0.08 * glow * glow, 0.03 + 0.10 * glow * glow, 0.08 + 0.22 * glow * glow};
            for (auto& l : kLinks) {
                const Neuron& a = kNeurons[l[0]];
                const Neuron& b = kNeurons[l[1]];
                double vx = b.x - a.x, vy = b.y - a.y;
                // t projects the pixel onto the link and is clamped to 0..1, so pixels past an end
                // measure to that neuron; the link's color shades from a's to b's along t.
                double t = std::clamp(((x - a.x) * vx + (y - a.y) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
                double d = std::hypot(x - (a.x + t * vx), y - (a.y + t * vy));
                // Gaussian falloff with width 0.006 of the side, adding up to 0.55 at the line's
                // center.
                double w = 0.55 * std::exp(-(d * d) / (2 * 0.006 * 0.006));
                for (int c = 0; c < 3; ++c) {
                    double mix = (1 - t) * channel(a.color, 16 - 8 * c) + t * channel(b.color, 16 - 8 * c);
                    rgb[c] += w * mix;
                }
            }
            for (const auto& n : kNeurons) {
                double d = std::hypot(x - n.x, y - n.y);
                // The core is solid inside 0.55 of the radius and fades beyond it; the halo
                // reaches about 1.8 radii. Their sum, capped at 1, blends toward the neuron's
                // color, and 0.25 times core squared adds white to each channel.
                double core = d < n.r * 0.55 ? 1.0 : std::exp(-std::pow((d - n.r * 0.55) / (n.r * 0.45), 2));
                double halo = 0.35 * std::exp(-std::pow(d / (n.r * 1.8), 2));
                double w = std::min(1.0, core + halo);
                for (int c = 0; c < 3; ++c)
                    rgb[c] = rgb[c] * (1 - w) + w * channel(n.color, 16 - 8 * c) + 0.25 * core * core;
            }
            // Each channel is clamped to 0..1 and rounded to a byte.
            for (double v : rgb) rows.push_back(static_cast<char>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
        }
    }
    return rows;
}

}  // namespace

const std::string& app_icon_png() {
    // Built once, on the first call, and kept in a function-local static.
    static const std::string png = [] {
        const int size = 180;
        std::string rows = draw(size);
        uLongf len = compressBound(static_cast<uLong>(rows.size()));
        std::string packed(len, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(rows.data()),
                      static_cast<uLong>(rows.size()), 6) != Z_OK)
            throw std::runtime_error("The app icon couldn't be compressed.");
        // compressBound gave the largest possible size; len now holds the real one.
        packed.resize(len);
        std::string out = "\x89PNG\r\n\x1a\n";
        std::string ihdr;
        put_u32(ihdr, size);
        put_u32(ihdr, size);
        ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit, RGB, deflate, no filter set, no interlace
        chunk(out, "IHDR", ihdr);
        chunk(out, "IDAT", packed);
        // IEND carries no data, only its length, type and CRC.
        chunk(out, "IEND", "");
        return out;
    }();
    return png;
}

}  // namespace lf::atlas::phone
