/*
 * Draws a row of glowing lights into an image one pixel at a time, on the CPU. Each draw first
 * settles the picture's size and memory, then rebuilds the cached per-column and per-row tables if
 * the pixel size, ratio or light count has changed. It next turns the light bytes into a few
 * colours per light, and finally blends rail, lights and glow for every pixel from those tables.
 * Distances are in logical pixels throughout, so the ratio matters only where pixel centres are
 * placed.
 */
#include "graphics/light_strip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace gl {

namespace {

// The lights whose glow reaches a pixel: its nearest and two on either side.
constexpr int kReach = 2;
// Five slots, and slot kReach (2) is the pixel's nearest light.
constexpr int kNear = 2 * kReach + 1;

// Eases from 0 to 1 with flat ends: from -0.75 to 0.75, x = 0 gives t = 0.5 and a result of 0.5.
// The bounds must differ, since their difference is the divisor.
float smoothStep(float from, float to, float x) {
    const float t = std::clamp((x - from) / (to - from), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Adding 0.5 before the cast rounds to nearest: 0.5 becomes 128.
uint32_t channel(float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

} // namespace

// What depends on the size and the light count alone. A pixel's distance to a light's centre
// splits into the column's and the row's, and so do the glow's and the core's falloffs.
struct LightStripRaster::Geometry {
    QSize pixels;
    qreal ratio = 0;
    int count = 0;
    float width = 0, height = 0, radius = 0, cy = 0, railHalf = 0;
    struct Column {
        float x = 0;
        std::array<int, kNear> light{};      // -1: none there
        std::array<float, kNear> dx2{};      // squared distance to its centre along the strip
        std::array<float, kNear> glow{}, hot{}; // the falloffs' parts along the strip
    };
    struct Row {
        float y = 0, dy2 = 0, glow = 0, hot = 0;
    };
    std::vector<Column> columns;
    std::vector<Row> rows;
};

LightStripRaster::LightStripRaster() = default;
LightStripRaster::~LightStripRaster() = default;

void LightStripRaster::draw(const uchar *lights, int count, QSize size, qreal ratio, bool onBlack, QImage &picture) {
    // Written as a negation so that NaN falls back to 1 along with zero and negative ratios.
    if (!(ratio > 0)) ratio = 1;
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    if (pixels.isEmpty()) {
        picture = QImage();
        return;
    }
    // New memory is uninitialised, which is harmless because either the fill or the loops below
    // write every pixel.
    if (picture.size() != pixels || picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return;
    picture.setDevicePixelRatio(ratio);
    if (count < 1 || size.width() < 1 || size.height() < 1 || !lights) {
        picture.fill(onBlack ? 0xFF000000u : 0u);
        return;
    }

    // The ratio is compared too, because equal pixel sizes can come from different ratios.
    if (!geometry_ || geometry_->pixels != pixels || geometry_->ratio != ratio || geometry_->count != count) {
        auto g = std::make_shared<Geometry>();
        g->pixels = pixels;
        g->ratio = ratio;
        g->count = count;
        g->width = float(size.width());
        g->height = float(size.height());
        const float cell = g->width / float(count);
        // With 10 lights on a 300 by 20 strip the cell is 30, so the height limits the radius to
        // 20 * 0.34 = 6.8.
        g->radius = std::min(cell, g->height) * 0.34f;
        g->cy = g->height * 0.5f;
        g->railHalf = g->height * 0.42f;
        const float r2 = g->radius * g->radius;
        g->columns.resize(size_t(pixels.width()));
        for (int px = 0; px < pixels.width(); ++px) {
            Geometry::Column &c = g->columns[size_t(px)];
            c.x = (float(px) + 0.5f) / float(ratio);
            // The clamp matters at the right edge: 101 logical pixels at ratio 1.5 round up to
            // 152, whose last centre lies at 101, where the floor could give count itself.
            const int nearest = int(std::clamp(std::floor(c.x / cell), 0.0f, float(count - 1)));
            for (int k = -kReach; k <= kReach; ++k) {
                const size_t at = size_t(k + kReach);
                const int i = nearest + k;
                c.light[at] = i < 0 || i >= count ? -1 : i;
                const float dx = c.x - (float(i) + 0.5f) * cell;
                c.dx2[at] = dx * dx;
                // The strength 0.55 sits in the column's part only, so the product with the row's
                // part carries it once.
                c.glow[at] = std::exp(-(dx * dx) / (r2 * 2.6f)) * 0.55f;
                c.hot[at] = std::exp(-(dx * dx) / (r2 * 0.18f));
            }
        }
        g->rows.resize(size_t(pixels.height()));
        for (int py = 0; py < pixels.height(); ++py) {
            Geometry::Row &r = g->rows[size_t(py)];
            r.y = (float(py) + 0.5f) / float(ratio);
            const float dy = r.y - g->cy;
            r.dy2 = dy * dy;
            r.glow = std::exp(-(dy * dy) / (r2 * 2.6f));
            r.hot = std::exp(-(dy * dy) / (r2 * 0.18f));
        }
        geometry_ = std::move(g);
    }
    const Geometry &g = *geometry_;

    // Per light: its colour, the lens it shows and the core's colour at full heat.
    struct Light {
        float r, g, b, lensR, lensG, lensB, hotR, hotG, hotB;
    };
    std::vector<Light> colors(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float r = float(lights[4 * i]) / 255.0f, gr = float(lights[4 * i + 1]) / 255.0f,
                    b = float(lights[4 * i + 2]) / 255.0f;
        const float m = std::max(r, std::max(gr, b));
        // An unlit LED still shows as a dim lens.
        const float t = std::clamp(m * 1.5f, 0.0f, 1.0f);
        auto mix = [](float a, float c, float k) { return a * (1.0f - k) + c * k; };
        // Values follow the field order of Light. Pure red gives t = 1, a lens red of 0.85 and a
        // hot green of 0.55; a black light keeps a lens of about 0.14 and no core, since m is 0.
        colors[size_t(i)] = {r,
                             gr,
                             b,
                             mix(0.16f, r, t) * 0.85f,
                             mix(0.16f, gr, t) * 0.85f,
                             mix(0.18f, b, t) * 0.85f,
                             mix(r, 1.0f, 0.55f) * m,
                             mix(gr, 1.0f, 0.55f) * m,
                             mix(b, 1.0f, 0.55f) * m};
    }

    const float bodyFrom = g.radius - 0.8f, bodyTo = g.radius + 0.8f, drawnWithin = g.radius + 1.0f;
    for (int py = 0; py < pixels.height(); ++py) {
        const Geometry::Row &row = g.rows[size_t(py)];
        // The non-const scanLine detaches a shared image, so copies of the previous frame keep
        // their pixels.
        auto *out = reinterpret_cast<uint32_t *>(picture.scanLine(py));
        for (int px = 0; px < pixels.width(); ++px) {
            const Geometry::Column &col = g.columns[size_t(px)];
            // The rail behind the LEDs: a dark rounded bar.
            const float rx = std::min(std::max(col.x, g.railHalf), g.width - g.railHalf);
            // Signed distance to the rail's edge, negative inside; rx is the nearest point on the
            // bar's centre line, which rounds the ends.
            const float railD = std::sqrt((col.x - rx) * (col.x - rx) + row.dy2) - g.railHalf;
            const float railA = (1.0f - smoothStep(-0.75f, 0.75f, railD)) * 0.92f;
            float cr = 0.075f * railA, cg = 0.075f * railA, cb = 0.085f * railA;
            float alpha = railA;
            float glowR = 0, glowG = 0, glowB = 0;
            for (int k = 0; k < kNear; ++k) {
                const int i = col.light[size_t(k)];
                if (i < 0) continue;
                const Light &c = colors[size_t(i)];
                const float glow = col.glow[size_t(k)] * row.glow;
                glowR += c.r * glow;
                glowG += c.g * glow;
                glowB += c.b * glow;
                const float d = std::sqrt(col.dx2[size_t(k)] + row.dy2);
                // Beyond drawnWithin the body would be 0, so skipping changes nothing. Neighbours
                // get this close only when a cell is under about 6 logical pixels.
                if (k == kReach || d < drawnWithin) {
                    const float body = 1.0f - smoothStep(bodyFrom, bodyTo, d);
                    const float hot = col.hot[size_t(k)] * row.hot;
                    cr = cr * (1.0f - body) + (c.lensR + c.hotR * hot) * body;
                    cg = cg * (1.0f - body) + (c.lensG + c.hotG * hot) * body;
                    cb = cb * (1.0f - body) + (c.lensB + c.hotB * hot) * body;
                    alpha = std::max(alpha, body);
                }
            }
            // Glow is added after all bodies, so no lens covers it.
            cr += glowR;
            cg += glowG;
            cb += glowB;
            // Glow raises the coverage too; otherwise the limit below would cut it to nothing
            // outside the rail.
            alpha = std::clamp(std::max(alpha, std::max(glowR, std::max(glowG, glowB))), 0.0f, 1.0f);
            // Premultiplied: no channel above the coverage; over black the coverage is whole.
            out[px] = (onBlack ? 0xFF000000u : channel(alpha) << 24) | channel(std::min(cr, alpha)) << 16 |
                      channel(std::min(cg, alpha)) << 8 | channel(std::min(cb, alpha));
        }
    }
}

} // namespace gl
