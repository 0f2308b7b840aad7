// The adapter search over listings given by the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "visual/gpu/adapter_choice.hpp"

namespace qlr::visual {
namespace {

AdapterFacts adapter(std::string name, AdapterKind kind, std::uint32_t max_side) {
  AdapterFacts a;
  a.name = std::move(name);
  a.kind = kind;
  a.max_texture_side = max_side;
  return a;
}

using K = AdapterKind;

TEST(AdapterChoice, PrefersByDeviceTypeThenSize) {
  struct Case {
    const char* what;
    std::vector<AdapterFacts> list;
    std::uint32_t size;
    std::size_t chosen;
  };
  // An adapter is too small when its largest texture side is below the asked size. Among those
  // that fit, type decides before list order; within one type the first wins. If none fits, an
  // index still comes back, so the caller has to check the size itself.
  const Case cases[] = {
      {"first discrete wins",
       {adapter("int", K::IntegratedGpu, 16384), adapter("d1", K::DiscreteGpu, 16384),
        adapter("d2", K::DiscreteGpu, 16384)},
       4096,
       1},
      {"a discrete GPU too small is passed over, even for an integrated one",
       {adapter("d-small", K::DiscreteGpu, 2048), adapter("int", K::IntegratedGpu, 8192),
        adapter("d-big", K::DiscreteGpu, 8192)},
       4096,
       2},
      {"only a small discrete and an integrated",
       {adapter("d-small", K::DiscreteGpu, 2048), adapter("int", K::IntegratedGpu, 8192)},
       4096,
       1},
      {"all too small: the first by type",
       {adapter("cpu", K::Cpu, 1024), adapter("int", K::IntegratedGpu, 1024),
        adapter("other", K::Other, 1024)},
       4096,
       1},
      {"a CPU comes last", {adapter("cpu", K::Cpu, 16384), adapter("virt", K::VirtualGpu, 16384)}, 512, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_gpu_adapter(std::nullopt, c.list, c.size), c.chosen) << c.what;
  }
  // Only an empty list gives no index at all.
  EXPECT_EQ(select_gpu_adapter(std::nullopt, {}, 512), std::nullopt);
  const std::vector<AdapterFacts> two = {adapter("big", K::DiscreteGpu, 16384), adapter("tiny", K::Cpu, 256)};
  EXPECT_EQ(select_gpu_adapter(1, two, 512), 1u) << "a preset adapter is taken without the size test";
}

TEST(AdapterChoice, ClassifiesByWhatTheDriverAndTheNodeSay) {
  struct Case {
    AdapterEvidence evidence;
    K kind;
  };
  // The columns are the software flag, kernel driver, bus, PCI address and the address of the
  // bridge directly above. An address reads domain:bus:device.function, so 0000:00:02.0 sits on
  // root bus 00. The internal-bridge rule ignores the domain but not the bus: 0001:00:08.1 counts
  // as internal, 0000:09:08.1 does not.
  const Case cases[] = {
      {{true, "", "", "", ""}, K::Cpu},                     // the EGL device says software
      {{true, "i915", "pci", "0000:00:02.0", ""}, K::Cpu},  // software wins over the node
      {{false, "i915", "pci", "0000:00:02.0", ""}, K::IntegratedGpu},
      {{false, "xe", "pci", "0000:03:00.0", ""}, K::DiscreteGpu},  // an Intel card behind a PCIe port
      {{false, "i915", "", "", ""}, K::Other},                     // no address: not known
      {{false, "nouveau", "pci", "0000:01:00.0", ""}, K::DiscreteGpu},
      {{false, "nvidia", "pci", "0000:41:00.0", ""}, K::DiscreteGpu},
      // AMD: where the device sits says which it is. A card behind a port of its own (Intel or AMD
      // host) or behind its own switch is discrete; a processor's GPU behind the internal bridge at
      // 00:08.1, or on the root bus itself (the older ones), is integrated.
      {{false, "amdgpu", "pci", "0000:01:00.0", "0000:00:01.0"}, K::DiscreteGpu},
      {{false, "amdgpu", "pci", "0000:03:00.0", "0000:02:00.0"}, K::DiscreteGpu},
      {{false, "amdgpu", "pci", "0000:0c:00.0", "0000:00:03.1"}, K::DiscreteGpu},
      {{false, "radeon", "pci", "0000:01:00.0", "0000:00:02.0"}, K::DiscreteGpu},
      {{false, "amdgpu", "pci", "0000:05:00.0", "0000:00:08.1"}, K::IntegratedGpu},
      {{false, "amdgpu", "pci", "0001:c4:00.0", "0001:00:08.1"}, K::IntegratedGpu},
      {{false, "amdgpu", "pci", "0000:00:01.0", ""}, K::IntegratedGpu},
      {{false, "radeon", "pci", "0000:00:01.0", ""}, K::IntegratedGpu},
      {{false, "amdgpu", "pci", "0000:0a:00.0", "0000:09:08.1"}, K::DiscreteGpu},  // 08.1 of a switch
      {{false, "amdgpu", "", "", ""}, K::Other},                                   // no address: not known
      {{false, "virtio_gpu", "virtio", "", ""}, K::VirtualGpu},
      {{false, "vmwgfx", "pci", "0000:00:0f.0", ""}, K::VirtualGpu},
      {{false, "panfrost", "platform", "", ""}, K::IntegratedGpu},  // a system-on-chip's GPU
      {{false, "", "", "", ""}, K::Other},                          // the surfaceless display
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_adapter(c.evidence), c.kind)
        << c.evidence.kernel_driver << " " << c.evidence.bus << " " << c.evidence.pci_address << " behind "
        << c.evidence.pci_bridge;
  }
}

/// A system folder laid out as the kernel shows a DRM node's device: the device's folder under its
/// bridges, its driver and its bus as links.
struct FakeSysfs {
  // The object's own address is part of the name, so two of these alive in one process get
  // separate folders.
  std::filesystem::path root =
      std::filesystem::temp_directory_path() /
      ("qlr_sysfs_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  FakeSysfs() { std::filesystem::create_directories(root / "bus/pci/drivers"); }
  ~FakeSysfs() {
    std::error_code ignored;
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the test program.
    std::filesystem::remove_all(root, ignored);
  }
  /// The node "card<n>" of a device at `chain` (folders from the root bus down), bound to `driver`.
  std::filesystem::path node(int n, const std::string& chain, const std::string& driver) {
    namespace fs = std::filesystem;
    const fs::path device = root / "devices" / chain;
    fs::create_directories(device);
    // An existing folder is fine here, which lets several nodes share a driver. The links below
    // are stricter: create_symlink throws if the link exists, so each call needs a new device
    // folder and a new card number.
    fs::create_directories(root / "bus/pci/drivers" / driver);
    // Only the last part of a link's target carries information: the driver's name here, the bus's
    // name in the next link.
    fs::create_symlink(root / "bus/pci/drivers" / driver, device / "driver");
    fs::create_symlink(root / "bus/pci", device / "subsystem");
    const fs::path card = root / "class/drm" / ("card" + std::to_string(n));
    fs::create_directories(card);
    // The bridge can be found only by resolving this link: the card folder's own parent says
    // nothing, while the parent of the real device folder is named after the bridge.
    fs::create_symlink(device, card / "device");
    return card / "device";
  }
};

TEST(AdapterChoice, ReadsTheDeviceWhereTheKernelShowsIt) {
  FakeSysfs sys;
  const AdapterEvidence apu =
      drm_node_evidence(sys.node(0, "pci0000:00/0000:00:08.1/0000:05:00.0", "amdgpu"));
  EXPECT_EQ(apu.kernel_driver, "amdgpu");
  EXPECT_EQ(apu.bus, "pci");
  EXPECT_EQ(apu.pci_address, "0000:05:00.0");
  EXPECT_EQ(apu.pci_bridge, "0000:00:08.1");
  EXPECT_EQ(classify_adapter(apu), K::IntegratedGpu);
  // Three levels deep: the nearest bridge, 0000:02:00.0, has to be reported and not the root port
  // 0000:00:01.1.
  const AdapterEvidence card = drm_node_evidence(
      sys.node(1, "pci0000:00/0000:00:01.1/0000:01:00.0/0000:02:00.0/0000:03:00.0", "amdgpu"));
  EXPECT_EQ(card.pci_address, "0000:03:00.0");
  EXPECT_EQ(card.pci_bridge, "0000:02:00.0");
  EXPECT_EQ(classify_adapter(card), K::DiscreteGpu);
  const AdapterEvidence intel = drm_node_evidence(sys.node(2, "pci0000:00/0000:00:02.0", "i915"));
  // The parent folder is pci0000:00, the root bus itself, which is no device address and so must
  // not be taken for a bridge.
  EXPECT_EQ(intel.pci_bridge, "") << "on the root bus";
  EXPECT_EQ(classify_adapter(intel), K::IntegratedGpu);
  // A path that does not exist gives empty evidence instead of an exception, and empty evidence
  // classifies as Other.
  EXPECT_EQ(drm_node_evidence(sys.root / "class/drm/card9/device").kernel_driver, "") << "no such node";

  // The AMD card wins over the Intel GPU of the processor, and over the AMD one.
  const std::vector<AdapterFacts> list = {adapter("Intel", classify_adapter(intel), 16384),
                                          adapter("APU", classify_adapter(apu), 16384),
                                          adapter("Card", classify_adapter(card), 16384)};
  // The card is listed last, so list order alone would not pick it.
  EXPECT_EQ(select_gpu_adapter(std::nullopt, list, 4096), 2u);
  EXPECT_FALSE(adapter_gpu_info(list[2]).integrated) << "no integrated-GPU warnings for the card";
}

/// A machine with a software rasteriser, an integrated and a discrete GPU, listed in that order: the
/// discrete one is chosen and reported as such; only a discrete GPU is not "integrated".
TEST(AdapterChoice, ADiscreteGpuIsChosenFirstAndReportedAsDiscrete) {
  std::vector<AdapterFacts> list = {
      adapter("llvmpipe (LLVM 15.0.6, 256 bits)", classify_adapter({true, "", "", "", ""}), 8192),
      adapter("Mesa Intel(R) UHD Graphics 630", classify_adapter({false, "i915", "pci", "0000:00:02.0", ""}),
              16384),
      adapter("NVIDIA GeForce RTX 3060", classify_adapter({false, "nvidia", "pci", "0000:01:00.0", ""}),
              32768)};
  // The two null pointers stand for unset backend and adapter variables. The lister ignores the
  // backend name, so the first request already returns the full list.
  const std::optional<AdapterPick> pick = find_gpu_adapter(
      nullptr, nullptr, [&](std::string_view) { return list; }, 4096);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->index, 2u);
  EXPECT_FALSE(adapter_gpu_info(list[2]).integrated);
  EXPECT_TRUE(adapter_gpu_info(list[1]).integrated);
  EXPECT_TRUE(adapter_gpu_info(list[0]).integrated);
  EXPECT_TRUE(adapter_gpu_info(adapter("unknown", K::Other, 4096)).integrated);
}

// Canned adapter lists by backend name, with a record of the names asked for, so a test can check
// the search order as well as its result.
struct Listings {
  std::map<std::string, std::vector<AdapterFacts>> by_backend;
  std::vector<std::string> asked;
  // The returned function holds a pointer to this object, which therefore has to outlive it.
  AdapterLister lister() {
    return [this](std::string_view backend) {
      asked.emplace_back(backend);
      auto it = by_backend.find(std::string(backend));
      // An unknown backend gives an empty list, just as one without adapters does.
      return it == by_backend.end() ? std::vector<AdapterFacts>{} : it->second;
    };
  }
};

TEST(AdapterChoice, DeviceFirstThenEveryBackendUnlessTheVariableIsSet) {
  Listings l;
  l.by_backend["surfaceless"] = {adapter("soft", K::Cpu, 8192)};
  ::testing::internal::CaptureStderr();
  auto pick = find_gpu_adapter(nullptr, nullptr, l.lister(), 512);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The wording is compared byte for byte, so changing the message in the program means changing
  // it here.
  const std::string fallback = "Quillora GPU: nessun adapter DX12, ripiego sugli altri backend\n";
  EXPECT_TRUE(err.starts_with(fallback)) << err;
  // The first copy starts at position 0; searching from 1 finds only a second one.
  EXPECT_EQ(err.find(fallback, 1), std::string::npos) << "written once";
  EXPECT_NE(err.find("GPU adapter scelto: #0 soft"), std::string::npos) << err;
  ASSERT_TRUE(pick);
  // The index counts within the listing that comes with the pick, not within a list of all
  // backends.
  EXPECT_EQ(pick->listing[pick->index].name, "soft");
  // The first search asks only for device. The fallback then starts over with its whole list,
  // which is why device appears twice.
  EXPECT_EQ(l.asked, (std::vector<std::string>{"device", "device", "surfaceless"}));

  Listings none;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(find_gpu_adapter("none", nullptr, none.lister(), 512));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a set variable switches the fallback off";
  // The name from the variable is passed on as it stands and asked for once, without a second
  // round.
  EXPECT_EQ(none.asked, std::vector<std::string>{"none"});

  Listings both;
  both.by_backend["device"] = {adapter("hw", K::Other, 16384)};
  both.by_backend["surfaceless"] = {adapter("soft", K::Cpu, 16384)};
  // The order inside the variable does not decide: the hardware adapter wins although its backend
  // is named second. The blank after the comma has to be dropped, or device would not be found.
  pick = find_gpu_adapter("surfaceless, device", nullptr, both.lister(), 512);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->listing[pick->index].name, "hw");
}

TEST(AdapterChoice, TheAdapterVariablePresetsByName) {
  Listings l;
  l.by_backend["device"] = {adapter("Big GPU", K::DiscreteGpu, 16384),
                            adapter("llvmpipe (LLVM 15)", K::Cpu, 256)};
  // Part of the name is enough: "llvmpipe" finds "llvmpipe (LLVM 15)".
  auto pick = find_gpu_adapter(nullptr, "llvmpipe", l.lister(), 512);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->index, 1u) << "used even when too small; the size test then fails";
  // A name that matches nothing is an error and does not fall back to the best adapter, so a
  // misspelt variable gets noticed.
  EXPECT_THROW(find_gpu_adapter(nullptr, "Radiant 9000", l.lister(), 512), std::runtime_error);
}

}  // namespace
}  // namespace qlr::visual
