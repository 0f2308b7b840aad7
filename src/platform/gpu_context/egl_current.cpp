/*
 * Swaps the calling thread's current context for a given EGL one and back again. The constructor
 * records the EGL and GLX state, releases GLX and then switches; the destructor and the failure
 * path share one restore, which does nothing unless a switch was begun. Current contexts belong to
 * a thread, so a scope must end on the thread that began it.
 */
#include "platform/gpu_context/egl_current.hpp"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <cstdio>
#include <stdexcept>

namespace qlr::platform {

std::string egl_error_text(int code) {
  switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: break;
  }
  // "0x", at most eight hex digits and the terminator need 11 characters. Code 12345 gives
  // "0x3039".
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(code));
  return text;
}

ScopedEglCurrent::ScopedEglCurrent(void* display, void* context) : egl_display_(display) {
  // Leaving here keeps switched_ false, so the destructor of a nested scope leaves the outer
  // scope's context alone.
  if (eglGetCurrentContext() == context && context != EGL_NO_CONTEXT) return;
  prev_egl_display_ = eglGetCurrentDisplay();
  prev_egl_context_ = eglGetCurrentContext();
  prev_egl_draw_ = eglGetCurrentSurface(EGL_DRAW);
  prev_egl_read_ = eglGetCurrentSurface(EGL_READ);
  if (GLXContext glx = glXGetCurrentContext()) {
    // The display and drawables are read before the release below, after which GLX would report
    // none.
    glx_display_ = glXGetCurrentDisplay();
    glx_context_ = glx;
    glx_draw_ = glXGetCurrentDrawable();
    glx_read_ = glXGetCurrentReadDrawable();
    glXMakeContextCurrent(static_cast<Display*>(glx_display_), None, None, nullptr);
  }
  // Set before the attempt, because restore() must also put GLX back when eglMakeCurrent fails.
  switched_ = true;
  eglBindAPI(EGL_OPENGL_API);
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    // The error is fetched first, since the EGL calls in restore() would replace it. The explicit
    // restore() is needed because a constructor that throws runs no destructor.
    const int code = eglGetError();
    restore();
    throw std::runtime_error("eglMakeCurrent failed: " + egl_error_text(code));
  }
}

ScopedEglCurrent::~ScopedEglCurrent() { restore(); }

void ScopedEglCurrent::restore() noexcept {
  if (!switched_) return;
  switched_ = false;
  if (prev_egl_context_ != EGL_NO_CONTEXT) {
    eglMakeCurrent(prev_egl_display_, prev_egl_draw_, prev_egl_read_, prev_egl_context_);
  } else {
    // No EGL context was current before, so there may be no previous display either; the borrowed
    // context is released through its own, before GLX takes the thread back.
    eglMakeCurrent(egl_display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (glx_context_) {
    glXMakeContextCurrent(static_cast<Display*>(glx_display_), glx_draw_, glx_read_,
                          static_cast<GLXContext>(glx_context_));
  }
}

}  // namespace qlr::platform
