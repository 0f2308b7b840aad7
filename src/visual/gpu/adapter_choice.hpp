#pragma once
// Choosing the adapter a renderer runs on.
//
// Adapters are listed per back-end: "device" lists the EGL devices (a software rasteriser among them
// is a CPU adapter), "surfaceless" the driver's default display without a window system. The
// back-end variable QLR2_GPU_BACKEND (a comma-separated list of these names; unknown names list no
// adapter) replaces the set tried and switches the fallback off; without it "device" is tried first
// and, when it yields nothing, every back-end. QLR2_GPU_ADAPTER presets an adapter by name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "visual/gpu/gpu_device.hpp"

namespace qlr::visual {

inline constexpr char GPU_BACKEND_VARIABLE[] = "QLR2_GPU_BACKEND";
inline constexpr char GPU_ADAPTER_VARIABLE[] = "QLR2_GPU_ADAPTER";
inline constexpr char RENDERER_LOG_TARGET[] = "quillora_v2::renderer";

/// Device types in the order of preference.
enum class AdapterKind : std::uint8_t { DiscreteGpu, IntegratedGpu, VirtualGpu, Other, Cpu };

std::string_view adapter_kind_name(AdapterKind kind) noexcept;

/// What the platform tells of an adapter's device, for its classification.
struct AdapterEvidence {
  bool software = false;      ///< the EGL device or the renderer names a software rasteriser
  std::string kernel_driver;  ///< the kernel driver of the device's DRM node; empty without a node
  std::string bus;            ///< the node's bus ("pci", "platform"); empty when unknown
  std::string pci_address;    ///< "0000:00:02.0" for a PCI device
  /// The PCI bridge the device sits behind ("0000:00:08.1"); empty on a root bus or off PCI.
  std::string pci_bridge;
};

/// The device type the evidence shows: a software rasteriser is a CPU; a virtual machine's display
/// driver is a virtual GPU; the drivers that only drive add-in cards, an Intel GPU away from the host
/// bridge's slot 0000:00:02.0 and an AMD GPU (amdgpu, radeon) behind a bridge of its own are
/// discrete; an Intel GPU at that slot, an AMD GPU on the root bus or behind the processor's internal
/// bridge at 00:08.1, and a GPU on a system-on-chip's platform bus are integrated. Anything else is
/// not known (Other), an Intel or AMD GPU without its PCI address among them.
AdapterKind classify_adapter(const AdapterEvidence& evidence) noexcept;

/// What the kernel tells of a DRM node's device, given its device folder ("/sys/class/drm/renderD128/
/// device"): the driver, the bus and, on PCI, the device's address and the bridge it sits behind.
/// What cannot be read stays empty.
AdapterEvidence drm_node_evidence(const std::filesystem::path& device);

/// What a listing says of one adapter.
struct AdapterFacts {
  std::string name;
  AdapterKind kind = AdapterKind::Other;
  std::string backend;
  std::string driver;
  std::string driver_info;
  std::uint32_t max_texture_side = 0;
  std::uint32_t backend_index = 0;  ///< its position in its own back-end's listing
};

/// The facts a renderer on the adapter reports: integrated unless it is a discrete GPU.
GpuInfo adapter_gpu_info(const AdapterFacts& adapter);

/// Lists the adapters of one back-end name (none for a name it does not know).
using AdapterLister = std::function<std::vector<AdapterFacts>(std::string_view backend)>;

/// The listing position of the chosen adapter: a preset one at once; otherwise the first by device
/// type whose maximum texture side reaches `size`, else the first by device type; none for an empty
/// list. Logs every adapter it walks and the one chosen.
std::optional<std::size_t> select_gpu_adapter(std::optional<std::size_t> preset,
                                              std::span<const AdapterFacts> adapters, std::uint32_t size);

/// The chosen adapter.
struct AdapterPick {
  std::vector<AdapterFacts> listing;
  std::size_t index = 0;
};

/// The whole search with the two variables' values (null = unset). Throws std::runtime_error when
/// the adapter variable names no listed adapter; none when no adapter is found at all.
std::optional<AdapterPick> find_gpu_adapter(const char* backend_variable, const char* adapter_variable,
                                            const AdapterLister& lister, std::uint32_t size);

}  // namespace qlr::visual
