#pragma once
// Real peers for the update tests: a throw-away certificate authority, an HTTPS server on
// 127.0.0.1 that serves manifests and packages, and minisign key pairs and signatures made
// with the minisign program itself.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/json.hpp"
#include "test_support/temporary_folder.hpp"

namespace httplib {
class SSLServer;
}

namespace update_test {

void write_file(const std::filesystem::path& path, const std::string& bytes);
[[nodiscard]] std::string read_file(const std::filesystem::path& path);
[[nodiscard]] std::string base64(const std::string& bytes);

// Runs `argv` (looked up on PATH, no shell) with this environment plus `added_env`
// ("NAME=value"), its output to `log`; returns the exit status, or -1 when it did not end
// normally.
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log,
                const std::vector<std::string>& added_env = {});

// A certificate authority and a server certificate it signed for 127.0.0.1 (and a second one,
// for another name, to show the name is checked).
struct TestCertificates {
  explicit TestCertificates(const std::filesystem::path& dir);
  std::filesystem::path ca_file;
  std::filesystem::path server_cert, server_key;
  std::filesystem::path other_name_cert, other_name_key;
};

// A minisign key pair made by `minisign -G`.
class MinisignKey {
 public:
  MinisignKey(const std::filesystem::path& dir, const std::string& name);
  // Base64 of the public-key file, as the updater's settings carry it.
  [[nodiscard]] std::string pubkey_setting() const;
  enum class Form { Prehashed, Legacy };
  // Base64 of the .minisig file that `minisign -S` writes for `bytes`.
  [[nodiscard]] std::string sign(const std::string& bytes, Form form = Form::Prehashed,
                                 const std::string& trusted_comment = "") const;
  [[nodiscard]] std::string signature_file(const std::string& bytes, Form form = Form::Prehashed,
                                           const std::string& trusted_comment = "") const;
  // Base64 of the .minisig file for the file at `path`, which is never read in whole here.
  [[nodiscard]] std::string sign_file(const std::filesystem::path& path, Form form = Form::Prehashed) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path public_key_, secret_key_;
  mutable int signed_ = 0;
};

// What the server answers on a path.
struct Served {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  // Sent as separate chunks of chunked transfer encoding, with no Content-Length.
  std::optional<std::vector<std::string>> chunks;
  std::map<std::string, std::string> headers;
};

// A 200 answer whose body a function writes as it goes, calling `write` until it refuses (the
// client went away) or there is nothing more. Sent with `length` as its Content-Length, or
// without one in chunked transfer encoding.
struct Streamed {
  using Writer = std::function<bool(std::string_view bytes)>;
  std::function<void(const Writer& write)> write_body;
  std::optional<std::uint64_t> length;
};

// A 200 answer with the bytes of `file`, its length announced, read a mebibyte at a time as
// they go out, so that a large (sparse) package is never held in memory.
[[nodiscard]] Streamed stream_file(const std::filesystem::path& file);

// An HTTPS server on 127.0.0.1 and a port of its own. Answers are set per path; a path may
// instead be given a handler, which runs on a server thread and may block.
class UpdateServer {
 public:
  UpdateServer(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  [[nodiscard]] std::string url(const std::string& path) const;
  void serve(const std::string& path, Served answer);
  void serve_with(const std::string& path, std::function<Served(int request_number)> handler);
  void serve_stream(const std::string& path, Streamed answer);
  [[nodiscard]] int requests(const std::string& path) const;

 private:
  struct Route {
    std::optional<Served> fixed;
    std::function<Served(int)> handler;
    std::optional<Streamed> streamed;
    int requests = 0;
  };
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
};

// A manifest offering `version` for this platform at `url` with `signature`.
[[nodiscard]] fw::Json manifest(const std::string& version, const std::string& url, const std::string& signature);

}  // namespace update_test
