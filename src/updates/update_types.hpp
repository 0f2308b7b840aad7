#pragma once
// The records of the update check: the newest release, the remembered result of the checks, what the
// check of this process is doing, and the copy of it that the editor reads each frame.

#include <cstdint>
#include <optional>
#include <string>

namespace qlr::updates {

/// The newest release as the update service describes it. Fetched records are trimmed and checked
/// (see fetch_latest_release); one read back from the cache file is used as stored.
struct Latest {
  std::string version;
  std::string released;       // free-text release date, may be empty
  std::string notes;          // release notes, may be empty
  std::string url;            // the release's web page, may be empty
  std::string installer_url;  // direct download of the installer, may be empty

  bool operator==(const Latest&) const = default;
};

/// A full copy of a release record.
inline Latest clone_update_info(const Latest& latest) { return latest; }

/// The remembered result of the checks, kept in "updates.json".
struct Cache {
  std::uint64_t last_check_ms = 0;  // when the last check finished, successful or not; 0 = never
  std::uint64_t last_ok_ms = 0;     // when the last successful check finished; 0 = never
  std::optional<Latest> latest;     // the answer of the last successful check

  bool operator==(const Cache&) const = default;
};

/// What the update check of this process is doing.
struct CheckStatus {
  enum class Kind : std::uint8_t {
    Idle,     // no check has been started in this process
    Running,  // a check was started and has not stored its result
    Done,     // the last check of this process succeeded
    Failed,   // the last check of this process failed; `failure` says why
  };
  Kind kind = Kind::Idle;
  std::string failure;

  static CheckStatus failed(std::string why) { return {Kind::Failed, std::move(why)}; }
  bool operator==(const CheckStatus&) const = default;
};

/// The editor's copy of the update state, taken under its lock.
struct UpdateStatus {
  std::optional<Latest> latest;
  CheckStatus status;
  std::uint64_t last_check_ms = 0;
  std::uint64_t last_ok_ms = 0;
};

}  // namespace qlr::updates
