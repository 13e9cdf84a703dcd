/*
 * Builds the real peers the update tests talk to: file and base64 helpers, a runner that spawns a
 * program with its output appended to a log, a throw-away certificate authority and minisign keys
 * made by running openssl and minisign, and an HTTPS server. Every outside program goes through
 * must_run, which turns a non-zero exit into an exception that carries the log. The server keeps
 * its routes in one map under one mutex. serve, serve_with and serve_stream fill that map from the
 * test thread. The request handler runs on the server's own thread, counts each request and
 * answers from a copy of the route taken under the lock.
 */
#include "update_test_support.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "framework/plugins/updater.hpp"
#include "test_support/wait.hpp"

extern char** environ;

namespace update_test {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Truncates whatever the file held; the stream state is checked only after the write, so a file
  // that cannot be opened and a write that fails both end in the same exception.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode, so the string holds the file's exact bytes, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string base64(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 characters per started group of 3 bytes, plus a terminating NUL; for
  // 5 bytes that is 4 * ((5 + 2) / 3) + 1 = 9 bytes of room.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL, so 5 input bytes end as 8 characters, and an empty
  // input as an empty string.
  out.resize(static_cast<std::size_t>(written));
  return out;
}

int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log,
                const std::vector<std::string>& added_env) {
  // argv and the environment are copied into strings of our own, because posix_spawnp wants
  // non-const char pointers and these copies must outlive the spawn call.
  std::vector<std::string> strings = argv;
  std::vector<char*> pointers;
  for (auto& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  // Each added "NAME=value" comes first. An inherited entry is kept only when no added entry has
  // the same name, so an added TMPDIR=/x replaces the inherited TMPDIR rather than sitting beside
  // it.
  std::vector<std::string> environment = added_env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view inherited(*entry);
    bool replaced = false;
    for (const auto& added : added_env)
      if (inherited.substr(0, inherited.find('=')) == std::string_view(added).substr(0, added.find('=')))
        replaced = true;
    if (!replaced) environment.emplace_back(inherited);
  }
  std::vector<char*> env_pointers;
  for (auto& text : environment) env_pointers.push_back(text.data());
  env_pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads nothing, and it writes stdout and stderr both to the log. The log is opened
  // for appending and created with mode 0600, so output from successive runs with the same log
  // piles up in one file.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp looks the program up on PATH. No shell is involved, so the arguments reach the
  // program exactly as given.
  const int rc = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // A spawn that fails returns -1, the same value as a program that ended on a signal.
  if (rc != 0) return -1;
  int status = 0;
  // A wait that a signal interrupts is retried; any other waitpid failure gives -1.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Throws unless the program ran and exited with 0. The message has the command line and the whole
// log, which may also hold output from earlier runs that used the same log.
void must_run(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  if (run_program(argv, log) != 0) {
    std::string line;
    for (const auto& part : argv) line += part + " ";
    std::string output;
    // Reading the log is best effort, so that an unreadable log still lets the original failure be
    // reported.
    try {
      output = read_file(log);
    } catch (const std::exception&) {
    }
    throw std::runtime_error("failed: " + line + "\n" + output);
  }
}

// A key and a certificate for `name` (an "IP:" or "DNS:" subject alternative name), signed by
// the authority in `dir`.
void issue(const std::filesystem::path& dir, const std::string& stem, const std::string& san) {
  const auto log = dir / "openssl.log";
  const auto key = dir / (stem + ".key");
  const auto request = dir / (stem + ".csr");
  const auto extensions = dir / (stem + ".ext");
  // The extension file marks the certificate as a non-authority server certificate carrying the
  // given subject alternative name, which openssl x509 reads through -extfile.
  write_file(extensions, "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  // Makes an unencrypted P-256 key (-nodes) and a signing request whose common name is the stem.
  must_run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
            key.string(), "-out", request.string(), "-subj", "/CN=" + stem},
           log);
  // Signs with ca.pem and ca.key from `dir`, so the authority must already exist there. The
  // certificate is valid for 2 days.
  must_run({"openssl", "x509", "-req", "-in", request.string(), "-CA", (dir / "ca.pem").string(), "-CAkey",
            (dir / "ca.key").string(), "-CAcreateserial", "-days", "2", "-extfile", extensions.string(), "-out",
            (dir / (stem + ".pem")).string()},
           log);
}

}  // namespace

// Creates the self-signed authority first, because both issue calls below sign with its ca.pem and
// ca.key.
TestCertificates::TestCertificates(const std::filesystem::path& dir) {
  const auto log = dir / "openssl.log";
  must_run({"openssl",
            "req",
            "-x509",
            "-newkey",
            "ec",
            "-pkeyopt",
            "ec_paramgen_curve:prime256v1",
            "-nodes",
            "-keyout",
            (dir / "ca.key").string(),
            "-out",
            (dir / "ca.pem").string(),
            "-days",
            "2",
            "-subj",
            "/CN=Update Test Authority",
            "-addext",
            "basicConstraints=critical,CA:TRUE",
            "-addext",
            "keyUsage=critical,keyCertSign,cRLSign"},
           log);
  issue(dir, "tls-server", "IP:127.0.0.1");
  issue(dir, "tls-other", "DNS:updates.invalid");
  ca_file = dir / "ca.pem";
  server_cert = dir / "tls-server.pem";
  server_key = dir / "tls-server.key";
  other_name_cert = dir / "tls-other.pem";
  other_name_key = dir / "tls-other.key";
}

MinisignKey::MinisignKey(const std::filesystem::path& dir, const std::string& name)
    : dir_(dir), public_key_(dir / (name + ".pub")), secret_key_(dir / (name + ".key")) {
  // -W makes the secret key without a password, so signing later needs no input, and -f lets an
  // earlier pair with the same name be overwritten.
  must_run({"minisign", "-G", "-W", "-f", "-p", public_key_.string(), "-s", secret_key_.string()},
           dir / "minisign.log");
}

std::string MinisignKey::pubkey_setting() const { return base64(read_file(public_key_)); }

std::string MinisignKey::signature_file(const std::string& bytes, Form form, const std::string& trusted_comment) const {
  // The mutable counter gives each call of sign, signature_file and sign_file its own files
  // (signed-1, signed-2, …), so signatures made one after another do not overwrite each other.
  const auto file = dir_ / ("signed-" + std::to_string(++signed_));
  const auto signature = dir_ / (file.filename().string() + ".minisig");
  write_file(file, bytes);
  std::vector<std::string> argv = {"minisign", "-S",          "-s", secret_key_.string(),
                                   "-m",       file.string(), "-x", signature.string()};
  // -l asks minisign for the legacy signature form, which signs the bytes themselves instead of
  // their hash.
  if (form == Form::Legacy) argv.push_back("-l");
  // With an empty trusted comment no -t is passed, and minisign writes its default one.
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(trusted_comment);
  }
  must_run(argv, dir_ / "minisign.log");
  // Returns the .minisig text as written; sign base64-encodes it, and tests that edit a signature
  // start from this form.
  return read_file(signature);
}

std::string MinisignKey::sign_file(const std::filesystem::path& path, Form form) const {
  const auto signature = dir_ / ("signed-" + std::to_string(++signed_) + ".minisig");
  // The file at `path` is signed where it lies, without being copied into dir_; only the signature
  // goes into dir_.
  std::vector<std::string> argv = {"minisign", "-S",          "-s", secret_key_.string(),
                                   "-m",       path.string(), "-x", signature.string()};
  if (form == Form::Legacy) argv.push_back("-l");
  must_run(argv, dir_ / "minisign.log");
  return base64(read_file(signature));
}

std::string MinisignKey::sign(const std::string& bytes, Form form, const std::string& trusted_comment) const {
  return base64(signature_file(bytes, form, trusted_comment));
}

Streamed stream_file(const std::filesystem::path& file) {
  Streamed answer;
  // The length is taken when the answer is built, so the file must not change size before it is
  // served.
  answer.length = std::filesystem::file_size(file);
  // The path is captured by value, and the file is opened anew for every request, so the same
  // answer can be served more than once.
  answer.write_body = [file](const Streamed::Writer& write) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(1024 * 1024);
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const auto got = static_cast<std::size_t>(in.gcount());
      // Stops at the end of the file, when a read yields nothing, or as soon as the writer
      // refuses. A last partial block is still written before the failed stream state ends the
      // loop.
      if (got == 0 || !write(std::string_view(block.data(), got))) return;
    }
  };
  return answer;
}

UpdateServer::UpdateServer(const std::filesystem::path& cert, const std::filesystem::path& key)
    : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {
  // A client that stops reading a body part-way (as the updater does with one it refuses) would
  // otherwise end the whole test process the next time the server writes to it.
  std::signal(SIGPIPE, SIG_IGN);
  if (!server_->is_valid()) throw std::runtime_error("the test server cannot use its certificate");
  // The single pattern ".*" sends every GET to this handler. A path with no route gets 404 and is
  // not counted.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::optional<Served> answer;
    std::function<Served(int)> handler;
    std::optional<Streamed> streamed;
    int number = 0;
    {
      std::lock_guard lock(mutex_);
      auto route = routes_.find(request.path);
      if (route != routes_.end()) {
        // Counts start at 1 for each path and are handed to serve_with handlers as their request
        // number.
        number = ++route->second.requests;
        answer = route->second.fixed;
        handler = route->second.handler;
        streamed = route->second.streamed;
      }
    }
    // A streamed answer takes precedence. Only one of the three kinds is set at a time anyway,
    // because each serve call clears the other two.
    if (streamed) {
      auto write_body = streamed->write_body;
      auto provide = [write_body](httplib::DataSink& sink) {
        bool refused = false;
        write_body([&](std::string_view bytes) {
          // Once the sink refuses, every later write reports a refusal too, so write_body stops
          // instead of writing into a dead connection.
          refused = refused || !sink.write(bytes.data(), bytes.size());
          return !refused;
        });
        return !refused;
      };
      const std::string type = "application/octet-stream";
      // With a known length the whole body is written in one call, ignoring the offset and length
      // httplib passes. Without a length it goes out chunked, and sink.done() ends the body only
      // after all of it was accepted.
      if (streamed->length)
        response.set_content_provider(
            static_cast<std::size_t>(*streamed->length), type,
            [provide](std::size_t, std::size_t, httplib::DataSink& sink) { return provide(sink); });
      else
        response.set_chunked_content_provider(type, [provide](std::size_t, httplib::DataSink& sink) {
          if (!provide(sink)) return false;
          sink.done();
          return true;
        });
      return;
    }
    // A handler's answer replaces any fixed one. A handler route has no fixed answer stored, so
    // the handler alone decides.
    if (handler) answer = handler(number);
    if (!answer) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    response.status = answer->status;
    for (const auto& [name, value] : answer->headers) response.set_header(name, value);
    if (answer->chunks) {
      // The chunks are copied into shared storage, so every copy of the provider that httplib
      // keeps reads the same list after this handler returns.
      auto chunks = std::make_shared<std::vector<std::string>>(*answer->chunks);
      response.set_chunked_content_provider(answer->content_type, [chunks](std::size_t, httplib::DataSink& sink) {
        for (const auto& chunk : *chunks)
          if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return false;
        sink.done();
        return true;
      });
    } else {
      response.set_content(answer->body, answer->content_type);
    }
  });
  // Binding to port 0 on the loopback address lets the system pick a free port, which url() then
  // reports.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server cannot bind");
  // The socket listens from here on; connections wait in its queue until the loop takes them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a loop that has not started yet, so the loop must be running before
  // anyone may stop it.
  if (!test_support::wait_until([this] { return server_->is_running(); }, std::chrono::seconds(10),
                                "the test server's loop to start"))
    throw std::runtime_error("the test server's loop did not start");
}

UpdateServer::~UpdateServer() {
  // stop() ends the loop that the constructor waited for, and join() waits for the server thread
  // before server_ and the routes are destroyed.
  server_->stop();
  thread_.join();
}

std::string UpdateServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void UpdateServer::serve(const std::string& path, Served answer) {
  std::lock_guard lock(mutex_);
  // Replaces the route's answer with a fixed one and clears the other two kinds. The request count
  // stays, because routes_[path] keeps its existing Route.
  routes_[path].fixed = std::move(answer);
  routes_[path].handler = nullptr;
  routes_[path].streamed.reset();
}

void UpdateServer::serve_stream(const std::string& path, Streamed answer) {
  std::lock_guard lock(mutex_);
  routes_[path].fixed.reset();
  routes_[path].handler = nullptr;
  routes_[path].streamed = std::move(answer);
}

void UpdateServer::serve_with(const std::string& path, std::function<Served(int)> handler) {
  std::lock_guard lock(mutex_);
  routes_[path].fixed.reset();
  routes_[path].handler = std::move(handler);
  routes_[path].streamed.reset();
}

// Returns 0 for a path that was never given an answer.
int UpdateServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto route = routes_.find(path);
  return route == routes_.end() ? 0 : route->second.requests;
}

fw::Json manifest(const std::string& version, const std::string& url, const std::string& signature) {
  fw::Json platforms = fw::Json::object();
  // The platform key comes from update_target(), so the manifest offers the package for the
  // platform the tests run on.
  platforms[std::string(fw::plugins::update_target())] = {{"url", url}, {"signature", signature}};
  return {{"version", version},
          {"notes", "Mejoras de estabilidad."},
          {"pub_date", "2025-01-15T10:30:00Z"},
          {"platforms", platforms}};
}

}  // namespace update_test
