#include "graphics/shader_image.h"
#include "core/async.h"
#include "core/log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <utility>

namespace gl {

struct FragmentProgram::Compiled {
    std::unique_ptr<QOpenGLShaderProgram> program;
    std::vector<int> floatLocations;
    std::vector<int> samplerLocations;
    int pixelRatioLocation = -1;
};

FragmentProgram::~FragmentProgram() = default;

namespace {

// The loader's own uniforms; their names end in an underscore so they cannot clash
// with an asset's, and the interface parser never sees them (they are not in the asset).
constexpr char kDesktopPreamble[] = "#version 330 core\n";
constexpr char kEsPreamble[] =
    "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n";
constexpr char kCommonPreamble[] =
    "uniform float uPixelRatio_;\n"
    "vec2 fragPosition() { return gl_FragCoord.xy / uPixelRatio_; }\n"
    "#line 1\n";

// Window y runs from the target's first row in memory, which fragPosition() takes as the
// top: the read-back then gives the picture's rows in order, straight into each image.
constexpr char kVertexBody[] =
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// How many uploaded images the renderer keeps: enough for every graph and strip
// on screen at once, so unchanged images are not uploaded again.
constexpr size_t kTextureCacheSize = 64;

QString stripComments(const QString &source) {
    static const QRegularExpression comments(QStringLiteral(R"(/\*[\s\S]*?\*/|//[^\n]*)"));
    QString s = source;
    return s.replace(comments, QStringLiteral(" "));
}

class Renderer {
public:
    // Made in three steps so that the slow first one (where the driver is loaded) can
    // run on a worker thread: the context on any thread, the surface on the GUI thread
    // (it may be a hidden window), then prepare() on the context's thread.
    bool createContext() {
        context_ = std::make_unique<QOpenGLContext>();
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(0);
        format.setStencilBufferSize(0);
        context_->setFormat(format);
        if (context_->create()) return true;
        // Platforms without desktop GL (or without 3.3): whatever the platform offers.
        context_->setFormat(QSurfaceFormat());
        return context_->create();
    }

    bool createSurface() {
        surface_ = std::make_unique<QOffscreenSurface>();
        surface_->setFormat(context_->format());
        surface_->create();
        return surface_->isValid();
    }

    bool prepare() {
        if (!context_->makeCurrent(surface_.get())) return false;
        const QSurfaceFormat actual = context_->format();
        const bool enough = context_->isOpenGLES() ? actual.majorVersion() >= 3
                                                   : std::pair(actual.majorVersion(), actual.minorVersion()) >=
                                                         std::pair(3, 3);
        vao_ = std::make_unique<QOpenGLVertexArrayObject>();
        if (!enough || !vao_->create()) return false;
        GLint maxSize = 0;
        context_->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        maxTargetSize_ = std::max(1024, int(maxSize));
        return true;
    }

    // From a worker that made the context: hands it and its objects to the GUI thread.
    void moveTo(QThread *thread) {
        context_->doneCurrent();
        context_->moveToThread(thread);
        if (vao_) vao_->moveToThread(thread);
    }

    QThread *contextThread() const { return context_ ? context_->thread() : nullptr; }

    // A context that failed on a worker goes there; the surface stays for the GUI thread.
    void dropContext() {
        if (context_) context_->doneCurrent();
        vao_.reset();
        context_.reset();
    }

    ~Renderer() {
        if (context_ && surface_ && context_->thread() == QThread::currentThread() &&
            context_->makeCurrent(surface_.get())) {
            auto *f = context_->extraFunctions();
            for (auto &t : textures_) f->glDeleteTextures(1, &t.id);
            if (blankTexture_) f->glDeleteTextures(1, &blankTexture_);
            if (targetFbo_) f->glDeleteFramebuffers(1, &targetFbo_);
            if (targetTexture_) f->glDeleteTextures(1, &targetTexture_);
            vao_.reset();
            context_->doneCurrent();
        }
    }

    bool isEs() const { return context_->isOpenGLES(); }
    int maxTargetSize() const { return maxTargetSize_; }

    // On the context's thread.
    std::unique_ptr<FragmentProgram::Compiled> compile(const QString &source, const QStringList &floats,
                                                       const QStringList &samplers, QString *error) {
        if (!context_->makeCurrent(surface_.get())) {
            *error = QStringLiteral("the OpenGL context cannot be made current");
            return nullptr;
        }
        const QByteArray version = isEs() ? kEsPreamble : kDesktopPreamble;
        auto program = std::make_unique<QOpenGLShaderProgram>();
        if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, version + kVertexBody)) {
            *error = program->log();
            return nullptr;
        }
        if (!program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                              version + kCommonPreamble + source.toUtf8())) {
            *error = program->log();
            return nullptr;
        }
        if (!program->link()) {
            *error = program->log();
            return nullptr;
        }
        auto compiled = std::make_unique<FragmentProgram::Compiled>();
        for (const QString &n : floats) compiled->floatLocations.push_back(program->uniformLocation(n));
        for (const QString &n : samplers) compiled->samplerLocations.push_back(program->uniformLocation(n));
        compiled->pixelRatioLocation = program->uniformLocation("uPixelRatio_");
        compiled->program = std::move(program);
        return compiled;
    }

    QImage render(const FragmentProgram::Compiled &compiled, const std::vector<float> &floats,
                  const std::vector<QImage> &samplers, QSize pixels, qreal ratio) {
        QImage image;
        QImage *band = &image;
        if (!renderBands(compiled, floats, samplers, pixels, ratio, std::span<QImage *const>(&band, 1))) return {};
        return image;
    }

    // One draw over a target of the bands stacked top to bottom, each read back into its
    // own image (whose memory is used again when it already has the size and format).
    bool renderBands(const FragmentProgram::Compiled &compiled, const std::vector<float> &floats,
                     const std::vector<QImage> &samplers, QSize band, qreal ratio, std::span<QImage *const> bands) {
        const QSize pixels(band.width(), band.height() * int(bands.size()));
        if (!context_->makeCurrent(surface_.get())) return false;
        auto *f = context_->extraFunctions();
        if (!ensureTarget(pixels)) return false;
        f->glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
        f->glViewport(0, 0, pixels.width(), pixels.height());
        f->glDisable(GL_BLEND);
        f->glDisable(GL_DEPTH_TEST);
        f->glClearColor(0, 0, 0, 0);
        f->glClear(GL_COLOR_BUFFER_BIT);

        compiled.program->bind();
        for (size_t i = 0; i < floats.size() && i < compiled.floatLocations.size(); ++i)
            if (compiled.floatLocations[i] >= 0) f->glUniform1f(compiled.floatLocations[i], floats[i]);
        if (compiled.pixelRatioLocation >= 0) f->glUniform1f(compiled.pixelRatioLocation, float(ratio));
        ++useCounter_;
        // Uploads first: an upload binds its texture to the active unit, which would
        // replace what an earlier sampler had been given there.
        textureIds_.clear();
        for (size_t i = 0; i < compiled.samplerLocations.size(); ++i)
            textureIds_.push_back(i < samplers.size() ? textureFor(samplers[i]) : blankTexture());
        for (size_t i = 0; i < textureIds_.size(); ++i) {
            f->glActiveTexture(GLenum(GL_TEXTURE0 + i));
            f->glBindTexture(GL_TEXTURE_2D, textureIds_[i]);
            if (compiled.samplerLocations[i] >= 0) f->glUniform1i(compiled.samplerLocations[i], GLint(i));
        }
        vao_->bind();
        f->glDrawArrays(GL_TRIANGLES, 0, 3);
        vao_->release();

        // Desktop GL reads BGRA, which is the raster engine's own ARGB32 order here: the
        // image is then drawn without a conversion at every paint.
        const QImage::Format format = readsBgra() ? QImage::Format_ARGB32_Premultiplied
                                                  : QImage::Format_RGBA8888_Premultiplied;
        f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        int y = 0;
        for (QImage *image : bands) {
            if (image->size() != band || image->format() != format) *image = QImage(band, format);
            if (image->isNull()) break;
            image->setDevicePixelRatio(ratio);
            f->glPixelStorei(GL_PACK_ROW_LENGTH, int(image->bytesPerLine() / 4));
            f->glReadPixels(0, y, band.width(), band.height(), readsBgra() ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE,
                            image->bits());
            y += band.height();
        }
        f->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        f->glBindFramebuffer(GL_FRAMEBUFFER, context_->defaultFramebufferObject());
        compiled.program->release();
        return y == pixels.height();
    }

private:
    bool readsBgra() const { return !context_->isOpenGLES() && QSysInfo::ByteOrder == QSysInfo::LittleEndian; }

    // The target only grows. Its texture is given in the order it is read back, so that a
    // driver free to choose the storage (Mesa, for an unsized format) keeps that order and
    // the read-back is a plain copy rather than a conversion of every pixel.
    bool ensureTarget(QSize pixels) {
        if (targetFbo_ && targetSize_.width() >= pixels.width() && targetSize_.height() >= pixels.height())
            return true;
        auto *f = context_->extraFunctions();
        const QSize size = targetSize_.expandedTo(pixels);
        if (!targetTexture_) f->glGenTextures(1, &targetTexture_);
        f->glBindTexture(GL_TEXTURE_2D, targetTexture_);
        setParameters();
        if (readsBgra())
            f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                            nullptr);
        else
            f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                            nullptr);
        if (!targetFbo_) f->glGenFramebuffers(1, &targetFbo_);
        f->glBindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
        f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTexture_, 0);
        const bool complete = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        f->glBindFramebuffer(GL_FRAMEBUFFER, context_->defaultFramebufferObject());
        targetSize_ = complete ? size : QSize();
        return complete;
    }

    GLuint blankTexture() {
        if (blankTexture_) return blankTexture_;
        auto *f = context_->extraFunctions();
        f->glGenTextures(1, &blankTexture_);
        f->glBindTexture(GL_TEXTURE_2D, blankTexture_);
        const uint32_t zero = 0;
        setParameters();
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
        return blankTexture_;
    }

    void setParameters() {
        auto *f = context_->extraFunctions();
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    GLuint textureFor(const QImage &source) {
        if (source.isNull()) return blankTexture();
        const qint64 key = source.cacheKey();
        for (auto &t : textures_) {
            if (t.key == key) {
                t.lastUse = useCounter_;
                return t.id;
            }
        }
        const QImage image = source.format() == QImage::Format_RGBA8888 ||
                                     source.format() == QImage::Format_RGBA8888_Premultiplied
                                 ? source
                                 : source.convertToFormat(QImage::Format_RGBA8888);
        auto *f = context_->extraFunctions();
        // Reuse the least recently used slot once the cache is full.
        Texture *slot = nullptr;
        if (textures_.size() < kTextureCacheSize) {
            textures_.push_back({});
            slot = &textures_.back();
            f->glGenTextures(1, &slot->id);
        } else {
            slot = &*std::min_element(textures_.begin(), textures_.end(),
                                      [](const Texture &a, const Texture &b) { return a.lastUse < b.lastUse; });
        }
        slot->key = key;
        slot->lastUse = useCounter_;
        f->glBindTexture(GL_TEXTURE_2D, slot->id);
        setParameters();
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, int(image.bytesPerLine() / 4));
        if (slot->size == image.size()) {
            f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                               image.constBits());
        } else {
            f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, image.constBits());
            slot->size = image.size();
        }
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return slot->id;
    }

    struct Texture {
        qint64 key = 0;
        GLuint id = 0;
        QSize size;
        uint64_t lastUse = 0;
    };

    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOpenGLVertexArrayObject> vao_;
    GLuint targetTexture_ = 0;
    GLuint targetFbo_ = 0;
    QSize targetSize_;
    std::vector<Texture> textures_;
    GLuint blankTexture_ = 0;
    uint64_t useCounter_ = 0;
    int maxTargetSize_ = 4096;
    std::vector<GLuint> textureIds_;
};

// Tells awaiting warm-ups that the renderer is settled (ready or unavailable).
class WarmupNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notify() { emit settled(); }
signals:
    void settled();
};

// A warm-up under way. The GUI thread and the worker take turns, each handing over to
// the other with a queued call (so nothing is shared at the same time and nobody waits):
// the worker makes the context, the GUI thread the surface, the worker the programs, and
// the GUI thread takes everything over.
struct Warmup {
    std::atomic<bool> abort = false;
    bool contextMade = false;
    bool surfaceMade = false;
    bool ok = false;
    std::unique_ptr<Renderer> renderer = std::make_unique<Renderer>();
    struct Source {
        QString asset, text;
        QStringList floats, samplers;
        std::unique_ptr<FragmentProgram::Compiled> compiled;
    };
    std::vector<Source> sources;
    QThread *thread = nullptr;
    QObject *worker = nullptr; // lives in thread
    QThread *gui = nullptr;
};

// The process's one renderer and how far it got. GUI thread only.
enum class Stage { notStarted, warming, ready, unavailable, shutDown };
Stage g_stage = Stage::notStarted;
Renderer *g_renderer = nullptr;
std::shared_ptr<Warmup> g_warmup;

bool onGuiThread() {
    QCoreApplication *app = QCoreApplication::instance();
    return qobject_cast<QGuiApplication *>(app) && QThread::currentThread() == app->thread();
}

WarmupNotifier &warmupNotifier() {
    static auto *notifier = new WarmupNotifier; // lives as long as the process
    return *notifier;
}

std::map<QString, std::shared_ptr<FragmentProgram>> &programCache() {
    static std::map<QString, std::shared_ptr<FragmentProgram>> cache;
    return cache;
}

void shutdownRenderer();

void installShutdown() {
    static bool installed = false;
    if (std::exchange(installed, true)) return;
    // Free the GL objects while the platform still exists; afterwards nothing renders.
    // The post routine covers applications that end without aboutToQuit (tests).
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, shutdownRenderer);
    qAddPostRoutine(shutdownRenderer);
}

// Ends the warm-up's thread, after whatever it still has queued: its work is over (or, at
// shutdown, abandoned), so this joins a thread with nothing left to do, or one finishing
// its driver load. A context it still holds is dropped there, on its own thread.
void endWarmupThread(const std::shared_ptr<Warmup> &w) {
    QThread *thread = w->thread;
    QMetaObject::invokeMethod(
        w->worker,
        [w, thread] {
            if (w->renderer && w->renderer->contextThread() == QThread::currentThread()) w->renderer->dropContext();
            thread->quit();
        },
        Qt::QueuedConnection);
    thread->wait();
    delete w->worker;
    delete thread;
    w->worker = nullptr;
    w->thread = nullptr;
}

void compileOnGuiThread(FragmentProgram &program);

// On the GUI thread, the last turn: the renderer and the programs come over.
void finishWarmup(const std::shared_ptr<Warmup> &w) {
    if (g_warmup != w) return; // shut down meanwhile
    g_warmup.reset();
    endWarmupThread(w);
    if (w->ok && !w->abort) {
        g_renderer = w->renderer.release();
        g_stage = Stage::ready;
        for (auto &source : w->sources) {
            if (!source.compiled) continue; // a later load compiles again and reports why
            auto &cached = programCache()[source.asset];
            if (!cached) cached = FragmentProgram::interfaceOnly(source.asset, source.text);
            cached->adoptCompiled(std::move(source.compiled));
        }
    } else {
        // Not on a worker, at least: make it here, once.
        w->renderer.reset();
        g_stage = Stage::notStarted;
    }
    // Programs loaded during the warm-up that it did not compile.
    for (auto &[asset, program] : programCache())
        if (!program->compiled()) compileOnGuiThread(*program);
    warmupNotifier().notify();
}

void shutdownRenderer() {
    if (g_stage == Stage::shutDown) return;
    if (const auto w = g_warmup) {
        g_warmup.reset();
        w->abort = true;
        endWarmupThread(w);
        w->renderer.reset();
    }
    delete g_renderer;
    g_renderer = nullptr;
    g_stage = Stage::shutDown;
    warmupNotifier().notify();
}

// The worker's two turns, run in the warm-up thread's event loop.
class WarmupWorker : public QObject {
public:
    explicit WarmupWorker(std::weak_ptr<Warmup> warmup) : warmup_(std::move(warmup)) {}

    // The context: asking loads the platform's GL integration and with it the driver, the
    // slow part, hence here. The integration is made lazily by whoever asks first; the GUI
    // thread does not ask while a warm-up runs (the application has no GL windows).
    void makeContext() {
        auto w = warmup_.lock();
        if (!w) return;
        w->contextMade = !w->abort && QOpenGLContext::supportsThreadedOpenGL() && w->renderer->createContext();
        QMetaObject::invokeMethod(&warmupNotifier(), [w] { giveSurface(w); }, Qt::QueuedConnection);
    }

    // The programs, once the GUI thread made the surface.
    void makePrograms() {
        auto w = warmup_.lock();
        if (!w) return;
        Renderer &r = *w->renderer;
        bool ok = w->contextMade && w->surfaceMade && !w->abort && r.prepare();
        if (ok) {
            for (auto &source : w->sources) {
                if (w->abort) break;
                QString error;
                source.compiled = r.compile(stripComments(source.text), source.floats, source.samplers, &error);
                if (!source.compiled) continue;
                // The driver finishes a program at its first draw (tens of milliseconds with
                // a software renderer): one small draw here, so the first frame does not wait.
                r.render(*source.compiled, std::vector<float>(size_t(source.floats.size()), 1.0f), {}, QSize(8, 8), 1.0);
                source.compiled->program->moveToThread(w->gui);
            }
            r.moveTo(w->gui);
        } else {
            r.dropContext();
        }
        w->ok = ok;
        QMetaObject::invokeMethod(&warmupNotifier(), [w] { finishWarmup(w); }, Qt::QueuedConnection);
    }

private:
    // On the GUI thread: the surface must be made there.
    static void giveSurface(const std::shared_ptr<Warmup> &w) {
        if (g_warmup != w) return;
        w->surfaceMade = w->contextMade && !w->abort && w->renderer->createSurface();
        auto *worker = static_cast<WarmupWorker *>(w->worker);
        QMetaObject::invokeMethod(worker, [worker] { worker->makePrograms(); }, Qt::QueuedConnection);
    }

    std::weak_ptr<Warmup> warmup_;
};

// The renderer for the calling thread: only the GUI thread renders. Made at once when
// nobody started a warm-up; none while one runs (draws meanwhile are skipped).
Renderer *renderer() {
    if (!onGuiThread()) return nullptr;
    if (g_stage == Stage::notStarted) {
        auto r = std::make_unique<Renderer>();
        if (r->createContext() && r->createSurface() && r->prepare()) {
            g_renderer = r.release();
            g_stage = Stage::ready;
        } else {
            g_stage = Stage::unavailable;
        }
        installShutdown();
    }
    return g_stage == Stage::ready ? g_renderer : nullptr;
}

void compileOnGuiThread(FragmentProgram &program) {
    Renderer *r = renderer();
    if (!r) return;
    QFile file(QStringLiteral(":/") + program.name());
    if (!file.open(QIODevice::ReadOnly)) return;
    QString error;
    auto compiled = r->compile(stripComments(QString::fromUtf8(file.readAll())), program.floatNames(),
                               program.samplerNames(), &error);
    if (compiled) program.adoptCompiled(std::move(compiled));
    else logWarning(QStringLiteral("cannot compile %1: %2").arg(program.name(), error));
}

} // namespace

void FragmentProgram::parseInterface(const QString &source, QStringList *floats, QStringList *samplers) {
    static const QRegularExpression declaration(
        QStringLiteral(R"(\buniform\s+(?:(?:lowp|mediump|highp)\s+)?(float|sampler2D)\s+([A-Za-z_]\w*)\s*;)"));
    auto it = declaration.globalMatch(stripComments(source));
    while (it.hasNext()) {
        const auto m = it.next();
        (m.captured(1) == QLatin1String("float") ? floats : samplers)->append(m.captured(2));
    }
}

std::shared_ptr<FragmentProgram> FragmentProgram::interfaceOnly(const QString &name, const QString &source) {
    std::shared_ptr<FragmentProgram> program(new FragmentProgram);
    program->name_ = name;
    parseInterface(source, &program->floatNames_, &program->samplerNames_);
    return program;
}

std::shared_ptr<FragmentProgram> FragmentProgram::fromSource(const QString &name, const QString &source) {
    auto program = interfaceOnly(name, source);
    Renderer *renderer = gl::renderer();
    if (!renderer) throw ShaderLoadError(("cannot load " + name + ": OpenGL is not available").toStdString());
    QString error;
    program->compiled_ = renderer->compile(stripComments(source), program->floatNames_, program->samplerNames_, &error);
    if (!program->compiled_) throw ShaderLoadError(("cannot compile " + name + ": " + error).toStdString());
    return program;
}

std::shared_ptr<FragmentProgram> FragmentProgram::load(const QString &asset) {
    auto &cache = programCache();
    if (auto it = cache.find(asset); it != cache.end()) return it->second;
    QFile file(QStringLiteral(":/") + asset);
    if (!file.open(QIODevice::ReadOnly))
        throw ShaderLoadError(("cannot load " + asset + ": no such asset").toStdString());
    const QString source = QString::fromUtf8(file.readAll());
    // While the warm-up runs, the program is compiled when it ends; until then its shaders
    // draw nothing.
    auto program = g_stage == Stage::warming && onGuiThread() ? interfaceOnly(asset, source) : fromSource(asset, source);
    cache.emplace(asset, program);
    return program;
}

ProgramLoader defaultProgramLoader() {
    return [](const QString &asset) {
        // The first program asked for on the GUI thread sets up OpenGL on a worker rather
        // than here: the driver's load would hold up the UI thread. Its shaders draw
        // nothing until the warm-up has compiled them.
        if (g_stage == Stage::notStarted && onGuiThread())
            detach(warmUpShaderRendering(bundledShaderAssets()), QStringLiteral("shader warm-up"));
        return FragmentProgram::load(asset);
    };
}

void FragmentProgram::adoptCompiled(std::unique_ptr<Compiled> compiled) { compiled_ = std::move(compiled); }

bool shaderRenderingAvailable() { return renderer() != nullptr; }

QStringList bundledShaderAssets() {
    QStringList assets;
    for (const QString &name : QDir(QStringLiteral(":/shaders")).entryList({QStringLiteral("*.frag")}, QDir::Files))
        assets << QStringLiteral("shaders/") + name;
    return assets;
}

QCoro::Task<void> warmUpShaderRendering(QStringList assets) {
    if (g_stage == Stage::notStarted && onGuiThread()) {
        auto w = std::make_shared<Warmup>();
        for (const QString &asset : assets) {
            QFile file(QStringLiteral(":/") + asset);
            if (!file.open(QIODevice::ReadOnly)) continue; // load() reports it
            Warmup::Source source{asset, QString::fromUtf8(file.readAll()), {}, {}, {}};
            FragmentProgram::parseInterface(source.text, &source.floats, &source.samplers);
            w->sources.push_back(std::move(source));
        }
        w->gui = QThread::currentThread();
        warmupNotifier(); // made here, so that it lives on the GUI thread
        w->thread = new QThread;
        w->thread->setObjectName(QStringLiteral("shader warm-up"));
        auto *worker = new WarmupWorker(w);
        worker->moveToThread(w->thread);
        w->worker = worker;
        g_warmup = w;
        g_stage = Stage::warming;
        installShutdown();
        w->thread->start();
        QMetaObject::invokeMethod(worker, [worker] { worker->makeContext(); }, Qt::QueuedConnection);
    }
    if (g_stage == Stage::warming) co_await qCoro(&warmupNotifier(), &WarmupNotifier::settled);
}

FragmentShader::FragmentShader(std::shared_ptr<FragmentProgram> program)
    : program_(std::move(program)), floats_(size_t(program_->floatCount()), 0.0f),
      samplers_(size_t(program_->samplerCount())) {}

void FragmentShader::setFloat(int index, float value) {
    if (index >= 0 && size_t(index) < floats_.size()) floats_[size_t(index)] = value;
}

float FragmentShader::floatValue(int index) const {
    return index >= 0 && size_t(index) < floats_.size() ? floats_[size_t(index)] : 0.0f;
}

void FragmentShader::setImageSampler(int index, QImage image) {
    if (index >= 0 && size_t(index) < samplers_.size()) samplers_[size_t(index)] = std::move(image);
}

const QImage &FragmentShader::imageSampler(int index) const {
    static const QImage none;
    return index >= 0 && size_t(index) < samplers_.size() ? samplers_[size_t(index)] : none;
}

QImage FragmentShader::render(QSize logicalSize, qreal devicePixelRatio) const {
    if (!program_->compiled() || logicalSize.isEmpty()) return {};
    if (!(devicePixelRatio > 0)) devicePixelRatio = 1.0;
    Renderer *renderer = gl::renderer();
    if (!renderer) return {};
    const QSize pixels(int(std::ceil(logicalSize.width() * devicePixelRatio)),
                       int(std::ceil(logicalSize.height() * devicePixelRatio)));
    // Beyond what the GL implementation can allocate for the target: nothing to draw.
    if (pixels.width() > renderer->maxTargetSize() || pixels.height() > renderer->maxTargetSize()) return {};
    return renderer->render(*program_->compiled(), floats_, samplers_, pixels, devicePixelRatio);
}

bool FragmentShader::renderBands(QSize logicalBand, qreal devicePixelRatio, std::span<QImage *const> bands) const {
    if (!program_->compiled() || logicalBand.isEmpty() || bands.empty()) return false;
    if (!(devicePixelRatio > 0)) devicePixelRatio = 1.0;
    Renderer *renderer = gl::renderer();
    if (!renderer) return false;
    const QSize band(int(std::ceil(logicalBand.width() * devicePixelRatio)),
                     int(std::ceil(logicalBand.height() * devicePixelRatio)));
    const int64_t height = int64_t(band.height()) * int64_t(bands.size());
    if (band.width() > renderer->maxTargetSize() || height > renderer->maxTargetSize()) return false;
    return renderer->renderBands(*program_->compiled(), floats_, samplers_, band, devicePixelRatio, bands);
}

bool FragmentShader::paint(QPainter &painter, const QRectF &rect, const QPainterPath *clip) const {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage image = render(rect.size().toSize(), ratio);
    if (image.isNull()) return false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (clip && ratio == 1.0) {
        // A texture brush gives the clip an antialiased edge, which a clip path would not.
        QBrush brush(image);
        brush.setTransform(QTransform::fromTranslate(rect.x(), rect.y()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(brush);
        painter.drawPath(*clip);
    } else {
        if (clip) painter.setClipPath(*clip);
        painter.drawImage(rect.topLeft(), image);
    }
    painter.restore();
    return true;
}

} // namespace gl

#include "shader_image.moc"
