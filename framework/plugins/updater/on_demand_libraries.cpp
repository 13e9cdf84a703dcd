// libcurl and libcrypto are loaded the first time the updater uses them, not at program start.
//
// Linked in, the two and what they bring (TLS, LDAP, SSH, SASL ...) were relocated on every
// start before the first window could appear, for an update check that comes later, from the
// page, if at all. The updater calls them by their usual names; these definitions take the
// place of the libraries' own at link time and forward each call to the function of that name
// in the library, opened with dlopen on the first call. Should a library be missing, each
// function gives its own failure value (no handle, an error code), which the updater already
// reports as a failed check or verification.
// The plain declarations: the checking macros would stand in for the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstdarg>

namespace {

void* open_library(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* curl_library() {
  static void* const library = open_library("libcurl.so.4");
  return library;
}

void* crypto_library() {
  static void* const library = open_library("libcrypto.so.3");
  return library;
}

// The library's own function `name` (never one of these definitions: the look-up starts in the
// library), or null.
template <class Function>
Function* resolve(void* library, const char* name) {
  return library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}

#define QUILVA_FORWARD(library, name) \
  static auto* const real = resolve<decltype(name)>(library(), #name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  QUILVA_FORWARD(curl_library, curl_global_init);
  return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  QUILVA_FORWARD(curl_library, curl_easy_init);
  return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  QUILVA_FORWARD(curl_library, curl_easy_cleanup);
  if (real) real(handle);
}

// Every option takes one argument: a long, a curl_off_t, an object or a function pointer,
// each passed as one 64-bit word, so the word is handed on as it came.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  QUILVA_FORWARD(curl_library, curl_easy_setopt);
  if (!real) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  void* value = va_arg(arguments, void*);
  va_end(arguments);
  return real(handle, option, value);
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  QUILVA_FORWARD(curl_library, curl_easy_getinfo);
  if (!real) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  void* where = va_arg(arguments, void*);
  va_end(arguments);
  return real(handle, info, where);
}

CURLcode curl_easy_perform(CURL* handle) {
  QUILVA_FORWARD(curl_library, curl_easy_perform);
  return real ? real(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  QUILVA_FORWARD(curl_library, curl_easy_strerror);
  return real ? real(code) : "the network library (libcurl) cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  QUILVA_FORWARD(curl_library, curl_slist_append);
  return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  QUILVA_FORWARD(curl_library, curl_slist_free_all);
  if (real) real(list);
}

const EVP_MD* EVP_blake2b512() {
  QUILVA_FORWARD(crypto_library, EVP_blake2b512);
  return real ? real() : nullptr;
}

int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
               ENGINE* engine) {
  QUILVA_FORWARD(crypto_library, EVP_Digest);
  return real ? real(data, count, md, size, type, engine) : 0;
}

EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* engine, const unsigned char* key, size_t length) {
  QUILVA_FORWARD(crypto_library, EVP_PKEY_new_raw_public_key);
  return real ? real(type, engine, key, length) : nullptr;
}

void EVP_PKEY_free(EVP_PKEY* key) {
  QUILVA_FORWARD(crypto_library, EVP_PKEY_free);
  if (real) real(key);
}

EVP_MD_CTX* EVP_MD_CTX_new() {
  QUILVA_FORWARD(crypto_library, EVP_MD_CTX_new);
  return real ? real() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
  QUILVA_FORWARD(crypto_library, EVP_MD_CTX_free);
  if (real) real(context);
}

int EVP_DigestVerifyInit(EVP_MD_CTX* context, EVP_PKEY_CTX** key_context, const EVP_MD* type, ENGINE* engine,
                         EVP_PKEY* key) {
  QUILVA_FORWARD(crypto_library, EVP_DigestVerifyInit);
  return real ? real(context, key_context, type, engine, key) : 0;
}

int EVP_DigestVerify(EVP_MD_CTX* context, const unsigned char* signature, size_t signature_length,
                     const unsigned char* data, size_t length) {
  QUILVA_FORWARD(crypto_library, EVP_DigestVerify);
  return real ? real(context, signature, signature_length, data, length) : 0;
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* type, ENGINE* engine) {
  QUILVA_FORWARD(crypto_library, EVP_DigestInit_ex);
  return real ? real(context, type, engine) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t count) {
  QUILVA_FORWARD(crypto_library, EVP_DigestUpdate);
  return real ? real(context, data, count) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* md, unsigned int* size) {
  QUILVA_FORWARD(crypto_library, EVP_DigestFinal_ex);
  return real ? real(context, md, size) : 0;
}

}  // extern "C"
