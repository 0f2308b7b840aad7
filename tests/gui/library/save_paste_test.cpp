// Pastes into the save window's fields, through the toolkit's own paste (Ctrl+V in a focused field)
// with a clipboard that holds far more than a field takes.

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <string>

#include "files/presets/preset_paths.hpp"
#include "gui/library/save_window.hpp"
#include "gui/painterless_gui.hpp"

namespace qlr {
namespace {

// Drives the save window with simulated mouse, keyboard and clipboard input and checks the text
// its form ends up with. Each test owns a PasteRun, whose start must come first: it connects the
// clipboard and draws one frame, during which the window reports where its fields lie. Clicks then
// look a field up by its reported name, and every input change is followed by a frame so that the
// toolkit sees it. Results are read from the SaveForm strings and the gui's field note, with
// lengths counted in code points by skipping UTF-8 continuation bytes.
size_t characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

struct SaveForm {
  std::string name, author, tags, description, folder, new_folder;
  std::optional<std::vector<std::string>> folder_list = std::vector<std::string>{};
  LibraryState library;
  std::optional<std::filesystem::path> loaded_path;
  // Members initialise in declaration order, so this stays below everything it is built from.
  SaveFormHost host{name,        author, tags,    description, folder, new_folder,
                    folder_list, false,  library, loaded_path, nullptr};
};

// Pastes `clipboard` into the field reported as `field` and gives the form after it.
struct PasteRun {
  GuiContext gui{nullptr, 1.0f};
  SaveForm form;
  std::map<std::string, ImVec2, std::less<>> centres;
  std::string clipboard;

  void frame() {
    ImGui::NewFrame();
    // A fixed place and size keep the recorded centres valid from one frame to the next.
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(400, 500));
    ImGui::Begin("SAVE PRESET");
    save_preset_window(gui, form.host);
    ImGui::End();
    ImGui::Render();
  }

  ImGuiIO& start() {
    ImGuiIO& io = testing::start_painterless_frames(gui);
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_A] = 'A';
    io.ClipboardUserData = this;
    // The toolkit takes a plain function pointer, so the lambda captures nothing and gets the run
    // back through ClipboardUserData.
    io.GetClipboardTextFn = [](void* user) { return static_cast<PasteRun*>(user)->clipboard.c_str(); };
    gui.set_item_observer([this](std::string_view name, float x, float y, float w, float h) {
      centres[std::string(name)] = ImVec2(x + w / 2, y + h / 2);
    });
    // Fills centres; without this frame the lookup in click would throw.
    frame();
    return io;
  }

  // Move, press and release each get their own frame, because the toolkit detects a click from the
  // change between frames.
  void click(std::string_view field, int button) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = centres.at(std::string(field));
    frame();
    io.MouseDown[button] = true;
    frame();
    io.MouseDown[button] = false;
    frame();
  }

  void press_ctrl(char key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.KeysDown[static_cast<int>(key)] = true;
    frame();
    io.KeysDown[static_cast<int>(key)] = false;
    io.KeyCtrl = false;
    frame();
  }

  void paste_into(std::string_view field) {
    start();
    click(field, 0);
    press_ctrl('V');
  }
};

TEST(SavePaste, AFieldTakesWhatItHoldsAndSaysWhatItLeftOut) {
  std::string huge;
  // Each round adds 13 bytes but 12 characters, as the accented letter takes two bytes, so a byte
  // count would not match kept.
  for (size_t i = 0; huge.size() < (10u << 20); ++i) huge += "Glass pad \u00e9 ";
  const struct {
    const char* field;
    std::string clipboard;
    std::string SaveForm::*text;
    size_t kept;
    bool said;
  } cases[] = {
      {"save_field:Name", huge, &SaveForm::name, files::kPresetFileNameCharacters, true},
      {"save_field:Author", huge, &SaveForm::author, GuiContext::kPastedCharacters, true},
      {"save_field:Name", "Ice \U0001D11E \U0001F600 pad", &SaveForm::name, 9, true},
      {"save_field:Name", "Glass pad", &SaveForm::name, 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + std::to_string(c.clipboard.size()) + " bytes");
    PasteRun run;
    run.clipboard = c.clipboard;
    run.paste_into(c.field);
    const std::string& got = run.form.*c.text;
    // The excerpt keeps a failure from printing megabytes.
    EXPECT_EQ(characters(got), c.kept) << got.substr(0, 80);
    EXPECT_EQ(got.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement characters are stored";
    EXPECT_EQ(!run.gui.field_note().empty(), c.said) << run.gui.field_note();
  }
}

TEST(SavePaste, ACharacterBeyondTheToolkitsRangeIsLeftOutOfTypingWithAWord) {
  PasteRun run;
  run.start();
  run.click("save_field:Name", 0);
  ImGui::GetIO().AddInputCharactersUTF8("Ice \U0001D11E pad");
  run.frame();
  run.frame();
  // The two spaces are those that stood on either side of the dropped character.
  EXPECT_EQ(run.form.name, "Ice  pad");
  EXPECT_FALSE(run.gui.field_note().empty());
}

TEST(SavePaste, SelectedTextIsOfferedAndAMiddleClickPastesTheSelection) {
  PasteRun run;
  std::vector<std::string> offered;
  std::string primary = "Bell choir";
  run.gui.set_primary_selection([&] { return primary; }, [&](std::string text) { offered.push_back(text); });
  run.form.author = "Ada";
  ImGuiIO& io = run.start();
  run.click("save_field:Author", 0);
  run.press_ctrl('A');
  // Stops the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(offered.empty()) << "selecting the field's text offers it";
  EXPECT_EQ(offered.back(), "Ada");
  run.clipboard = "from the clipboard";
  run.click("save_field:Name", 2);
  for (int i = 0; i < 3; ++i) run.frame();
  EXPECT_EQ(run.form.name, "Bell choir") << "the middle click pastes the selection, not the clipboard";
  // click and press_ctrl have released their own input by now, so anything still down would come
  // from the middle-click paste.
  EXPECT_FALSE(io.KeyCtrl || io.KeysDown['V'] || io.MouseDown[0]) << "the keys and buttons are given back";
  EXPECT_EQ(run.form.author, "Ada");
}

}  // namespace
}  // namespace qlr
