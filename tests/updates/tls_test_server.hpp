#pragma once
// An HTTPS server on 127.0.0.1 for the update-check tests. It makes its own certificate authority and a
// server certificate for 127.0.0.1 at start-up, answers every request with the scripted reply, and
// records what it received. A second authority that signs nothing the server uses stands for an
// untrusted one.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qlr::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class TlsTestServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::string headers;  // extra header lines, each ending in "\r\n"
    bool stall = false;   // accept and read the request, then never answer

    static Reply answer(int status, std::string body, std::string headers = {}) {
      return Reply{status, std::move(body), std::move(headers), false};
    }
    static Reply stalled() { return Reply{200, {}, {}, true}; }
  };

  /// Starts serving. `trusted_ca` false: the server's certificate comes from an authority other than
  /// the one written to ca_file().
  explicit TlsTestServer(bool trusted_ca = true);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  void set_reply(Reply reply);
  /// "https://127.0.0.1:<port>"
  std::string base_url() const;
  /// PEM file of the authority clients should trust.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  std::vector<ReceivedRequest> requests() const;

 private:
  void serve();
  void handle(int fd);

  struct Impl;
  Impl* impl_;
  std::filesystem::path ca_file_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  Reply reply_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

/// A port on 127.0.0.1 where nothing listens.
int closed_local_port();

}  // namespace qlr::testing
