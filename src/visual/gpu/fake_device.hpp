#pragma once
// A GPU device that records what it is asked to do, for tests and for measuring the CPU side of a
// frame. Every call becomes one line of its journal ("compute Field pass | Field pipe | Field bg |
// 32x32x1"; a render pass with draws is one "pass" line and one "draw" line per draw); bind groups that share a label carry their number after the first ("SH bg[1]"). Buffer
// writes are kept so the uploaded bytes can be read back; map requests complete as the test says.
// The control block is shared, so a test keeps it while the renderer owns the device.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "visual/gpu/gpu_device.hpp"

namespace qlr::visual {

/// How the fake completes map requests.
enum class FakeMaps : std::uint8_t {
  OnPoll,  ///< at the next poll, waiting or not
  OnWait,  ///< only at a waiting poll
  Never,   ///< never (a device that stalls)
  Fail,    ///< at the next poll, with a mapping error
};

struct FakeGpuControl {
  GpuInfo info{"Fake GPU", 16384, false};
  FakeMaps maps = FakeMaps::OnPoll;
  bool record = true;                  ///< keep the journal (off for benchmarks)
  std::string fail_pipeline;           ///< creating this pipeline throws GpuError("<label>: broken")
  std::string panic_on;                ///< a journal line starting with this throws std::runtime_error
  std::vector<std::string> journal;
  std::uint64_t polls = 0, waiting_polls = 0, submits = 0;
  /// The last bytes written to each buffer label (whole-buffer writes replace them).
  std::map<std::string, std::vector<std::uint8_t>> writes;
  std::uint64_t copies = 0;  ///< copies into staging so far; each staging image starts with its number

  /// The journal lines starting with `prefix`, prefix included.
  std::vector<std::string> lines(std::string_view prefix) const;
};

class FakeGpuDevice final : public GpuDevice {
 public:
  explicit FakeGpuDevice(std::shared_ptr<FakeGpuControl> control) : control_(std::move(control)) {
    objects_.emplace_back();
  }

  const GpuInfo& info() const override { return control_->info; }
  void enter() override {}
  void leave() noexcept override {}
  GpuObject create_buffer(std::string_view label, std::uint64_t bytes, BufferUsage usage) override;
  GpuObject create_texture(std::string_view label, std::uint32_t width, std::uint32_t height,
                           TextureFormat format) override;
  GpuObject create_compute_pipeline(std::string_view label, std::string_view module_label,
                                    std::string_view source) override;
  GpuObject create_render_pipeline(std::string_view label, std::string_view module_label,
                                   std::string_view source) override;
  GpuObject create_bind_group(std::string_view label, std::span<const BindEntry> entries) override;
  GpuObject create_line_pipeline(const LinePipelineDesc& desc) override;
  GpuObject create_sampler(std::string_view label) override;
  void write_buffer(GpuObject buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  void clear_buffer(GpuObject buffer) override;
  void clear_texture(GpuObject texture, const std::array<float, 4>& rgba) override;
  void write_texture(GpuObject texture, std::span<const std::uint8_t> bytes, std::uint32_t bytes_per_row) override;
  void release_buffer(GpuObject buffer) override;
  void begin_encoder(std::string_view label) override;
  void compute_pass(std::string_view label, GpuObject pipeline, GpuObject bind_group, std::uint32_t x,
                    std::uint32_t y, std::uint32_t z) override;
  void render_pass(std::string_view label, GpuObject pipeline, GpuObject bind_group, GpuObject target,
                   std::uint32_t vertices) override;
  void draw_pass(std::string_view label, const PassTargets& targets, std::span<const DrawCall> draws) override;
  void copy_texture_to_buffer(GpuObject texture, GpuObject buffer, std::uint32_t bytes_per_row) override;
  void copy_buffer(GpuObject source, GpuObject destination, std::uint64_t bytes) override;
  void submit() override;
  void map_read(GpuObject buffer, MapOutcomeSender sender) override;
  void poll(bool wait) override;
  void take_mapped(GpuObject buffer, std::vector<std::uint8_t>& out) override;

 private:
  struct Object {
    std::string label;
    std::uint64_t bytes = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> content;  ///< staging buffers: the image copied in
    std::optional<MapOutcomeSender> pending;
  };
  void note(std::string line);
  GpuObject add(Object o);
  const std::string& name(GpuObject id) const { return objects_.at(id).label; }

  std::shared_ptr<FakeGpuControl> control_;
  std::vector<Object> objects_;
  std::map<std::string, int> label_uses_;
};

}  // namespace qlr::visual
