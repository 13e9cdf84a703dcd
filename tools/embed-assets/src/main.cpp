// embed-assets: turns a page folder into the C++ source of the program's embedded table.
//
//   quilva_embed_assets --page <folder> --out <file.cpp> --icon-fallback <file.ico>
//
// The build runs it on every build. It first fingerprints its inputs (the page's files, the
// fallback icon and this tool itself); when the fingerprint matches the one saved beside the
// output, it leaves the output untouched, so nothing recompiles and nothing is compressed again.
// On bad input it prints one line naming the problem and exits with 1, failing the build.
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "embed_assets/page.hpp"

namespace fs = std::filesystem;
using namespace quilva::embed;

namespace {

struct Options {
  fs::path page;
  fs::path out;
  fs::path icon_fallback;
};

Result<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::unexpected("missing value after " + std::string(arg));
    fs::path value = argv[++i];
    if (arg == "--page") options.page = value;
    else if (arg == "--out") options.out = value;
    else if (arg == "--icon-fallback") options.icon_fallback = value;
    else return std::unexpected("unknown option " + std::string(arg));
  }
  if (options.page.empty() || options.out.empty() || options.icon_fallback.empty())
    return std::unexpected(std::string("usage: quilva_embed_assets --page <folder> --out <file.cpp> --icon-fallback <file.ico>"));
  return options;
}

Result<Bytes> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string() + ": " + std::strerror(errno));
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return bytes;
}

std::string hex_digest(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Compresses every file on all cores: quality 11 is slow, and the page's largest files would
// otherwise dominate every build that changes the page.
Result<std::vector<Bytes>> compress_all(const std::vector<PageFile>& files) {
  std::vector<Result<Bytes>> results(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) results[i] = brotli_compress(files[i].bytes);
  };
  std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, files.size());
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();
  std::vector<Bytes> stored;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!results[i]) return std::unexpected(files[i].key + ": " + results[i].error());
    stored.push_back(std::move(*results[i]));
  }
  return stored;
}

// The page's icon group when it ships the three icon sizes, otherwise the program's own.
Result<Bytes> icon_for(const Page& page, const Bytes& fallback) {
  std::vector<Bytes> pngs;
  for (std::string_view key : kIconPngKeys) {
    auto found = std::lower_bound(page.files.begin(), page.files.end(), key,
                                  [](const PageFile& file, std::string_view k) { return file.key < k; });
    if (found == page.files.end() || found->key != key) return fallback;
    pngs.push_back(found->bytes);
  }
  auto ico = icon_group_from_pngs(pngs);
  if (!ico) return std::unexpected("page icons: " + ico.error());
  return ico;
}

bool write_if_changed(const fs::path& path, const std::string& text) {
  if (auto old = read_whole_file(path); old && std::string(old->begin(), old->end()) == text) return true;
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  return !error;
}

int run(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "embed-assets: %s\n", options.error().c_str());
    return 1;
  }
  auto fail = [&](const std::string& message) {
    // Name the page folder unless the message already does.
    if (message.find(options->page.string()) != std::string::npos)
      std::fprintf(stderr, "embed-assets: %s\n", message.c_str());
    else
      std::fprintf(stderr, "embed-assets: %s (page folder %s)\n", message.c_str(), options->page.c_str());
    return 1;
  };

  auto files = read_page_folder(options->page);
  if (!files) return fail(files.error());
  auto fallback = read_whole_file(options->icon_fallback);
  if (!fallback) return fail(fallback.error());
  auto self = read_whole_file("/proc/self/exe");

  // Fingerprint of everything the output depends on.
  std::ostringstream fingerprint;
  fingerprint << "tool " << (self ? hex_digest(*self) : std::string("unknown")) << "\n";
  fingerprint << "page " << fs::absolute(options->page).string() << "\n";
  fingerprint << "icon " << hex_digest(*fallback) << "\n";
  for (const PageFile& file : *files) fingerprint << hex_digest(file.bytes) << " " << file.key << "\n";
  fs::path stamp = options->out;
  stamp += ".inputs";
  std::error_code error;
  if (self && fs::exists(options->out, error)) {
    if (auto saved = read_whole_file(stamp); saved && std::string(saved->begin(), saved->end()) == fingerprint.str())
      return 0;
  }

  Page page = describe_page(std::move(*files));
  auto stored = compress_all(page.files);
  if (!stored) return fail(stored.error());
  auto icon = icon_for(page, *fallback);
  if (!icon) return fail(icon.error());

  TableSource source{&page, *stored, *icon, options->page.filename().string()};
  fs::create_directories(options->out.parent_path(), error);
  // Remove the stamp first: a run cut short must not leave a stamp that vouches for old output.
  fs::remove(stamp, error);
  if (!write_if_changed(options->out, write_table_source(source)))
    return fail("cannot write " + options->out.string());
  if (!write_if_changed(stamp, fingerprint.str())) return fail("cannot write " + stamp.string());

  std::size_t plain = 0, packed = 0;
  for (const PageFile& file : page.files) plain += file.bytes.size();
  for (const Bytes& bytes : *stored) packed += bytes.size();
  std::printf("embed-assets: %zu files, %zu bytes stored for %zu, %zu script hashes\n", page.files.size(), packed,
              plain, page.script_hashes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
