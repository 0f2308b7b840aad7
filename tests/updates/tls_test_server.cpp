#include "updates/tls_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>

namespace qlr::testing {
namespace {

[[noreturn]] void die(const char* what) { throw std::runtime_error(std::string("test server: ") + what); }

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) die("extension");
  // The certificate stores its own copy, so the extension is freed here; -1 appends it at the end.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

/// A certificate for `key`, named `common_name`, signed by `issuer_key` (itself when issuer is null).
X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
  static long serial = 1;
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Starting an hour in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate copies its own subject here, so the subject must be set first.
  X509_set_issuer_name(cert, X509_get_subject_name(issuer != nullptr ? issuer : cert));
  X509* signer = issuer != nullptr ? issuer : cert;
  if (ca) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    // A client connecting to an IP address looks for it in this extension, so the common name
    // alone would not do.
    add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
  }
  // Signing comes last because the signature covers everything set above.
  if (X509_sign(cert, issuer_key, EVP_sha256()) == 0) die("sign");
  return cert;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

}  // namespace

// Owns the OpenSSL objects. The pointers start as null, which the free functions accept, so a
// partly filled Impl can be destroyed.
struct TlsTestServer::Impl {
  EVP_PKEY* ca_key = nullptr;
  X509* ca_cert = nullptr;
  EVP_PKEY* server_key = nullptr;
  X509* server_cert = nullptr;
  SSL_CTX* ctx = nullptr;
  ~Impl() {
    SSL_CTX_free(ctx);
    X509_free(server_cert);
    EVP_PKEY_free(server_key);
    X509_free(ca_cert);
    EVP_PKEY_free(ca_key);
  }
};

TlsTestServer::TlsTestServer(bool trusted_ca) : impl_(new Impl) {
  impl_->ca_key = EVP_EC_gen("P-256");
  impl_->ca_cert = make_certificate(impl_->ca_key, "Update test CA", nullptr, impl_->ca_key, true);
  impl_->server_key = EVP_EC_gen("P-256");
  impl_->server_cert = make_certificate(impl_->server_key, "127.0.0.1", impl_->ca_cert, impl_->ca_key, false);

  std::random_device rd;
  // The random number keeps servers that run at the same time from sharing a file.
  ca_file_ = std::filesystem::temp_directory_path() / ("qlr-test-ca-" + std::to_string(rd()) + ".pem");
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  if (f == nullptr) die("ca file");
  if (trusted_ca) {
    PEM_write_X509(f, impl_->ca_cert);
  } else {
    // The client is given a root that did not sign the server certificate, so verification must
    // fail.
    EVP_PKEY* other_key = EVP_EC_gen("P-256");
    X509* other = make_certificate(other_key, "Unrelated CA", nullptr, other_key, true);
    PEM_write_X509(f, other);
    X509_free(other);
    EVP_PKEY_free(other_key);
  }
  std::fclose(f);

  impl_->ctx = SSL_CTX_new(TLS_server_method());
  // The certificate goes in before the key, so that OpenSSL can check that the two match. The
  // context takes its own references, and Impl still frees its own.
  if (SSL_CTX_use_certificate(impl_->ctx, impl_->server_cert) != 1 ||
      SSL_CTX_use_PrivateKey(impl_->ctx, impl_->server_key) != 1) {
    die("server certificate");
  }

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into addr.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    die("listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, since serve() uses the socket and the context. Clients that connect earlier wait
  // in the listen queue.
  thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
  // The thread must end before the socket and impl_ go away, because it uses both.
  stop_.store(true);
  thread_.join();
  ::close(listen_fd_);
  std::error_code ignored;
  std::filesystem::remove(ca_file_, ignored);
  delete impl_;
}

void TlsTestServer::set_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::string TlsTestServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<ReceivedRequest> TlsTestServer::requests() const {
  // The caller gets a copy made under the lock, so it can read it while the server goes on
  // recording.
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsTestServer::serve() {
  while (!stop_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms wait bounds how long a stop request goes unnoticed; a bare accept would block
    // until a client came.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

void TlsTestServer::handle(int fd) {
  // A silent client would otherwise hold up the only server thread.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  SSL* ssl = SSL_new(impl_->ctx);
  SSL_set_fd(ssl, fd);
  // A client that rejects the certificate ends here, so no request is recorded.
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }

  std::string data;
  char buffer[4096];
  std::size_t header_end = std::string::npos;
  std::size_t content_length = 0;
  ReceivedRequest request;
  // Reads until the headers and the announced body are in. With the blank line at offset 100 and a
  // length of 20, that takes 124 bytes.
  while (header_end == std::string::npos || data.size() < header_end + 4 + content_length) {
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
    if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
      std::size_t line_start = data.find("\r\n") + 2;
      const std::string first = data.substr(0, line_start - 2);
      request.method = first.substr(0, first.find(' '));
      // The target lies between the first and last space: in "POST /api/v2/update/ HTTP/1.1" these
      // are at 4 and 20, which gives 15 characters.
      request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
      // The last header ends at header_end, so the next start lies beyond it and the loop stops.
      while (line_start < header_end) {
        const std::size_t line_end = data.find("\r\n", line_start);
        const std::string line = data.substr(line_start, line_end - line_start);
        const std::size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[lower(line.substr(0, colon))] = value;
        line_start = line_end + 2;
      }
      if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        content_length = std::stoul(it->second);
      }
    }
  }
  if (header_end != std::string::npos) request.body = data.substr(header_end + 4, content_length);

  Reply reply;
  {
    // The reply is copied so that sending or stalling happens without the lock and set_reply is
    // not held up.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    reply = reply_;
  }
  if (reply.stall) {
    // Keep the connection open without answering until the client gives up or the test ends.
    while (!stop_.load()) {
      pollfd p{fd, POLLIN, 0};
      // A failed read means the client has closed the connection or gone silent.
      if (::poll(&p, 1, 20) > 0 && SSL_read(ssl, buffer, sizeof buffer) <= 0) break;
    }
  } else {
    // Extra headers must each end in a line break, because the blank line follows them directly.
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                           " Test\r\nContent-Type: application/json\r\n" +
                           "Content-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n" + reply.headers + "\r\n" + reply.body;
    SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    SSL_shutdown(ssl);
  }
  // This leaves the socket open, since SSL_set_fd does not take ownership; serve() closes it.
  SSL_free(ssl);
}

// Binds a port chosen by the kernel, notes its number and releases it without ever listening. A
// connection is then refused as long as no other process takes the port.
int closed_local_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace qlr::testing
