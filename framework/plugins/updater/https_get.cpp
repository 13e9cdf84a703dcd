#include "https_get.hpp"

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "chunk_gatherer.hpp"
#include "manifest.hpp"
#include "os/shared_library.hpp"

// libcurl before 7.87 has no name for it; any count other than the one given is an error there.
#ifndef CURL_WRITEFUNC_ERROR
#define CURL_WRITEFUNC_ERROR 0xFFFFFFFF
#endif

namespace fw::plugins::update_detail {
namespace {

// libcurl is opened on the first download rather than linked: with what it brings along (TLS,
// LDAP, SSH, SASL and their set-up) it cost every start of the program about 15 ms before
// `main`, for downloads that come after the window has shown, if at all.
struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  std::string error;  // why it could not be used; empty when it can
};

// Sets `function` to the library's `name`; the first one missing is what `error` says.
template <typename Function>
void find_symbol(const os::SharedLibrary& library, const char* name, Function& function, std::string& error) {
  function = library.function<Function>(name);
  if (!function && error.empty()) error = std::string("libcurl has no ") + name;
}

// Opened, looked up and initialised once for the process; never closed.
CurlLibrary open_curl() {
  CurlLibrary curl;
  const auto library = os::SharedLibrary::load("libcurl.so.4");
  if (!library) {
    curl.error = "the network library could not be loaded: " + library.error();
    return curl;
  }
  find_symbol(*library, "curl_global_init", curl.global_init, curl.error);
  find_symbol(*library, "curl_easy_init", curl.easy_init, curl.error);
  find_symbol(*library, "curl_easy_setopt", curl.easy_setopt, curl.error);
  find_symbol(*library, "curl_easy_perform", curl.easy_perform, curl.error);
  find_symbol(*library, "curl_easy_getinfo", curl.easy_getinfo, curl.error);
  find_symbol(*library, "curl_easy_cleanup", curl.easy_cleanup, curl.error);
  find_symbol(*library, "curl_easy_strerror", curl.easy_strerror, curl.error);
  find_symbol(*library, "curl_slist_append", curl.slist_append, curl.error);
  find_symbol(*library, "curl_slist_free_all", curl.slist_free_all, curl.error);
  if (curl.error.empty() && curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    curl.error = "the network library could not be initialised";
  return curl;
}

const CurlLibrary& curl_library() {
  static const CurlLibrary curl = open_curl();
  return curl;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_library().easy_cleanup(handle); }
};

struct Transfer {
  Transfer(const BodySink& body_sink, const HttpsOptions& options)
      : sink(body_sink), max_body_bytes(options.max_body_bytes), chunks(options.chunk_bytes, options.chunk_age) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  const BodySink& sink;
  const std::uint64_t max_body_bytes;
  long status = 0;  // of the answer being received; each answer of a redirect chain resets it
  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  ChunkGatherer chunks;
  const ChunkGatherer::HandOver hand_over = [this](std::string_view chunk) { return hand_to_sink(chunk); };
  std::optional<std::string> error;  // why a callback stopped the transfer
  bool sink_failed = false;          // the sink refused a chunk: it is given nothing more

  // Nothing may unwind through libcurl: whatever the sink throws becomes its error.
  Status hand_to_sink(std::string_view chunk) {
    Status handed;
    try {
      handed = sink(chunk, announced);
    } catch (const std::bad_alloc&) {
      handed = fail("out of memory");
    } catch (...) {
      handed = fail("the download was stopped by an unexpected failure");
    }
    if (!handed) sink_failed = true;
    return handed;
  }
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "HTTP/1.1 200 OK", "HTTP/2 200": the three digits after the first blank.
long status_of(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
  long status = 0;
  for (std::size_t i = blank + 1; i < blank + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    transfer->status = status_of(line);
    transfer->announced.reset();
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    if (equals_ignoring_case(line.substr(0, colon), "content-length"))
      transfer->announced = parse_content_length(line.substr(colon + 1));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The body of a refused request is not the document asked for: nothing of it is passed on.
  if (!is_success(transfer->status)) {
    transfer->error = "the server answered with status " + std::to_string(transfer->status);
    return CURL_WRITEFUNC_ERROR;
  }
  if (transfer->max_body_bytes != 0 && length > transfer->max_body_bytes - transfer->received) {
    transfer->error = "the answer is larger than " + std::to_string(transfer->max_body_bytes) + " bytes";
    return CURL_WRITEFUNC_ERROR;
  }
  transfer->received += length;
  const auto now = ChunkGatherer::Clock::now();
  if (auto handed = transfer->chunks.add(std::string_view(data, length), now, transfer->hand_over); !handed) {
    transfer->error = handed.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Called now and then while the transfer runs, also while no byte comes: a chunk that has
// waited long enough goes to the sink even on a line that has gone quiet.
int on_progress(void* user, curl_off_t /*expected*/, curl_off_t /*received*/, curl_off_t /*to_send*/,
                curl_off_t /*sent*/) {
  auto* transfer = static_cast<Transfer*>(user);
  if (auto handed = transfer->chunks.tick(ChunkGatherer::Clock::now(), transfer->hand_over); !handed) {
    transfer->error = handed.error();
    return 1;  // ends the transfer
  }
  return 0;
}

}  // namespace

Status https_get(const std::string& url, const HttpsOptions& options, const BodySink& sink) {
  if (!is_https_url(url)) return fail("only https addresses are allowed: " + url);
  const CurlLibrary& lib = curl_library();
  if (!lib.error.empty()) return fail(lib.error);
  std::unique_ptr<CURL, CurlDeleter> handle(lib.easy_init());
  if (!handle) return fail("the network library could not be started");
  CURL* curl = handle.get();

  Transfer transfer(sink, options);
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string ca_file = options.ca_file ? options.ca_file->string() : std::string();

  CURLcode result = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (result == CURLE_OK) result = lib.easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 5L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
  // Worker threads: no signals for time-outs.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  if (options.total_timeout.count() > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  // An announced length over the limit fails before any of the body is read.
  if (options.max_body_bytes > 0 && options.max_body_bytes <= std::uint64_t{INT64_MAX})
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  if (!options.user_agent.empty()) set(CURLOPT_USERAGENT, options.user_agent.c_str());
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  if (options.chunk_bytes > 0) {
    set(CURLOPT_XFERINFOFUNCTION, on_progress);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
  }

  struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_library().slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (!options.accept.empty()) {
    const std::string accept = "Accept: " + options.accept;
    headers.reset(lib.slist_append(nullptr, accept.c_str()));
    if (!headers) return fail("out of memory");
    set(CURLOPT_HTTPHEADER, headers.get());
  }
  if (result != CURLE_OK)
    return fail(std::string("the network library refused a setting: ") + lib.easy_strerror(result));

  result = lib.easy_perform(curl);
  // What arrived of the body is handed on however the transfer ended, unless the sink itself
  // stopped it; a failed transfer still reports its own error.
  Status rest;
  if (!transfer.sink_failed) rest = transfer.chunks.finish(transfer.hand_over);
  if (transfer.error) return fail(*transfer.error);
  if (result == CURLE_FILESIZE_EXCEEDED)
    return fail("the answer is larger than " + std::to_string(options.max_body_bytes) + " bytes");
  if (result != CURLE_OK) return fail(error_text[0] != '\0' ? std::string(error_text) : lib.easy_strerror(result));

  long status = 0;
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success(status)) return fail("the server answered with status " + std::to_string(status));
  return rest;
}

}  // namespace fw::plugins::update_detail
