/*
 * Classifies graphics adapters from platform evidence and picks the one to render on.
 * drm_node_evidence reads sysfs links into the evidence that classify_adapter turns into a kind.
 * find_gpu_adapter lists adapters through the caller's lister, resolves a requested name to a
 * position and leaves the rest to select_gpu_adapter, which ranks by kind and size. An empty
 * result leads to a second attempt with every back-end, unless the back-ends were set explicitly.
 */
#include "visual/gpu/adapter_choice.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "framework/log/log.hpp"

namespace qlr::visual {

namespace {

constexpr std::string_view DEFAULT_BACKEND = "device";
constexpr std::string_view ALL_BACKENDS[] = {"device", "surfaceless"};

// Cuts at commas, trims blanks and tabs from both ends and drops empty names, so "device,
// ,surfaceless" gives two names.
std::vector<std::string> split_backends(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view name = text.substr(0, comma);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return names;
}

// Joins the listings in back-end order. Positions in this joined list are what the selection and
// AdapterPick::index refer to, so the order must not change afterwards.
std::vector<AdapterFacts> list_all(const AdapterLister& lister, std::span<const std::string> backends) {
  std::vector<AdapterFacts> all;
  for (const std::string& backend : backends) {
    std::vector<AdapterFacts> some = lister(backend);
    for (AdapterFacts& facts : some) all.push_back(std::move(facts));
  }
  return all;
}

}  // namespace

std::string_view adapter_kind_name(AdapterKind kind) noexcept {
  switch (kind) {
    case AdapterKind::DiscreteGpu:
      return "DiscreteGpu";
    case AdapterKind::IntegratedGpu:
      return "IntegratedGpu";
    case AdapterKind::VirtualGpu:
      return "VirtualGpu";
    case AdapterKind::Other:
      return "Other";
    case AdapterKind::Cpu:
      return "Cpu";
  }
  return "Other";
}

AdapterKind classify_adapter(const AdapterEvidence& evidence) noexcept {
  // Checked first, so a software rasteriser counts as a CPU whatever kernel driver its evidence
  // names.
  if (evidence.software) return AdapterKind::Cpu;
  const std::string_view driver = evidence.kernel_driver;
  for (const std::string_view name : {"virtio_gpu", "virtio-pci", "vmwgfx", "qxl", "bochs-drm", "bochs",
                                      "cirrus", "vboxvideo", "hyperv_drm", "vkms"}) {
    if (driver == name) return AdapterKind::VirtualGpu;
  }
  if (driver == "nouveau" || driver == "nvidia") return AdapterKind::DiscreteGpu;
  if (driver == "i915" || driver == "xe") {
    // Without an address the slot test below would fail and report a discrete GPU, so the kind
    // stays unknown instead.
    if (evidence.pci_address.empty()) return AdapterKind::Other;
    return evidence.pci_address.ends_with(":00:02.0") ? AdapterKind::IntegratedGpu : AdapterKind::DiscreteGpu;
  }
  if (driver == "amdgpu" || driver == "radeon") {
    if (evidence.pci_address.empty()) return AdapterKind::Other;
    // A GPU fused into the processor sits on the root bus (the older ones) or behind the processor's
    // internal bridge at device 08.1; a card sits behind a port or a switch of its own.
    const std::string_view bridge = evidence.pci_bridge;
    // An empty bridge means the root bus here, since a missing address has already returned. The
    // length of 12 admits only a plain four-digit domain, as in "0000:00:08.1".
    const bool internal = bridge.empty() || (bridge.ends_with(":00:08.1") && bridge.size() == 12);
    return internal ? AdapterKind::IntegratedGpu : AdapterKind::DiscreteGpu;
  }
  // Reached only when no driver name above matched, so the bus decides just for the remaining
  // drivers.
  if (evidence.bus == "platform") return AdapterKind::IntegratedGpu;
  return AdapterKind::Other;
}

AdapterEvidence drm_node_evidence(const std::filesystem::path& device) {
  namespace fs = std::filesystem;
  AdapterEvidence evidence;
  std::error_code error;
  // Resolves the links to the real device folder, whose last component is the PCI address and
  // whose parent is the bridge. If that fails, the evidence stays empty.
  const fs::path where = fs::canonical(device, error);
  if (error) return evidence;
  // Each canonical call resets the error code, so a missing driver link leaves only that field
  // empty and the bus is still read.
  const fs::path driver = fs::canonical(device / "driver", error);
  if (!error) evidence.kernel_driver = driver.filename().string();
  const fs::path bus = fs::canonical(device / "subsystem", error);
  if (!error) evidence.bus = bus.filename().string();
  if (evidence.bus != "pci") return evidence;
  evidence.pci_address = where.filename().string();
  // The folder above a PCI device is the bridge it sits behind, or the root bus ("pci0000:00").
  const std::string above = where.parent_path().filename().string();
  // A device directly on the root bus has a parent such as "pci0000:00", which is no bridge; the
  // field then stays empty and classify_adapter reads that as internal for AMD drivers.
  if (!above.starts_with("pci")) evidence.pci_bridge = above;
  return evidence;
}

GpuInfo adapter_gpu_info(const AdapterFacts& adapter) {
  return {adapter.name, adapter.max_texture_side, adapter.kind != AdapterKind::DiscreteGpu};
}

std::optional<std::size_t> select_gpu_adapter(std::optional<std::size_t> preset,
                                              std::span<const AdapterFacts> adapters, std::uint32_t size) {
  // A preset wins without a size check and without the adapter log lines.
  if (preset) return preset;
  if (adapters.empty()) return std::nullopt;
  std::vector<std::size_t> order(adapters.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts positions rather than adapters, so the result still indexes the caller's list. The sort
  // relies on the declaration order of AdapterKind, and being stable it keeps the listing order
  // among adapters of one kind.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return static_cast<int>(adapters[a].kind) < static_cast<int>(adapters[b].kind);
  });
  std::optional<std::size_t> chosen;
  for (const std::size_t i : order) {
    const AdapterFacts& a = adapters[i];
    const bool small = a.max_texture_side < size;
    fw::log::info(RENDERER_LOG_TARGET, "GPU adapter #" + std::to_string(i) + ": " + a.name + " (" +
                                           std::string(adapter_kind_name(a.kind)) + ", " + a.backend +
                                           ", driver " + a.driver + " " + a.driver_info + ") max texture " +
                                           std::to_string(a.max_texture_side) + "\u00b2" +
                                           (small ? " \u2014 troppo piccola per il render richiesto" : ""));
    // The loop goes on after a choice so that every adapter is logged. For size 8192, a discrete
    // GPU limited to 4096 is passed over for an integrated one reaching 16384.
    if (!chosen && !small) chosen = i;
  }
  // No adapter reaches the size, so the best kind is taken in spite of its limit. The order is not
  // empty, because an empty list returned earlier.
  if (!chosen) chosen = order.front();
  fw::log::info(RENDERER_LOG_TARGET,
                "GPU adapter scelto: #" + std::to_string(*chosen) + " " + adapters[*chosen].name);
  return chosen;
}

std::optional<AdapterPick> find_gpu_adapter(const char* backend_variable, const char* adapter_variable,
                                            const AdapterLister& lister, std::uint32_t size) {
  const bool backend_set = backend_variable != nullptr;
  // A variable that is set but holds only commas or blanks gives no back-ends, so nothing is
  // listed and the search ends without a fallback.
  std::vector<std::string> backends =
      backend_set ? split_backends(backend_variable) : std::vector<std::string>{std::string(DEFAULT_BACKEND)};
  for (int attempt = 0; attempt < 2; ++attempt) {
    AdapterPick pick;
    pick.listing = list_all(lister, backends);
    std::optional<std::size_t> preset;
    if (adapter_variable != nullptr) {
      const std::string_view wanted = adapter_variable;
      // Exact names are tried over the whole listing before partial ones, so asking for "GPU 1" is
      // not caught by an earlier "GPU 10".
      for (std::size_t i = 0; i < pick.listing.size() && !preset; ++i) {
        if (pick.listing[i].name == wanted) preset = i;
      }
      for (std::size_t i = 0; i < pick.listing.size() && !preset; ++i) {
        // Every name contains the empty string, so an empty request is kept from matching the
        // first adapter.
        if (!wanted.empty() && pick.listing[i].name.find(wanted) != std::string::npos) preset = i;
      }
      // An unknown name is an error only when something was listed; an empty listing goes on to
      // the fallback, where the name is looked up again.
      if (!preset && !pick.listing.empty()) {
        throw std::runtime_error(std::string(GPU_ADAPTER_VARIABLE) + ": no adapter named \"" +
                                 std::string(wanted) + "\"");
      }
    }
    if (const std::optional<std::size_t> chosen = select_gpu_adapter(preset, pick.listing, size)) {
      pick.index = *chosen;
      return pick;
    }
    // The second attempt belongs to the default back-end alone; an explicit choice is respected
    // even if it finds nothing.
    if (backend_set || attempt == 1) break;
    std::fputs("Quillora GPU: nessun adapter DX12, ripiego sugli altri backend\n", stderr);
    backends.assign(std::begin(ALL_BACKENDS), std::end(ALL_BACKENDS));
  }
  return std::nullopt;
}

}  // namespace qlr::visual
