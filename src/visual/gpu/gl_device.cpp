/*
 * Carries out GPU work on an OpenGL 4.5 core context obtained through EGL, and lists the adapters
 * that can provide one. Opening takes a counted use of the EGL display, creates the context and
 * hands both to a GlDevice, which gives them back when destroyed. GL calls act on the current
 * context, so the device's work belongs between enter() and leave(). Handles are indexes into the
 * device's vectors and are resolved to GL names at use. Readback runs in order: copy into a
 * readback buffer, map_read to set a fence, poll until it signals, then take_mapped.
 */
#include "visual/gpu/gl_device.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/gpu_context/egl_current.hpp"
#include "visual/gpu/shaders.hpp"

namespace qlr::visual {

namespace {

// ---- displays shared by every device of the process --------------------------------------------

std::mutex& display_mutex() {
  static std::mutex m;
  return m;
}

// Number of uses per initialised display. Callers must hold display_mutex() while they touch the
// map.
std::map<EGLDisplay, int>& display_users() {
  static std::map<EGLDisplay, int> users;
  return users;
}

// Takes one use of a display and initialises it on the first. EGL does not count initialisations:
// a single eglTerminate ends the display for everyone in the process, so the count decides when
// that may happen.
bool acquire_display(EGLDisplay display) {
  if (display == EGL_NO_DISPLAY) return false;
  std::lock_guard lock(display_mutex());
  int& users = display_users()[display];
  if (users == 0) {
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
      // The [] lookup above has already inserted a zero entry; it is removed so that the map holds
      // initialised displays only.
      display_users().erase(display);
      return false;
    }
  }
  ++users;
  return true;
}

// Gives one use back. If an open device and an adapter listing share a display, the count goes 2
// to 1 when the listing ends and the display stays up; only the step to 0 terminates it.
void release_display(EGLDisplay display) {
  std::lock_guard lock(display_mutex());
  auto it = display_users().find(display);
  if (it == display_users().end()) return;
  if (--it->second == 0) {
    eglTerminate(display);
    display_users().erase(it);
  }
}

/// Holds one use of a display for a scope.
class DisplayUse {
 public:
  // A failed acquire is stored as EGL_NO_DISPLAY, so the destructor does not give back a use that
  // was never taken.
  explicit DisplayUse(EGLDisplay d) : display_(acquire_display(d) ? d : EGL_NO_DISPLAY) {}
  ~DisplayUse() {
    if (display_ != EGL_NO_DISPLAY) release_display(display_);
  }
  // A copy would give the same use back twice.
  DisplayUse(const DisplayUse&) = delete;
  DisplayUse& operator=(const DisplayUse&) = delete;
  EGLDisplay get() const { return display_; }
  // Passes the use to the caller, who then owes the release_display() call; the destructor no
  // longer makes it.
  EGLDisplay release() {
    EGLDisplay d = display_;
    display_ = EGL_NO_DISPLAY;
    return d;
  }

 private:
  EGLDisplay display_;
};

// Looks for a whole word in a space-separated list. Searching for EGL_EXT_device_drm may first hit
// EGL_EXT_device_drm_render_node; the character after the hit is '_', so the search goes on. A
// null list, which EGL returns when a query fails, counts as empty.
bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view all = list;
  std::size_t at = 0;
  while ((at = all.find(name, at)) != std::string_view::npos) {
    const bool starts = at == 0 || all[at - 1] == ' ';
    const bool ends = at + name.size() == all.size() || all[at + name.size()] == ' ';
    if (starts && ends) return true;
    at += name.size();
  }
  return false;
}

std::vector<EGLDeviceEXT> egl_devices() {
  // Querying without a display gives the client extensions. They are checked first because the
  // device query functions can be used only where this extension is offered.
  if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration")) return {};
  EGLint count = 0;
  if (!eglQueryDevicesEXT(0, nullptr, &count) || count <= 0) return {};
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (!eglQueryDevicesEXT(count, devices.data(), &count)) return {};
  // The second call reports how many devices it really wrote, which may be fewer than were
  // counted.
  devices.resize(static_cast<std::size_t>(count));
  return devices;
}

/// The display of a listed adapter (not yet initialised), and whether the device is a CPU.
EGLDisplay adapter_display(std::string_view backend, std::uint32_t index, bool* software) {
  if (backend == "device") {
    // The index is a position in a freshly queried list, so it names the same adapter only while
    // EGL lists the devices in the same order.
    const std::vector<EGLDeviceEXT> devices = egl_devices();
    if (index >= devices.size()) return EGL_NO_DISPLAY;
    if (software) {
      *software = has_extension(eglQueryDeviceStringEXT(devices[index], EGL_EXTENSIONS),
                                "EGL_MESA_device_software");
    }
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[index], nullptr);
  }
  if (backend == "surfaceless" && index == 0) {
    if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
      return EGL_NO_DISPLAY;
    }
    // This platform gives no device to ask, so a CPU renderer has to be recognised later by its
    // name.
    if (software) *software = false;
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  return EGL_NO_DISPLAY;
}

/// What the system tells of the DRM node behind a listed EGL device. Nothing for the surfaceless
/// display or a device without a node.
AdapterEvidence drm_evidence(std::string_view backend, std::uint32_t index) {
  AdapterEvidence evidence;
  if (backend != "device") return evidence;
  const std::vector<EGLDeviceEXT> devices = egl_devices();
  if (index >= devices.size()) return evidence;
  if (!has_extension(eglQueryDeviceStringEXT(devices[index], EGL_EXTENSIONS), "EGL_EXT_device_drm"))
    return evidence;
  const char* file = eglQueryDeviceStringEXT(devices[index], EGL_DRM_DEVICE_FILE_EXT);
  if (file == nullptr || *file == '\0') return evidence;
  // Only the last part of the node path is used: /dev/dri/card0 leads to
  // /sys/class/drm/card0/device.
  return drm_node_evidence(std::filesystem::path("/sys/class/drm") / std::filesystem::path(file).filename() /
                           "device");
}

EGLContext create_context(EGLDisplay display, bool debug) {
  // EGL starts each thread with OpenGL ES as the bound API, so desktop OpenGL must be bound before
  // the context is created.
  if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
  // Version 4.5 is the floor because the device relies on the glCreate* and glNamed* calls and on
  // glClipControl, which became core there.
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               4,
                               EGL_CONTEXT_MINOR_VERSION,
                               5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_DEBUG,
                               debug ? EGL_TRUE : EGL_FALSE,
                               EGL_NONE};
  // No config is named: passes draw into framebuffer objects, not an EGL surface. Nothing is
  // shared with another context either, so GL objects end with this one.
  return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

std::string gl_string(GLenum name) {
  const GLubyte* text = glGetString(name);
  // glGetString returns null on failure, and a std::string must not be built from null.
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Recognises Mesa's CPU rasterisers by name, which covers displays whose device extensions could
// not be asked.
bool is_software_renderer(const std::string& renderer) {
  return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
         renderer.find("swrast") != std::string::npos;
}

// ---- formats -----------------------------------------------------------------------------------

GLenum internal_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return GL_RGBA8;
    case TextureFormat::Rg32Float: return GL_RG32F;
    case TextureFormat::R32Float: return GL_R32F;
    case TextureFormat::Rgba16Float: return GL_RGBA16F;
    case TextureFormat::Depth32Float: return GL_DEPTH_COMPONENT32F;
  }
  return GL_RGBA8;
}

// Layout of the pixels on the CPU side of a transfer. Rgba16Float travels as 32-bit floats and GL
// converts, so its rows are twice as long as in the texture.
std::pair<GLenum, GLenum> pixel_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return {GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rg32Float: return {GL_RG, GL_FLOAT};
    case TextureFormat::R32Float: return {GL_RED, GL_FLOAT};
    case TextureFormat::Rgba16Float: return {GL_RGBA, GL_FLOAT};
    case TextureFormat::Depth32Float: return {GL_DEPTH_COMPONENT, GL_FLOAT};
  }
  return {GL_RGBA, GL_UNSIGNED_BYTE};
}

// Must agree with pixel_format, not with the stored format, because row lengths in bytes are
// divided by it: a 1024-byte row of Rgba16Float is 1024 / 16 = 64 texels.
std::uint32_t bytes_per_texel(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return 4;
    case TextureFormat::Rg32Float: return 8;
    case TextureFormat::R32Float: return 4;
    case TextureFormat::Rgba16Float: return 16;  // read back as four f32
    case TextureFormat::Depth32Float: return 4;
  }
  return 4;
}

void GLAPIENTRY debug_message(GLenum, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                              const void*) {
  // Performance hints and other notices are dropped; only errors are printed.
  if (type != GL_DEBUG_TYPE_ERROR) return;
  const std::string text = length < 0 ? std::string(message) : std::string(message, static_cast<std::size_t>(length));
  std::fprintf(stderr, "GpuRenderer: uncaptured GPU error: %s\n", text.c_str());
}

// Shortens a driver log to fit one error message: "bad token \r\nmore" becomes "bad token", and a
// log with nothing on its first line becomes "no message".
std::string first_line(std::string log) {
  const std::size_t end = log.find('\n');
  if (end != std::string::npos) log.resize(end);
  while (!log.empty() && (log.back() == '\r' || log.back() == ' ')) log.pop_back();
  return log.empty() ? "no message" : log;
}

// ---- the device --------------------------------------------------------------------------------

class GlDevice final : public GpuDevice {
 public:
  GlDevice(EGLDisplay display, EGLContext context, GpuInfo info) : display_(display), context_(context), info_(std::move(info)) {
    // Slot 0 of each list is a blank entry, so real handles start at 1 and 0 can stand for "none",
    // as in a pass without depth.
    buffers_.emplace_back();
    textures_.emplace_back();
    pipelines_.emplace_back();
    groups_.emplace_back();
    samplers_.emplace_back();
  }

  ~GlDevice() override {
    // The order matters: the context stops being current, is destroyed while its display is still
    // initialised, and only then is the display use given back. The GL objects are not deleted one
    // by one, since they go with the unshared context.
    scope_.reset();
    eglDestroyContext(display_, context_);
    release_display(display_);
  }

  const GpuInfo& info() const override { return info_; }

  void enter() override {
    // Calls may nest; only the outermost one makes the context current.
    if (depth_++ == 0) {
      try {
        scope_ = std::make_unique<platform::ScopedEglCurrent>(display_, context_);
      } catch (...) {
        // Without this the next enter() would find a depth of 1 and go on without a current
        // context.
        depth_ = 0;
        throw;
      }
    }
  }

  void leave() noexcept override {
    // For two enters, the first leave only lowers the depth to 1 and the second drops the scope. A
    // surplus leave does nothing.
    if (depth_ > 0 && --depth_ == 0) scope_.reset();
  }

  void set_up_context() {
    glEnable(GL_DEBUG_OUTPUT);
    // Messages arrive inside the GL call that caused them, on the same thread, so a debugger shows
    // the culprit on the stack.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(debug_message, nullptr);
    // Sets clip-space depth to 0..1 and the origin to the upper left. Under GL's defaults a shader
    // depth of 0 would land at 0.5, wasting half the range, and images would be stored the other
    // way up.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // The core profile refuses to draw without a vertex array object. This one stays empty because
    // no vertex attributes are set up here.
    glCreateVertexArrays(1, &empty_vao_);
  }

  GpuObject create_buffer(std::string_view label, std::uint64_t bytes, BufferUsage usage) override {
    Buffer b;
    b.size = bytes;
    b.usage = usage;
    glCreateBuffers(1, &b.name);
    // The storage is immutable, so its use is fixed now: a readback buffer can be mapped but not
    // filled by write_buffer, and other buffers the reverse. The initial contents are undefined.
    const GLbitfield flags = usage == BufferUsage::Readback ? GL_MAP_READ_BIT : GL_DYNAMIC_STORAGE_BIT;
    glNamedBufferStorage(b.name, static_cast<GLsizeiptr>(bytes), nullptr, flags);
    check_memory(label);
    // The parameter hides the method of the same name, hence `this->`.
    this->label(GL_BUFFER, b.name, label);
    buffers_.push_back(std::move(b));
    return static_cast<GpuObject>(buffers_.size() - 1);
  }

  GpuObject create_texture(std::string_view label, std::uint32_t width, std::uint32_t height,
                           TextureFormat format) override {
    Texture t;
    t.width = width;
    t.height = height;
    t.format = format;
    glCreateTextures(GL_TEXTURE_2D, 1, &t.name);
    glTextureStorage2D(t.name, 1, internal_format(format), static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    // These filters apply when a bind group has no sampler, because bind() then leaves the unit to
    // the texture's own parameters.
    if (format != TextureFormat::Depth32Float) {
      glTextureParameteri(t.name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTextureParameteri(t.name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    check_memory(label);
    this->label(GL_TEXTURE, t.name, label);
    textures_.push_back(t);
    return static_cast<GpuObject>(textures_.size() - 1);
  }

  GpuObject create_compute_pipeline(std::string_view label, std::string_view module_label,
                                    std::string_view source) override {
    const GLuint shader = compile(GL_COMPUTE_SHADER, module_label, stage_source(ShaderStage::Compute, source));
    const GLuint program = link(label, {shader});
    return add_pipeline(program);
  }

  GpuObject create_render_pipeline(std::string_view label, std::string_view module_label,
                                   std::string_view source) override {
    const GLuint vs = compile(GL_VERTEX_SHADER, module_label, stage_source(ShaderStage::Vertex, source));
    GLuint fs = 0;
    try {
      fs = compile(GL_FRAGMENT_SHADER, module_label, stage_source(ShaderStage::Fragment, source));
    } catch (...) {
      // link() normally deletes the shaders, but it is not reached when the fragment stage fails.
      glDeleteShader(vs);
      throw;
    }
    const GLuint program = link(label, {vs, fs});
    return add_pipeline(program);
  }

  GpuObject create_bind_group(std::string_view, std::span<const BindEntry> entries) override {
    // GL has no bind group object, so the entries are copied and their handles are looked up each
    // time bind() runs.
    groups_.emplace_back(entries.begin(), entries.end());
    return static_cast<GpuObject>(groups_.size() - 1);
  }

  GpuObject create_line_pipeline(const LinePipelineDesc& d) override {
    const GLuint vs = compile(GL_VERTEX_SHADER, d.module_label, stage_source(ShaderStage::Vertex, d.source, d.vertex_entry));
    GLuint fs = 0;
    try {
      fs = compile(GL_FRAGMENT_SHADER, d.module_label, stage_source(ShaderStage::Fragment, d.source, d.fragment_entry));
    } catch (...) {
      glDeleteShader(vs);
      throw;
    }
    const GLuint program = link(d.label, {vs, fs});
    // GL programs carry no depth or blend state, so both are stored beside the program and applied
    // by draw_pass before each draw.
    pipelines_.push_back({program, d.depth, d.blend});
    return static_cast<GpuObject>(pipelines_.size() - 1);
  }

  GpuObject create_sampler(std::string_view label) override {
    GLuint sampler = 0;
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Textures here have a single level, so this amounts to plain linear filtering.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, 32.0f);
    glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    this->label(GL_SAMPLER, sampler, label);
    samplers_.push_back(sampler);
    return static_cast<GpuObject>(samplers_.size() - 1);
  }

  void write_buffer(GpuObject buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // The range must lie inside the buffer; GL otherwise rejects the write with an error, which
    // debug_message prints.
    glNamedBufferSubData(buffers_.at(buffer).name, static_cast<GLintptr>(offset),
                         static_cast<GLsizeiptr>(bytes.size()), bytes.data());
  }

  void clear_buffer(GpuObject buffer) override {
    // Null data tells GL to fill the buffer with zeros.
    glClearNamedBufferData(buffers_.at(buffer).name, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
  }

  void clear_texture(GpuObject texture, const std::array<float, 4>& rgba) override {
    const Texture& t = textures_.at(texture);
    const auto [format, type] = pixel_format(t.format);
    (void)type;
    // The colour is passed as floats whatever the format, and GL converts: 1.0 becomes 255 in
    // Rgba8Unorm, and a two-channel texture takes the first two values.
    glClearTexImage(t.name, 0, format, GL_FLOAT, rgba.data());
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
  }

  void write_texture(GpuObject texture, std::span<const std::uint8_t> bytes, std::uint32_t bytes_per_row) override {
    const Texture& t = textures_.at(texture);
    const auto [format, type] = pixel_format(t.format);
    const std::uint32_t texel = bytes_per_texel(t.format);
    // GL reads through the raw pointer without knowing its length, so it is checked here. For
    // Rgba8Unorm 100 wide and 10 high, a row needs at least 400 bytes; with 512-byte rows the span
    // must hold 5120.
    if (bytes_per_row < t.width * texel || bytes.size() < std::size_t{bytes_per_row} * t.height) {
      throw std::runtime_error("texture upload shorter than the texture");
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL wants the row length in texels: 512 / 4 = 128, of which 100 are used and 28 skipped. A
    // row must therefore be a whole number of texels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / texel));
    glTextureSubImage2D(t.name, 0, 0, 0, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height), format, type,
                        bytes.data());
    // Pixel-store settings belong to the context and would carry over to later uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
  }

  void release_buffer(GpuObject buffer) override {
    Buffer& b = buffers_.at(buffer);
    if (b.mapped) glUnmapNamedBuffer(b.name);
    if (b.fence) glDeleteSync(b.fence);
    if (b.name) glDeleteBuffers(1, &b.name);
    // The slot is blanked but kept, so other handles do not shift, and a second release finds
    // nothing to free. A request still pending is dropped without an outcome being sent.
    b = Buffer{};
  }

  // GL takes commands directly, so there is no encoder to open.
  void begin_encoder(std::string_view) override {}

  void compute_pass(std::string_view label, GpuObject pipeline, GpuObject bind_group, std::uint32_t x,
                    std::uint32_t y, std::uint32_t z) override {
    // The result is only a flag that timing has started, not a GL query object.
    const GLuint query = begin_timing(label);
    glUseProgram(pipelines_.at(pipeline).program);
    bind(groups_.at(bind_group));
    glDispatchCompute(x, y, z);
    // GL does not order shader writes to buffers and images against later reads by itself. All
    // bits are set because the pass does not know how its results will be used next.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    end_timing(query);
  }

  void render_pass(std::string_view label, GpuObject pipeline, GpuObject bind_group, GpuObject target,
                   std::uint32_t vertices) override {
    const GLuint query = begin_timing(label);
    Texture& t = textures_.at(target);
    // The framebuffer is made on first use and kept with the texture for later passes.
    if (!t.framebuffer) {
      glCreateFramebuffers(1, &t.framebuffer);
      glNamedFramebufferTexture(t.framebuffer, GL_COLOR_ATTACHMENT0, t.name, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The scissor also limits clears, so it must be off before the target is cleared.
    glDisable(GL_SCISSOR_TEST);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, zero);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Fragments are summed without weights onto the zero clear: two triangles writing 0.25 and 0.5
    // to a pixel leave 0.75.
    glBlendFunc(GL_ONE, GL_ONE);
    glUseProgram(pipelines_.at(pipeline).program);
    bind(groups_.at(bind_group));
    glBindVertexArray(empty_vao_);
    // With no vertices the pass still clears its target.
    if (vertices > 0) glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices));
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    end_timing(query);
  }

  void draw_pass(std::string_view label, const PassTargets& targets, std::span<const DrawCall> draws) override {
    const GLuint query = begin_timing(label);
    const Texture& colour = textures_.at(targets.color);
    // Cached per colour and depth pair, with depth 0 for none. The device has no call that deletes
    // a texture, so a cached attachment does not go stale.
    GLuint& framebuffer = framebuffers_[{targets.color, targets.depth}];
    if (!framebuffer) {
      glCreateFramebuffers(1, &framebuffer);
      glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour.name, 0);
      if (targets.depth) glNamedFramebufferTexture(framebuffer, GL_DEPTH_ATTACHMENT, textures_.at(targets.depth).name, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(colour.width), static_cast<GLsizei>(colour.height));
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    // With `load` the colour drawn earlier is kept. Depth has no such choice and is cleared
    // whenever it is attached.
    if (!targets.load) glClearBufferfv(GL_COLOR, 0, targets.clear.data());
    if (targets.depth) {
      // A pipeline without depth writes may have left the mask off; clearing needs it on.
      glDepthMask(GL_TRUE);
      glClearBufferfv(GL_DEPTH, 0, &targets.clear_depth);
    }
    glBindVertexArray(empty_vao_);
    for (const DrawCall& c : draws) {
      const Pipeline& p = pipelines_.at(c.pipeline);
      // Without a depth target the pipeline's own depth state is overridden, so the test stays
      // off.
      apply_depth(targets.depth ? p.depth : DepthState::None);
      apply_blend(p.blend);
      glUseProgram(p.program);
      bind(groups_.at(c.bind_group));
      if (c.vertices > 0 && c.instances > 0) {
        // The first instance shifts the base instance only; gl_InstanceID in the shader still
        // counts from 0.
        glDrawArraysInstancedBaseInstance(GL_TRIANGLES, 0, static_cast<GLsizei>(c.vertices),
                                          static_cast<GLsizei>(c.instances), c.first_instance);
      }
    }
    glBindVertexArray(0);
    // Puts back the state that these draws may have changed, so the next pass does not inherit it.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    end_timing(query);
  }

  void copy_texture_to_buffer(GpuObject texture, GpuObject buffer, std::uint32_t bytes_per_row) override {
    const Texture& t = textures_.at(texture);
    const Buffer& b = buffers_.at(buffer);
    const auto [format, type] = pixel_format(t.format);
    // While a pack buffer is bound, the null pointer in glGetTextureImage means offset 0 in that
    // buffer. The copy is queued on the GPU and the CPU does not have to wait for the pixels.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, b.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / bytes_per_texel(t.format)));
    glGetTextureImage(t.name, 0, format, type, static_cast<GLsizei>(b.size), nullptr);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Left bound, it would make a later readback treat its pointer as an offset.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }

  void copy_buffer(GpuObject source, GpuObject destination, std::uint64_t bytes) override {
    glCopyNamedBufferSubData(buffers_.at(source).name, buffers_.at(destination).name, 0, 0,
                             static_cast<GLsizeiptr>(bytes));
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
  }

  // The commands have already been issued; flushing makes sure the driver starts on them without
  // waiting for the end.
  void submit() override { glFlush(); }

  void map_read(GpuObject buffer, MapOutcomeSender sender) override {
    Buffer& b = buffers_.at(buffer);
    if (b.fence) glDeleteSync(b.fence);
    // The fence covers commands issued before it, so the copy into the buffer must come before
    // map_read. An older fence is replaced, and so is an older sender.
    b.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // poll() tests the fence without flushing, so an unflushed fence might never signal.
    glFlush();
    b.pending.emplace(std::move(sender));
  }

  void poll(bool wait) override {
    // After glFinish all earlier fences have signalled, so a waiting poll settles every pending
    // request.
    if (wait) glFinish();
    for (Buffer& b : buffers_) {
      if (!b.pending) continue;
      // A timeout of 0 only asks for the state. An unsignalled fence leaves the request pending
      // for a later poll, while a failed wait ends it with `false`.
      const GLenum status = b.fence ? glClientWaitSync(b.fence, 0, 0) : GL_ALREADY_SIGNALED;
      if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) {
        if (status == GL_WAIT_FAILED) finish_map(b, false);
        continue;
      }
      b.mapped = glMapNamedBufferRange(b.name, 0, static_cast<GLsizeiptr>(b.size), GL_MAP_READ_BIT);
      finish_map(b, b.mapped != nullptr);
    }
  }

  void take_mapped(GpuObject buffer, std::vector<std::uint8_t>& out) override {
    Buffer& b = buffers_.at(buffer);
    // Nothing is mapped before a successful poll or after an earlier take, and the caller then
    // gets an empty vector.
    if (!b.mapped) {
      out.clear();
      return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(b.mapped);
    out.assign(bytes, bytes + b.size);
    // GL does not allow copies into a buffer mapped this way, so it is unmapped before its next
    // use. The bytes can be taken once per map.
    glUnmapNamedBuffer(b.name);
    b.mapped = nullptr;
  }

  void set_pass_timing(bool on) override { timing_ = on; }

  // Hands over the collected timings and leaves an empty list for the next ones.
  std::vector<PassTiming> take_pass_timings() override { return std::exchange(timings_, {}); }

 private:
  // A readback buffer moves through states: `fence` and `pending` are set by map_read, poll swaps
  // them for `mapped`, and take_mapped clears that.
  struct Buffer {
    GLuint name = 0;
    std::uint64_t size = 0;
    BufferUsage usage = BufferUsage::Uniform;
    GLsync fence = nullptr;
    void* mapped = nullptr;
    std::optional<MapOutcomeSender> pending;
  };
  struct Texture {
    GLuint name = 0;
    std::uint32_t width = 0, height = 0;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    GLuint framebuffer = 0;
  };
  struct Pipeline {
    GLuint program = 0;
    DepthState depth = DepthState::None;
    BlendState blend = BlendState::Replace;
  };

  static void apply_depth(DepthState d) {
    if (d == DepthState::None) {
      // Disabling the test also stops depth writes, so the mask needs no change.
      glDisable(GL_DEPTH_TEST);
      return;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(d == DepthState::LessEqual ? GL_LEQUAL : GL_LESS);
    // LessWrite and Less compare alike; only the former stores the new depth.
    glDepthMask(d == DepthState::LessWrite ? GL_TRUE : GL_FALSE);
  }

  static void apply_blend(BlendState b) {
    if (b == BlendState::Replace) {
      glDisable(GL_BLEND);
      return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    if (b == BlendState::Alpha) {
      // Colour is weighted by source alpha: 1.0 at alpha 0.25 over 0.6 gives 0.25 + 0.45 = 0.7.
      // Alpha uses a source factor of one, so 0.25 over 0.5 gives 0.25 + 0.375 = 0.625 coverage.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      // Colours add up, while the zero and one factors leave the target's alpha as it was.
      glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
    }
  }

  // Ends a request, so `pending` must be set. The fence and the sender are cleared before the
  // outcome goes out, and the buffer is then ready for a new request.
  void finish_map(Buffer& b, bool mapped) {
    if (b.fence) glDeleteSync(b.fence);
    b.fence = nullptr;
    MapOutcomeSender sender = std::move(*b.pending);
    b.pending.reset();
    sender.send(mapped);
  }

  void label(GLenum kind, GLuint name, std::string_view text) {
    // The length is passed because a string_view need not end in a zero byte.
    glObjectLabel(kind, name, static_cast<GLsizei>(text.size()), text.data());
  }

  void check_memory(std::string_view label) {
    // GL can hold several error flags and returns one per call, so the loop drains them all. Only
    // running out of memory throws; debug_message prints the others.
    GLenum error;
    bool out_of_memory = false;
    while ((error = glGetError()) != GL_NO_ERROR) out_of_memory = out_of_memory || error == GL_OUT_OF_MEMORY;
    if (out_of_memory) throw GpuError("out of GPU memory creating \"" + std::string(label) + "\"");
  }

  GLuint compile(GLenum stage, std::string_view module_label, const std::string& source) {
    const GLchar* text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      GLint length = 0;
      glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
      // The reported length includes the closing zero byte, and at least one byte is kept for an
      // empty log. Passing c_str() on then cuts the text at that zero.
      std::string log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
      glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
      glDeleteShader(shader);
      throw GpuError("shader \"" + std::string(module_label) + "\" does not compile: " + first_line(log.c_str()));
    }
    label(GL_SHADER, shader, module_label);
    return shader;
  }

  // Takes over the shaders: they are detached and deleted whether or not linking works, so callers
  // must not use them afterwards. A linked program keeps its own code.
  GLuint link(std::string_view pipeline_label, std::initializer_list<GLuint> shaders) {
    const GLuint program = glCreateProgram();
    for (GLuint s : shaders) glAttachShader(program, s);
    glLinkProgram(program);
    for (GLuint s : shaders) {
      glDetachShader(program, s);
      glDeleteShader(s);
    }
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      GLint length = 0;
      glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
      std::string log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
      glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
      glDeleteProgram(program);
      throw GpuError("pipeline \"" + std::string(pipeline_label) + "\" does not link: " + first_line(log.c_str()));
    }
    label(GL_PROGRAM, program, pipeline_label);
    return program;
  }

  GpuObject add_pipeline(GLuint program) {
    // Depth and blend keep their defaults, None and Replace. render_pass ignores them and sets its
    // own additive blending.
    pipelines_.push_back({program});
    return static_cast<GpuObject>(pipelines_.size() - 1);
  }

  void bind(const std::vector<BindEntry>& entries) {
    // GL attaches a sampler to each texture unit, whereas a group lists it as a separate entry. It
    // is looked up first because it may come after the textures; if there are several, the last
    // one serves them all.
    GLuint sampler = 0;
    for (const BindEntry& e : entries) {
      if (e.kind == BindKind::Sampler) sampler = samplers_.at(e.object);
    }
    for (const BindEntry& e : entries) {
      switch (e.kind) {
        case BindKind::Uniform:
          glBindBufferBase(GL_UNIFORM_BUFFER, e.binding, buffers_.at(e.object).name);
          break;
        case BindKind::Storage:
        case BindKind::ReadOnlyStorage:
          glBindBufferBase(GL_SHADER_STORAGE_BUFFER, e.binding, buffers_.at(e.object).name);
          break;
        case BindKind::Texture:
          glBindTextureUnit(e.binding, textures_.at(e.object).name);
          // Sampler 0 removes whatever an earlier group left on this unit.
          glBindSampler(e.binding, sampler);
          break;
        case BindKind::Sampler:
          break;
        case BindKind::StorageTexture: {
          const Texture& t = textures_.at(e.object);
          // Shaders may only write through this binding; to read the texture they need it bound as
          // a Texture entry.
          glBindImageTexture(e.binding, t.name, 0, GL_FALSE, 0, GL_WRITE_ONLY, internal_format(t.format));
          break;
        }
      }
    }
  }

  // Software rasterisers answer timer queries for compute work with zero, so a measured pass is
  // fenced on both sides and timed by the clock.
  GLuint begin_timing(std::string_view label) {
    if (!timing_) return 0;
    // Waits for earlier work so that its time is not charged to this pass.
    glFinish();
    // The entry is added at 0.0 and end_timing fills in the last one, so timed passes must not
    // nest.
    timings_.push_back({std::string(label), 0.0});
    timing_start_ = std::chrono::steady_clock::now();
    return 1;
  }

  void end_timing(GLuint started) {
    if (!started) return;
    // Waits until the pass has really finished; otherwise only the time to issue its commands
    // would be measured.
    glFinish();
    timings_.back().milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - timing_start_).count();
  }

  EGLDisplay display_;
  EGLContext context_;
  GpuInfo info_;
  // Number of enter() calls not yet matched by leave(); `scope_` is held while it is above 0.
  int depth_ = 0;
  std::unique_ptr<platform::ScopedEglCurrent> scope_;
  GLuint empty_vao_ = 0;
  bool timing_ = false;
  std::vector<PassTiming> timings_;
  std::chrono::steady_clock::time_point timing_start_;
  // Handles index these lists, so entries are added at the end and never removed.
  std::vector<Buffer> buffers_;
  std::vector<Texture> textures_;
  std::vector<Pipeline> pipelines_;
  std::vector<std::vector<BindEntry>> groups_;
  std::vector<GLuint> samplers_;
  std::map<std::pair<GpuObject, GpuObject>, GLuint> framebuffers_;
};

}  // namespace

// Probes each adapter by creating a short-lived context on it. An adapter whose display or context
// cannot be had is skipped, so the result may be shorter than the device list, and an unknown
// backend gives an empty one.
std::vector<AdapterFacts> list_gl_adapters(std::string_view backend) {
  std::vector<AdapterFacts> adapters;
  std::uint32_t count = 0;
  if (backend == "device") {
    count = static_cast<std::uint32_t>(egl_devices().size());
  } else if (backend == "surfaceless") {
    count = 1;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    bool software = false;
    // The display use lasts for one turn of the loop and is given back on every `continue` too.
    DisplayUse display(adapter_display(backend, i, &software));
    if (display.get() == EGL_NO_DISPLAY) continue;
    const EGLContext context = create_context(display.get(), false);
    if (context == EGL_NO_CONTEXT) continue;
    AdapterFacts facts;
    try {
      // Scoped to the try block, so the context is no longer current when it is destroyed, on
      // success or failure.
      platform::ScopedEglCurrent current(display.get(), context);
      facts.name = gl_string(GL_RENDERER);
      facts.driver = gl_string(GL_VENDOR);
      facts.driver_info = gl_string(GL_VERSION);
      GLint side = 0;
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
      facts.max_texture_side = side > 0 ? static_cast<std::uint32_t>(side) : 0;
    } catch (const std::exception&) {
      eglDestroyContext(display.get(), context);
      continue;
    }
    eglDestroyContext(display.get(), context);
    AdapterEvidence evidence = drm_evidence(backend, i);
    // Either sign is enough: the device's extension or a known renderer name.
    evidence.software = software || is_software_renderer(facts.name);
    facts.kind = classify_adapter(evidence);
    facts.backend = std::string(backend);
    // The index in the backend's own list, not in `adapters`: if device 0 is skipped, device 1
    // comes first here but keeps index 1, which adapter_display needs to find it again.
    facts.backend_index = i;
    adapters.push_back(std::move(facts));
  }
  return adapters;
}

// Looks the adapter up again by backend and index, then builds a device on it. Failure to get a
// display or a context is reported as GpuError.
std::unique_ptr<GpuDevice> open_gl_device(const AdapterFacts& adapter, std::uint32_t size) {
  (void)size;
  DisplayUse display(adapter_display(adapter.backend, adapter.backend_index, nullptr));
  if (display.get() == EGL_NO_DISPLAY) throw GpuError("the adapter's EGL display cannot be opened");
  const EGLContext context = create_context(display.get(), true);
  if (context == EGL_NO_CONTEXT) {
    // The EGL error is read before `display` is released during unwinding, whose own EGL calls
    // would overwrite it.
    throw GpuError("no OpenGL 4.5 core context: " + platform::egl_error_text(eglGetError()));
  }
  GpuInfo info = adapter_gpu_info(adapter);
  // From here the device owns the display use and the context, and its destructor gives both back.
  auto device = std::make_unique<GlDevice>(display.release(), context, std::move(info));
  // set_up_context issues GL calls, so the device must be entered first. The scope refers to the
  // device object itself, which stays in place when the pointer is returned.
  DeviceScope scope(*device);
  device->set_up_context();
  return device;
}

}  // namespace qlr::visual
