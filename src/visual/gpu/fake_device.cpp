/*
 * Stands in for a GPU by writing text instead of rendering. Creation calls append an Object and
 * return its index; later calls turn that index back into a label through name(), so journal lines
 * read as labels rather than numbers. Lines pass through note(), which can throw on a chosen
 * prefix and appends to the journal in the shared control block. Readback takes three steps:
 * map_read parks a sender on the buffer, poll sends it the outcome that control_->maps selects,
 * and take_mapped copies the content out.
 */
#include "visual/gpu/fake_device.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/number_text.hpp"

namespace qlr::visual {

// Matches keep journal order and are copies, so they outlive later changes to the journal. An
// empty prefix returns the whole journal.
std::vector<std::string> FakeGpuControl::lines(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : journal) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

void FakeGpuDevice::note(std::string line) {
  // Checked before `record`, so a panic also fires with the journal off, and the offending line is
  // not recorded. The empty test is needed because every string starts with an empty prefix.
  if (!control_->panic_on.empty() && line.starts_with(control_->panic_on)) {
    throw std::runtime_error("fake GPU panic at: " + line);
  }
  if (control_->record) control_->journal.push_back(std::move(line));
}

GpuObject FakeGpuDevice::add(Object o) {
  // Objects are not erased, so an index stays valid for the device's life. The constructor has
  // already filled slot 0, so 0 is not returned here and can mean "no object", as draw_pass does
  // for depth.
  objects_.push_back(std::move(o));
  return static_cast<GpuObject>(objects_.size() - 1);
}

GpuObject FakeGpuDevice::create_buffer(std::string_view label, std::uint64_t bytes, BufferUsage) {
  note("buffer " + std::string(label) + " | " + std::to_string(bytes));
  return add({std::string(label), bytes, 0, {}, {}});
}

GpuObject FakeGpuDevice::create_texture(std::string_view label, std::uint32_t width, std::uint32_t height,
                                        TextureFormat) {
  note("texture " + std::string(label) + " | " + std::to_string(width) + "x" + std::to_string(height));
  return add({std::string(label), 0, height, {}, {}});
}

GpuObject FakeGpuDevice::create_compute_pipeline(std::string_view label, std::string_view module_label,
                                                 std::string_view) {
  // Thrown before the note, so a pipeline set to fail leaves no journal line. The label selects
  // the failure, but the message carries the module label.
  if (label == control_->fail_pipeline) throw GpuError(std::string(module_label) + ": broken");
  note("pipeline " + std::string(label) + " | " + std::string(module_label));
  return add({std::string(label), 0, 0, {}, {}});
}

GpuObject FakeGpuDevice::create_render_pipeline(std::string_view label, std::string_view module_label,
                                                std::string_view source) {
  return create_compute_pipeline(label, module_label, source);
}

GpuObject FakeGpuDevice::create_bind_group(std::string_view label, std::span<const BindEntry> entries) {
  std::string line = "bind group " + std::string(label) + " |";
  for (const BindEntry& e : entries) line += " " + std::to_string(e.binding) + ":" + name(e.object);
  note(std::move(line));
  // Groups that share a label (one per rotation step) are told apart by their number: "Liq upd bg[1]".
  const int earlier = label_uses_[std::string(label)]++;
  std::string shown(label);
  if (earlier > 0) shown += "[" + std::to_string(earlier) + "]";
  return add({std::move(shown), 0, 0, {}, {}});
}

namespace {

const char* depth_name(DepthState d) {
  switch (d) {
    case DepthState::None: return "none";
    case DepthState::LessWrite: return "less write";
    case DepthState::Less: return "less";
    case DepthState::LessEqual: return "less-equal";
  }
  return "?";
}

const char* blend_name(BlendState b) {
  switch (b) {
    case BlendState::Replace: return "replace";
    case BlendState::Alpha: return "alpha";
    case BlendState::AddKeepAlpha: return "add keep alpha";
  }
  return "?";
}

std::string rgba_text(const std::array<float, 4>& rgba) {
  return general_text(rgba[0]) + "," + general_text(rgba[1]) + "," + general_text(rgba[2]) + "," +
         general_text(rgba[3]);
}

}  // namespace

GpuObject FakeGpuDevice::create_line_pipeline(const LinePipelineDesc& d) {
  if (d.label == control_->fail_pipeline) throw GpuError(std::string(d.module_label) + ": broken");
  note("pipeline " + std::string(d.label) + " | " + std::string(d.module_label) + " | " + std::string(d.vertex_entry) +
       "/" + std::string(d.fragment_entry) + " | depth " + depth_name(d.depth) + " | blend " + blend_name(d.blend));
  return add({std::string(d.label), 0, 0, {}, {}});
}

GpuObject FakeGpuDevice::create_sampler(std::string_view label) {
  note("sampler " + std::string(label));
  return add({std::string(label), 0, 0, {}, {}});
}

void FakeGpuDevice::draw_pass(std::string_view label, const PassTargets& t, std::span<const DrawCall> draws) {
  std::string line = "pass " + std::string(label) + " | " + name(t.color) + " " +
                     (t.load ? std::string("load") : "clear " + rgba_text(t.clear));
  // Handle 0 means the pass has no depth target, and the line then ends after the colour part.
  if (t.depth) {
    line += " | depth " + name(t.depth) + " clear " + general_text(t.clear_depth);
  }
  note(std::move(line));
  for (const DrawCall& c : draws) {
    // The tail reads vertices, instances and first instance: 6 vertices, 40 instances and first
    // instance 10 give "6 x 40 from 10".
    note("draw " + std::string(label) + " | " + name(c.pipeline) + " | " + name(c.bind_group) + " | " +
         std::to_string(c.vertices) + " x " + std::to_string(c.instances) + " from " + std::to_string(c.first_instance));
  }
}

void FakeGpuDevice::write_buffer(GpuObject buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  note("write " + name(buffer) + " | " + std::to_string(bytes.size()));
  // Kept by label, so buffers that share a label share one entry.
  std::vector<std::uint8_t>& kept = control_->writes[name(buffer)];
  // Grows only, filling gaps with zero: 4 bytes at offset 8 into an empty entry give 12 bytes, the
  // first 8 zero. Bytes outside the written range keep their earlier values.
  if (kept.size() < offset + bytes.size()) kept.resize(offset + bytes.size());
  std::memcpy(kept.data() + offset, bytes.data(), bytes.size());
}

void FakeGpuDevice::clear_buffer(GpuObject buffer) { note("clear " + name(buffer)); }

void FakeGpuDevice::clear_texture(GpuObject texture, const std::array<float, 4>& rgba) {
  note("clear " + name(texture) + " | " + rgba_text(rgba));
}

void FakeGpuDevice::write_texture(GpuObject texture, std::span<const std::uint8_t> bytes, std::uint32_t bytes_per_row) {
  note("write " + name(texture) + " | " + std::to_string(bytes.size()) + " | " + std::to_string(bytes_per_row));
  control_->writes[name(texture)].assign(bytes.begin(), bytes.end());
}

void FakeGpuDevice::release_buffer(GpuObject buffer) { note("release " + name(buffer)); }

void FakeGpuDevice::begin_encoder(std::string_view label) { note("encoder " + std::string(label)); }

void FakeGpuDevice::compute_pass(std::string_view label, GpuObject pipeline, GpuObject bind_group,
                                 std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  note("compute " + std::string(label) + " | " + name(pipeline) + " | " + name(bind_group) + " | " +
       std::to_string(x) + "x" + std::to_string(y) + "x" + std::to_string(z));
}

void FakeGpuDevice::render_pass(std::string_view label, GpuObject pipeline, GpuObject bind_group,
                                GpuObject target, std::uint32_t vertices) {
  note("render " + std::string(label) + " | " + name(pipeline) + " | " + name(bind_group) + " | " +
       name(target) + " | " + std::to_string(vertices));
}

void FakeGpuDevice::copy_texture_to_buffer(GpuObject texture, GpuObject buffer, std::uint32_t bytes_per_row) {
  note("copy " + name(texture) + " | " + name(buffer) + " | " + std::to_string(bytes_per_row));
  Object& b = objects_.at(buffer);
  // Sized on the first copy; later copies keep the array and overwrite just its start.
  if (b.content.size() != b.bytes) b.content.assign(b.bytes, 0);
  const std::uint64_t number = control_->copies++;
  // The number is stored in the machine's byte order, 0 for the first copy and 1 for the second. A
  // buffer shorter than 8 bytes receives only as many as fit.
  std::memcpy(b.content.data(), &number, std::min<std::size_t>(sizeof number, b.content.size()));
}

void FakeGpuDevice::copy_buffer(GpuObject source, GpuObject destination, std::uint64_t bytes) {
  note("copy " + name(source) + " | " + name(destination) + " | " + std::to_string(bytes));
  Object& d = objects_.at(destination);
  // Models the destination's size alone: new bytes are zero, and content that is already long
  // enough stays as it is.
  if (d.content.size() < bytes) d.content.resize(bytes, 0);
}

void FakeGpuDevice::submit() {
  // Counted before the note, so a panic on "submit" still shows in the count.
  ++control_->submits;
  note("submit");
}

void FakeGpuDevice::map_read(GpuObject buffer, MapOutcomeSender sender) {
  note("map " + name(buffer));
  // A second request on the same buffer before a poll replaces the first sender.
  objects_.at(buffer).pending.emplace(std::move(sender));
}

void FakeGpuDevice::poll(bool wait) {
  ++control_->polls;
  if (wait) ++control_->waiting_polls;
  // With OnWait, poll(false) leaves requests parked and poll(true) completes them. Never matches
  // no branch, so its requests stay parked.
  const bool complete = control_->maps == FakeMaps::OnPoll || control_->maps == FakeMaps::Fail ||
                        (control_->maps == FakeMaps::OnWait && wait);
  if (!complete) return;
  for (Object& o : objects_) {
    if (!o.pending) continue;
    MapOutcomeSender sender = std::move(*o.pending);
    // Moving the sender out leaves the optional engaged, so it must be reset or the next poll
    // would send again. Resetting before send also keeps a new request made during the send.
    o.pending.reset();
    sender.send(control_->maps != FakeMaps::Fail);
  }
}

void FakeGpuDevice::take_mapped(GpuObject buffer, std::vector<std::uint8_t>& out) {
  out = objects_.at(buffer).content;
}

}  // namespace qlr::visual
