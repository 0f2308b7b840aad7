#pragma once
// One request to the update service: an HTTPS POST naming this build, and the reading of its reply
// into a checked `Latest` or one short failure text ("offline", "HTTP 503", "bad reply", the service's
// error code, "error", "no latest", "bad version").

#include <atomic>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "updates/update_types.hpp"

namespace qlr::updates {

inline constexpr std::string_view kEndpointPath = "/api/v2/update/";
inline constexpr std::string_view kUserAgent = "QuilloraV2/2.2.4b";
/// The request body: compact JSON, keys in alphabetical order.
inline constexpr std::string_view kRequestBody =
    R"({"arch":"x86_64","channel":"stable","os":"linux","product":"QLR2","version":"2.2.4+b"})";
inline constexpr std::size_t kMaxNotesChars = 2000;
inline constexpr std::string_view kNotesCutMark = "\u2026";
inline constexpr std::size_t kMaxReleasedChars = 32;

/// Where and how to ask. The build's own endpoint comes from default_update_endpoint().
struct UpdateEndpoint {
  std::string base_url;  // "https://" origin without a trailing "/"; empty: no request is made
  std::string ca_file;   // trusted certificate authorities (PEM); empty: the system's trust store
  std::vector<std::string_view> accepted_hosts;  // hosts a release or installer URL may name
  std::chrono::milliseconds timeout{10'000};     // bounds the whole request
  std::size_t max_reply_bytes = 256 * 1024;      // a longer reply is not read ("bad reply")
};

/// The build's update service and download hosts, with the system's trust store and a 10-second limit.
UpdateEndpoint default_update_endpoint();

/// Asks `endpoint` for the newest release. Blocking; returns within the endpoint's time-out, or soon
/// after `cancel` becomes true (then "offline"). Only https is spoken, the peer's certificate and host
/// name are verified and redirects are not followed.
Result<Latest> fetch_latest_release(const UpdateEndpoint& endpoint,
                                    const std::atomic<bool>* cancel = nullptr);

/// Reads a reply of the update service: `http_status` and the body as received. URLs that fail the
/// download-URL check against `accepted_hosts` become empty.
Result<Latest> interpret_update_reply(long http_status, std::string_view body,
                                      std::span<const std::string_view> accepted_hosts);

}  // namespace qlr::updates
