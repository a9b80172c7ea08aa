// The live preview strip drawn on the CPU: one soft round LED per light on a dark rail, each
// with a bright core, a coloured body and a glow that bleeds into its neighbours. It gives the
// pixels of the shader shaders/light_strip_preview.frag (which the tests compare it with) without
// an OpenGL driver, whose resident cost would outweigh the picture: what depends only on the size
// and the light count is computed once, so a frame costs a few multiply-adds a pixel.
#pragma once

#include <QImage>
#include <QSize>

#include <memory>

namespace gl {

class LightStripRaster {
public:
    LightStripRaster();
    ~LightStripRaster();
    LightStripRaster(const LightStripRaster &) = delete;
    LightStripRaster &operator=(const LightStripRaster &) = delete;

    // Draws `count` lights (`lights`: 4 bytes a light, red, green and blue first) over `size`
    // logical pixels at `ratio` device pixels each, into `picture` (premultiplied, its memory used
    // again when it has the size already). With `onBlack` the picture is opaque, as over black.
    void draw(const uchar *lights, int count, QSize size, qreal ratio, bool onBlack, QImage &picture);

private:
    struct Geometry;
    std::shared_ptr<const Geometry> geometry_;
};

} // namespace gl
