/*
 * Sends one POST to the update service and turns the outcome into a release or a short failure
 * text. libcurl calls back into this code during the transfer, to gather the body up to a limit
 * and to poll the cancel flag. Transport failures are settled in fetch_latest_release; a completed
 * transfer goes on to interpret_update_reply, which needs no network and checks status, JSON and
 * fields in that order.
 */
#include "updates/release_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "common/utf8.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "updates/build_settings.hpp"
#include "updates/download_url.hpp"
#include "updates/unicode_text.hpp"
#include "updates/version.hpp"

namespace qlr::updates {
namespace {

constexpr std::string_view kOffline = "offline";
constexpr std::string_view kBadReply = "bad reply";

struct CurlDeleter {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

struct ReplyBuffer {
  std::string body;
  std::size_t limit = 0;
  bool overflowed = false;
};

// libcurl may deliver the body in several pieces, so the limit applies to the running total: a
// body of exactly `limit` bytes is kept, one byte more sets `overflowed`. That flag lets the
// caller tell an oversized reply from other write errors.
std::size_t collect_reply(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<ReplyBuffer*>(user);
  const std::size_t bytes = size * count;
  if (reply->body.size() + bytes > reply->limit) {
    reply->overflowed = true;
    return 0;  // makes the transfer fail
  }
  reply->body.append(data, bytes);
  return bytes;
}

// A non-zero return makes libcurl abort the transfer, which the caller reports as "offline". A
// null flag means the request cannot be cancelled. Relaxed order is enough because the flag
// publishes no other data.
int abort_when_cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

// Global initialisation must happen once before handles are used from several threads; call_once
// makes concurrent first callers wait until it is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The hosts are copied as views, so the text behind accepted_download_hosts() must outlive the
// returned endpoint.
UpdateEndpoint default_update_endpoint() {
  UpdateEndpoint endpoint;
  endpoint.base_url = std::string(update_base_url());
  const auto hosts = accepted_download_hosts();
  endpoint.accepted_hosts.assign(hosts.begin(), hosts.end());
  return endpoint;
}

Result<Latest> fetch_latest_release(const UpdateEndpoint& endpoint, const std::atomic<bool>* cancel) {
  if (endpoint.base_url.empty()) return fail(std::string(kOffline));
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(std::string(kOffline));

  const std::string url = endpoint.base_url + std::string(kEndpointPath);
  const std::string user_agent(kUserAgent);
  std::unique_ptr<curl_slist, CurlListDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  if (!headers) return fail(std::string(kOffline));
  ReplyBuffer reply;
  reply.limit = endpoint.max_reply_bytes;

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect is therefore handed back as the reply itself: a 302 is below 400, so its body goes
  // to the JSON reader like that of a 200.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!endpoint.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, endpoint.ca_file.c_str());
  // Keeps libcurl from using signals for its time-outs, which would disturb a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(endpoint.timeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  // libcurl keeps the list pointer, not a copy, so `headers` has to stay alive until the transfer
  // has ended.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // The body is not copied either; this works because kRequestBody views a string literal. Its
  // length is passed separately below, so libcurl does not have to search for a terminator.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, kRequestBody.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(kRequestBody.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_reply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  // libcurl calls the progress function only when this is 0; without it `cancel` would have no
  // effect on a running transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abort_when_cancelled);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancel);

  const CURLcode result = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    // A reply too long to keep is still an answer: its status decides first.
    if (!(result == CURLE_WRITE_ERROR && reply.overflowed)) return fail(std::string(kOffline));
    // An oversized 503 page reads "HTTP 503", while an oversized 200 falls through to "bad reply".
    if (status >= 400) return fail("HTTP " + std::to_string(status));
    return fail(std::string(kBadReply));
  }
  return interpret_update_reply(status, reply.body, endpoint.accepted_hosts);
}

}  // namespace qlr::updates

namespace qlr::updates {
namespace {

/// The string at `key` of `latest`, trimmed; empty when it is missing or not a string.
std::string_view latest_field(const json::Value& latest, std::string_view key) {
  const json::Value* v = latest.find(key);
  return v != nullptr && v->is_string() ? trim_unicode(v->as_string()) : std::string_view{};
}

}  // namespace

Result<Latest> interpret_update_reply(long http_status, std::string_view body,
                                      std::span<const std::string_view> accepted_hosts) {
  // The status is judged before the body, so an error page that is not JSON still reports its
  // code, such as "HTTP 500".
  if (http_status >= 400) return fail("HTTP " + std::to_string(http_status));
  json::TextReader reader(body);
  json::Value reply;
  if (!reader.parse_value(reply) || !reader.finish()) return fail(std::string(kBadReply));

  const json::Value* ok = reply.find("ok");
  // A missing, non-boolean or false `ok` all count as refusal.
  // {"ok":false,"error":{"code":"busy"}} fails with "busy"; without a string code the text is
  // "error".
  if (ok == nullptr || !ok->is_bool() || !ok->as_bool()) {
    const json::Value* error = reply.find("error");
    const json::Value* code = error != nullptr ? error->find("code") : nullptr;
    return fail(code != nullptr && code->is_string() ? code->as_string() : std::string("error"));
  }
  const json::Value* latest = reply.find("latest");
  if (latest == nullptr) return fail("no latest");

  Latest release;
  release.version = std::string(latest_field(*latest, "version"));
  // The version is the one field that must be usable, since it is what gets compared with this
  // build. Other missing fields just stay empty.
  if (!parse_release_version(release.version)) return fail("bad version");
  const std::string_view notes = latest_field(*latest, "notes");
  const std::string_view kept_notes = first_chars(notes, kMaxNotesChars);
  release.notes = std::string(kept_notes);
  // first_chars returns a prefix, so a shorter byte length means something was cut: 2000
  // characters stay unmarked, 2001 become 2000 plus the mark.
  if (kept_notes.size() < notes.size()) release.notes += kNotesCutMark;
  // Trimmed again once cut: a cut where a space falls would leave it at the end.
  release.released =
      std::string(trim_unicode(first_chars(latest_field(*latest, "released"), kMaxReleasedChars)));
  // A refused address does not fail the reply; the release is kept with that address empty.
  release.url = check_download_url(latest_field(*latest, "url"), accepted_hosts);
  release.installer_url = check_download_url(latest_field(*latest, "installer_url"), accepted_hosts);
  return release;
}

}  // namespace qlr::updates
