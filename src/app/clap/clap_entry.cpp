// The library's exported entry: one factory with one plug-in.

#include <cstring>
#include <memory>
#include <mutex>

#include "app/synth/identity.hpp"
#include "core_standalone/panic_log.hpp"
#include "app/synth/synth_hooks.hpp"
#include "framework/clap/abi.hpp"
#include "framework/clap/wrapper.hpp"

namespace {

using qlr::fw::clap::Descriptor;

// Built on the first factory call that needs it, shared by every instance, kept until unload.
const Descriptor& descriptor() {
  static std::once_flag once;
  static Descriptor* built = nullptr;
  std::call_once(once, [] { built = new Descriptor(qlr::app::plugin_identity()); });
  return *built;
}

uint32_t get_plugin_count(const clap_plugin_factory_t*) {
  descriptor();
  return 1;
}

const clap_plugin_descriptor_t* get_plugin_descriptor(const clap_plugin_factory_t*, uint32_t index) {
  const Descriptor& d = descriptor();
  return index == 0 ? d.get() : nullptr;
}

const clap_plugin_t* create_plugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  if (!id || std::strcmp(id, qlr::app::CLAP_ID) != 0) return nullptr;
  try {
    auto hooks = std::make_unique<qlr::app::SynthHooks>(qlr::params_default());
    return qlr::fw::clap::create_instance(host, descriptor().get(), std::move(hooks));
  } catch (...) {
    return nullptr;
  }
}

const clap_plugin_factory_t kFactory = {get_plugin_count, get_plugin_descriptor, create_plugin};

// Sets up the logger (and with it the panic record of our own threads); the host's own signal and
// terminate handling stay untouched.
bool entry_init(const char*) {
  qlr::core::init_logging();
  return true;
}
// The reading threads destroyed instances left are joined here, before the host unloads the library:
// joined from the library's own destructors they would wait inside the loader's lock, which a thread
// still ending may need.
void entry_deinit() { qlr::app::finish_restore_reads(); }

const void* entry_get_factory(const char* id) {
  return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION, entry_init, entry_deinit, entry_get_factory};
