#pragma once
// The threads of this test process, by the names the system lists them under.

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

namespace qlr::testing {

/// The name of every thread of this process (empty where it could not be read).
inline std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(std::move(name));
    }
    closedir(d);
  }
  return names;
}

}  // namespace qlr::testing
