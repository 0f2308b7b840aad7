/*
 * Checks which folder known_folder() picks for given environment variables. Each FolderCase names
 * a folder, the variables to set or unset and the path expected; one parameterised test applies
 * them through ScopedEnv and compares the answer. The cases together fix the order in which the
 * variables are consulted.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include "files/temp_env.hpp"

namespace qlr::platform {
namespace {

using qlr::testing::ScopedEnv;

struct FolderCase {
  const char* name;
  KnownFolder folder;
  // A variable not listed keeps the value it has in the test run, so a case must name each one its
  // result depends on.
  std::map<std::string, std::optional<std::string>> env;  // nullopt = unset
  // No value means that no folder may be found.
  std::optional<std::string> expected;
};

class KnownFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(KnownFolderTest, MapsVariableOrFallback) {
  const FolderCase& c = GetParam();
  ScopedEnv env;
  for (const auto& [name, value] : c.env) {
    // An empty string still counts as a value, so it is set as an empty variable rather than
    // removed.
    if (value) {
      env.set(name, *value);
    } else {
      env.unset(name);
    }
  }
  const auto got = known_folder(c.folder);
  if (c.expected) {
    // Stops the test here, since the next line reads the path out of the optional.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->string(), *c.expected);
  } else {
    // The message is built only when the check fails, that is, when there is a path to print.
    EXPECT_FALSE(got.has_value()) << got->string();
  }
}

const std::optional<std::string> unset;

// For AppData the order is APPDATA, XDG_DATA_HOME, then .local/share under HOME; for LocalAppData
// it is LOCALAPPDATA, XDG_STATE_HOME, then .local/state under HOME. Empty or relative values are
// passed over: with APPDATA at "rel/appdata" and HOME at "/h" the answer is "/h/.local/share".
// ProgramData ends at a fixed path and so needs no HOME. The case names become test names, so they
// must be unique and free of spaces and hyphens.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnownFolderTest,
    ::testing::Values(
        FolderCase{"AppDataVariableWins",
                   KnownFolder::AppData,
                   {{"APPDATA", "/tmp/a"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}},
                   "/tmp/a"},
        FolderCase{"EmptyAppDataFallsBackToXdg",
                   KnownFolder::AppData,
                   {{"APPDATA", ""}, {"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}},
                   "/x/data"},
        FolderCase{"RelativeXdgIgnored",
                   KnownFolder::AppData,
                   {{"APPDATA", unset}, {"XDG_DATA_HOME", "rel/data"}, {"HOME", "/h"}},
                   "/h/.local/share"},
        // A relative base folder would make a host's working folder the user's data folder.
        FolderCase{"RelativeAppDataIgnored",
                   KnownFolder::AppData,
                   {{"APPDATA", "rel/appdata"}, {"XDG_DATA_HOME", unset}, {"HOME", "/h"}},
                   "/h/.local/share"},
        FolderCase{"RelativeHomeIgnored",
                   KnownFolder::AppData,
                   {{"APPDATA", unset}, {"XDG_DATA_HOME", unset}, {"HOME", "."}},
                   std::nullopt},
        FolderCase{"RelativeLocalAppDataIgnored",
                   KnownFolder::LocalAppData,
                   {{"LOCALAPPDATA", "logs"}, {"XDG_STATE_HOME", "/s"}},
                   "/s"},
        FolderCase{"RelativeProgramDataIgnored",
                   KnownFolder::ProgramData,
                   {{"PROGRAMDATA", "./machine"}},
                   "/usr/local/share"},
        FolderCase{"NothingWithoutHome",
                   KnownFolder::AppData,
                   {{"APPDATA", unset}, {"XDG_DATA_HOME", unset}, {"HOME", unset}},
                   std::nullopt},
        FolderCase{"LocalAppDataVariable", KnownFolder::LocalAppData, {{"LOCALAPPDATA", "/l"}}, "/l"},
        FolderCase{"LocalAppDataXdgState",
                   KnownFolder::LocalAppData,
                   {{"LOCALAPPDATA", unset}, {"XDG_STATE_HOME", "/s"}},
                   "/s"},
        FolderCase{"LocalAppDataHomeState",
                   KnownFolder::LocalAppData,
                   {{"LOCALAPPDATA", unset}, {"XDG_STATE_HOME", unset}, {"HOME", "/h"}},
                   "/h/.local/state"},
        FolderCase{"ProgramDataVariable", KnownFolder::ProgramData, {{"PROGRAMDATA", "/p"}}, "/p"},
        FolderCase{"ProgramDataFallback",
                   KnownFolder::ProgramData,
                   {{"PROGRAMDATA", ""}, {"HOME", unset}},
                   "/usr/local/share"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qlr::platform
