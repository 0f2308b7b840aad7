#include "framework/editor/editor.hpp"

#include <malloc.h>

namespace qlr {

namespace {

// An editor's window frees tens of megabytes at once (its toolkit context, draw lists, decoded images);
// the allocator keeps such memory unless asked to hand it back.
void return_freed_memory() { malloc_trim(0); }

}  // namespace

Editor::~Editor() {
  close();
  if (!kept_.empty()) {
    kept_.clear();
    return_freed_memory();
  }
}

void Editor::close() {
  if (!window_) return;
  kept_ = window_->process_shares();
  window_.reset();
  return_freed_memory();
}

}  // namespace qlr
