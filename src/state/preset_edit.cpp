// In-place edits of a preset file: the file is read into a value tree, one part of the tree changes and
// the whole tree is written back, so content this version does not know survives (with every object's
// keys in byte order).

#include "common/atomic_file.hpp"
#include "json/json.hpp"
#include "state/preset_content.hpp"
#include "state/preset_file.hpp"

namespace qlr {

namespace fs = std::filesystem;

namespace {

// The file's tree when it is a preset of this format; `refusal` for any other content.
Result<json::Value> read_preset_tree(const fs::path& path, std::string_view refusal) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::move(bytes).take_error();
  auto root = json::parse_json_value_text(*bytes);
  if (!root) return std::move(root).take_error();
  if (!is_preset_root(*root)) return fail(std::string(refusal));
  return root;
}

Result<void> write_preset_tree(const fs::path& path, const json::Value& root) {
  return write_preset_text(path, json::write_value(root, json::Style::Indented));
}

}  // namespace

Result<void> store_preset_thumbnail(const fs::path& path, std::span<const std::uint8_t> png) {
  std::lock_guard lock(preset_rewrite_mutex());
  auto root = read_preset_tree(path, "non è un preset V2");
  if (!root) return std::move(root).take_error();
  json::Value thumb(encode_base64(std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  json::Value* meta = root->find("meta");
  if (!meta || meta->is_null()) {
    root->set("meta", json::Value::object({{"thumb", std::move(thumb)}}));
  } else if (meta->is_object()) {
    meta->set("thumb", std::move(thumb));
  } else {
    return fail("the preset's `meta` is not an object");
  }
  return write_preset_tree(path, *root);
}

Result<void> update_preset_meta(const fs::path& path, const PresetMeta& meta) {
  std::lock_guard lock(preset_rewrite_mutex());
  auto root = read_preset_tree(path, "Metadata can only be edited on V2 presets");
  if (!root) return std::move(root).take_error();
  std::optional<json::Value> old_thumb;
  if (const json::Value* old = root->find("meta"); old && old->is_object()) {
    if (const json::Value* t = old->find("thumb"); t && !t->is_null()) old_thumb = *t;
  }
  auto value = preset_meta_to_value(meta);
  if (!value) return std::move(value).take_error();
  if (!meta.thumb && old_thumb) value->set("thumb", std::move(*old_thumb));
  root->set("meta", std::move(value).value());
  return write_preset_tree(path, *root);
}

}  // namespace qlr
