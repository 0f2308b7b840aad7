#pragma once
// Borrowing the calling thread for an off-screen EGL context.
//
// The editor's GUI thread keeps its window's GLX context current, and the driver refuses to make an
// EGL context current over it. ScopedEglCurrent releases whatever is current (GLX or another EGL
// context), makes the given EGL context current and, when the scope ends by any path, exceptions
// included, puts the previous context back. A scope for a context that is already current changes
// nothing, so scopes nest.

#include <string>

namespace qlr::platform {

class ScopedEglCurrent {
 public:
  /// `display` and `context` are an EGLDisplay and an EGLContext. Throws std::runtime_error naming the
  /// EGL error when the context cannot be made current; the previous context is current again then.
  ScopedEglCurrent(void* display, void* context);
  ~ScopedEglCurrent();
  ScopedEglCurrent(const ScopedEglCurrent&) = delete;
  ScopedEglCurrent& operator=(const ScopedEglCurrent&) = delete;

 private:
  void restore() noexcept;

  bool switched_ = false;
  void* egl_display_ = nullptr;
  void* prev_egl_display_ = nullptr;
  void* prev_egl_context_ = nullptr;
  void* prev_egl_draw_ = nullptr;
  void* prev_egl_read_ = nullptr;
  void* glx_display_ = nullptr;
  void* glx_context_ = nullptr;
  unsigned long glx_draw_ = 0;
  unsigned long glx_read_ = 0;
};

/// The text of an EGL error code ("EGL_BAD_ACCESS", or the number in hex).
std::string egl_error_text(int code);

}  // namespace qlr::platform
