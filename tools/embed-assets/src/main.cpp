// embed-assets: turns a page folder into the C++ source of the program's embedded table.
//
//   quilva_embed_assets --page <folder> --out <file.cpp> --icon-fallback <file.ico> [--cache <folder>]
//
// The build runs it on every build, so an unchanged page must cost next to nothing. What the
// file system says of every input (the page's files, the fallback icon and this tool itself:
// size, times, file number) is compared first with what was saved beside the output; only when
// that differs are the inputs read and their contents fingerprinted, and only when the contents
// differ is the table written again, so nothing recompiles for a file that was merely touched.
// With --cache, each file's compressed bytes are kept under the hash of its contents, so a
// large file is compressed once, whichever page or program embeds it and whatever else in the
// page changed.
// On bad input it prints one line naming the problem and exits with 1, failing the build.
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "embed_assets/page.hpp"

namespace fs = std::filesystem;
using namespace quilva::asset_generator;

namespace {

struct Options {
  fs::path page;
  fs::path out;
  fs::path icon_fallback;
  fs::path cache;  // may be empty
};

Result<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return std::unexpected("missing value after " + std::string(arg));
    fs::path value = argv[++i];
    if (arg == "--page")
      options.page = value;
    else if (arg == "--out")
      options.out = value;
    else if (arg == "--icon-fallback")
      options.icon_fallback = value;
    else if (arg == "--cache")
      options.cache = value;
    else
      return std::unexpected("unknown option " + std::string(arg));
  }
  if (options.page.empty() || options.out.empty() || options.icon_fallback.empty())
    return std::unexpected(std::string(
        "usage: quilva_embed_assets --page <folder> --out <file.cpp> --icon-fallback <file.ico> [--cache <folder>]"));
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

// What the file system says of one input; equal for a file nobody has written since.
std::string stat_line(const fs::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return "missing " + path.string() + "\n";
  return std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_ctim.tv_sec) + "." +
         std::to_string(info.st_ctim.tv_nsec) + " " + std::to_string(info.st_ino) + " " + path.string() + "\n";
}

// The stat lines of every input, without reading a byte of them; none when the page folder
// cannot be walked simply (a link loop, say), which leaves the full check to decide.
std::optional<std::string> stat_fingerprint(const Options& options) {
  constexpr int kDeepest = 64;
  std::ostringstream text;
  text << "tool " << stat_line("/proc/self/exe") << "icon " << stat_line(options.icon_fallback) << "page "
       << fs::absolute(options.page).string() << "\n";
  std::error_code error;
  std::vector<std::string> lines;
  fs::recursive_directory_iterator walk(options.page, fs::directory_options::follow_directory_symlink, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (walk.depth() > kDeepest) return std::nullopt;
    if (!walk->is_directory(error)) lines.push_back(stat_line(walk->path()));
  }
  if (error) return std::nullopt;
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) text << line;
  return text.str();
}

bool file_holds(const fs::path& path, const std::string& text) {
  auto saved = read_whole_file(path);
  return saved && std::string(saved->begin(), saved->end()) == text;
}

// Writes `bytes` under `path` as one step, so a reader never sees a part of them.
void store_whole(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::path temporary = path;
  temporary += "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return;
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) fs::remove(temporary, error);
}

// Compresses every file on all cores: quality 11 is slow. With a cache folder, a file whose
// contents were compressed before (for this page or another) is taken from there.
Result<std::vector<Bytes>> compress_all(const std::vector<PageFile>& files, const fs::path& cache) {
  std::vector<Result<Bytes>> results(files.size());
  std::atomic<std::size_t> next{0};
  auto compress_one = [&](const PageFile& file) -> Result<Bytes> {
    if (cache.empty()) return brotli_compress(file.bytes);
    const fs::path entry = cache / (hex_digest(file.bytes) + "-q11-w22.br");
    if (auto cached = read_whole_file(entry)) return cached;
    auto compressed = brotli_compress(file.bytes);
    if (compressed) store_whole(entry, *compressed);
    return compressed;
  };
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) results[i] = compress_one(files[i]);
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

  fs::path stamp = options->out;
  stamp += ".inputs";
  fs::path stat_stamp = options->out;
  stat_stamp += ".stat";
  std::error_code error;
  // Taken before anything is read: a file written while this run reads it is seen next time.
  const auto stats = stat_fingerprint(*options);
  const bool output_exists = fs::exists(options->out, error);
  if (stats && output_exists && file_holds(stat_stamp, *stats) && fs::exists(stamp, error)) return 0;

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
  fs::remove(stat_stamp, error);
  if (self && output_exists && file_holds(stamp, fingerprint.str())) {
    if (stats) (void)write_if_changed(stat_stamp, *stats);
    return 0;
  }

  if (!options->cache.empty()) fs::create_directories(options->cache, error);
  Page page = describe_page(std::move(*files));
  auto stored = compress_all(page.files, options->cache);
  if (!stored) return fail(stored.error());
  auto icon = icon_for(page, *fallback);
  if (!icon) return fail(icon.error());

  TableSource source{&page, *stored, *icon, options->page.filename().string()};
  fs::create_directories(options->out.parent_path(), error);
  // Remove the stamp first: a run cut short must not leave a stamp that vouches for old output.
  fs::remove(stamp, error);
  if (!write_if_changed(options->out, write_table_source(source))) return fail("cannot write " + options->out.string());
  if (!write_if_changed(stamp, fingerprint.str())) return fail("cannot write " + stamp.string());
  if (stats && !write_if_changed(stat_stamp, *stats)) return fail("cannot write " + stat_stamp.string());

  std::size_t plain = 0, packed = 0;
  for (const PageFile& file : page.files) plain += file.bytes.size();
  for (const Bytes& bytes : *stored) packed += bytes.size();
  std::printf("embed-assets: %zu files, %zu bytes stored for %zu, %zu script hashes\n", page.files.size(), packed,
              plain, page.script_hashes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
