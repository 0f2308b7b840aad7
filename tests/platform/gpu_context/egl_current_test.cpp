// Borrowing a thread whose window context is current: the scope swaps to the EGL context and puts
// the GLX context back on every way out.

#include <gtest/gtest.h>
// gtest first: the X headers define None as a macro.
#include "platform/gpu_context/egl_current.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>

#include <stdexcept>
#include <string>

#include "platform/x11/x_display.hpp"

namespace qlr::platform {
namespace {

/// A GLX context current on a small pbuffer, as the editor's window context would be.
struct GlxCurrent {
  Display* display = nullptr;
  GLXContext context = nullptr;
  GLXPbuffer pbuffer = 0;

  GlxCurrent() {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (!configs || count == 0) return;
    const int size[] = {GLX_PBUFFER_WIDTH, 8, GLX_PBUFFER_HEIGHT, 8, None};
    pbuffer = glXCreatePbuffer(display, configs[0], size);
    context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    XFree(configs);
    if (context) glXMakeContextCurrent(display, pbuffer, pbuffer, context);
  }
  ~GlxCurrent() {
    if (!display) return;
    glXMakeContextCurrent(display, None, None, nullptr);
    if (context) glXDestroyContext(display, context);
    if (pbuffer) glXDestroyPbuffer(display, pbuffer);
    XCloseDisplay(display);
  }
};

/// An off-screen EGL context on the first EGL device.
struct EglOffscreen {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;

  EglOffscreen() {
    auto query = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!query || !platform_display) return;
    EGLDeviceEXT device;
    EGLint count = 0;
    if (!query(1, &device, &count) || count < 1) return;
    display = platform_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
    if (!eglInitialize(display, nullptr, nullptr)) return;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  }
  ~EglOffscreen() {
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  }
};

TEST(ScopedEglCurrent, SwapsAwayFromGlxAndBackOnEveryExit) {
  if (!testing::XDisplay::get().usable()) GTEST_SKIP() << "no X display";
  GlxCurrent glx;
  if (!glx.context) GTEST_SKIP() << "no GLX context";
  EglOffscreen egl;
  if (egl.context == EGL_NO_CONTEXT) GTEST_SKIP() << "no EGL context";
  ASSERT_EQ(glXGetCurrentContext(), glx.context);

  {
    ScopedEglCurrent outer(egl.display, egl.context);
    EXPECT_EQ(eglGetCurrentContext(), egl.context);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    {
      ScopedEglCurrent nested(egl.display, egl.context);
      EXPECT_EQ(eglGetCurrentContext(), egl.context);
    }
    EXPECT_EQ(eglGetCurrentContext(), egl.context) << "a nested scope leaves the outer one current";
  }
  EXPECT_EQ(glXGetCurrentContext(), glx.context);
  EXPECT_EQ(glXGetCurrentDrawable(), glx.pbuffer);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

  EXPECT_THROW(
      {
        ScopedEglCurrent scope(egl.display, egl.context);
        throw std::runtime_error("GPU work failed");
      },
      std::runtime_error);
  EXPECT_EQ(glXGetCurrentContext(), glx.context);

  // A context that cannot be made current: the error names the EGL code, and GLX is back.
  try {
    ScopedEglCurrent scope(egl.display, reinterpret_cast<void*>(0x1));
    ADD_FAILURE() << "no error for a bad context";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("eglMakeCurrent failed: EGL_BAD_")) << e.what();
  }
  EXPECT_EQ(glXGetCurrentContext(), glx.context);
}

}  // namespace
}  // namespace qlr::platform
