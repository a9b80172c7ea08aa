// Fragment shaders drawn into images. A program is a GLSL fragment asset whose
// float uniforms and samplers are addressed by index in the order the asset
// declares them; a shader is one instance of a program with its own uniform
// values and bound images. Rendering runs in one offscreen OpenGL context of the
// UI thread and gives a QImage that ordinary widgets paint, so no widget needs a
// GL surface of its own (and the offscreen platform works where GL is missing:
// loading fails instead).
//
// An asset gets two helpers from the loader: `vec2 fragPosition()`, the fragment's
// position in logical pixels with the origin at the top left, and the GLSL version
// line. Output is premultiplied RGBA in `out vec4 fragColor`.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

class QPainter;
class QPainterPath;
class QRectF;

namespace gl {

// A shader program that could not be loaded: missing asset, no OpenGL, or a
// compile or link error (the message says which).
class ShaderLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FragmentProgram {
public:
    // Loads the asset (a resource path below ":/", e.g. "shaders/signal_graph.frag")
    // and compiles it. Programs are cached per asset: loading the same asset again
    // gives the same program. Throws ShaderLoadError.
    static std::shared_ptr<FragmentProgram> load(const QString &asset);

    // Compiles source text directly (tests, tools). Not cached. Throws ShaderLoadError.
    static std::shared_ptr<FragmentProgram> fromSource(const QString &name, const QString &source);

    // Only the interface of the source, never compiled: its shaders keep uniforms and
    // images but render nothing. For code that must not depend on OpenGL (tests).
    static std::shared_ptr<FragmentProgram> interfaceOnly(const QString &name, const QString &source);

    // The names of the float uniforms and samplers, in declaration order.
    static void parseInterface(const QString &source, QStringList *floats, QStringList *samplers);

    const QString &name() const { return name_; }
    int floatCount() const { return int(floatNames_.size()); }
    int samplerCount() const { return int(samplerNames_.size()); }
    const QStringList &floatNames() const { return floatNames_; }
    const QStringList &samplerNames() const { return samplerNames_; }

    // The GL side; opaque outside the renderer.
    struct Compiled;
    Compiled *compiled() const { return compiled_.get(); }
    void adoptCompiled(std::unique_ptr<Compiled> compiled);

    ~FragmentProgram();

private:
    FragmentProgram() = default;
    QString name_;
    QStringList floatNames_;
    QStringList samplerNames_;
    std::unique_ptr<Compiled> compiled_;
};

// One instance of a program: its uniform values and images. Cheap; the GL objects
// stay with the program and the renderer.
class FragmentShader {
public:
    explicit FragmentShader(std::shared_ptr<FragmentProgram> program);

    const FragmentProgram &program() const { return *program_; }

    // Out-of-range indexes are ignored (the asset decides how many there are).
    void setFloat(int index, float value);
    float floatValue(int index) const;
    void setImageSampler(int index, QImage image);
    const QImage &imageSampler(int index) const;

    // Draws the shader over an area of the given logical size, at the given pixel
    // ratio. Gives a premultiplied image of size × ratio pixels (its devicePixelRatio
    // set), or a null image when nothing can be drawn (no OpenGL, an uncompiled
    // program, an empty size). An unbound sampler reads as transparent black.
    QImage render(QSize logicalSize, qreal devicePixelRatio = 1.0) const;

    // Draws the shader once over a target of bands.size() bands of the given logical size
    // stacked top to bottom (fragPosition() runs over the whole target), and reads band i
    // into *bands[i] as render would give it, using its memory again when it already has
    // that size and format. False, and the images undefined, when nothing can be drawn or
    // the target is too large.
    bool renderBands(QSize logicalBand, qreal devicePixelRatio, std::span<QImage *const> bands) const;

    // Paints the shader into rect, clipped to clip when given (e.g. rounded corners).
    // Does nothing when render gives a null image; says whether it painted.
    bool paint(QPainter &painter, const QRectF &rect, const QPainterPath *clip = nullptr) const;

private:
    std::shared_ptr<FragmentProgram> program_;
    std::vector<float> floats_;
    std::vector<QImage> samplers_;
};

// How a widget or service gets its programs: the real loader by default, a
// substitute in tests (e.g. one that fails, to check what happens without GL).
// The real loader's first program on the GUI thread starts warmUpShaderRendering (so
// OpenGL loads only when something first draws a shader, and never on the UI thread);
// until it ends, that program's shaders draw nothing.
using ProgramLoader = std::function<std::shared_ptr<FragmentProgram>(const QString &asset)>;
ProgramLoader defaultProgramLoader();

// Whether an offscreen OpenGL context can be made here (cached after the first ask).
// Only the GUI thread renders; elsewhere, and while a warm-up runs, this is false.
bool shaderRenderingAvailable();

// Makes the OpenGL context and compiles the assets on a worker thread, so the GUI
// thread does not wait while the driver loads (hundreds of milliseconds with a
// software renderer); completes on the GUI thread once rendering is settled, ready
// or not. Nothing on the GUI thread waits for it: a program loaded meanwhile is compiled
// when it ends, and draws requested meanwhile give nothing (callers draw again on their
// next frame). Does nothing once rendering was set up.
QCoro::Task<void> warmUpShaderRendering(QStringList assets);

// Every bundled shader asset ("shaders/<name>.frag").
QStringList bundledShaderAssets();

} // namespace gl
