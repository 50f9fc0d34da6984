// Packs every file of the built static site into one Brotli-compressed blob with an
// index, which the program embeds with an assembler .incbin.
//
//   asset_packer <site folder> <output file>
//
// The output is rewritten only when the site changed (a stamp beside it lists every
// file with its size and modification time), so an unchanged front end costs no
// recompression and no relink.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>

#include "shell/asset_pack_format.h"

namespace fs = std::filesystem;
namespace ap = cantorio::asset_pack;

namespace {

// One file of the site. main fills in the key, path, size and time from the listing; one worker
// then fills in compressed or error.
struct Item {
  std::string key;
  fs::path file;
  // First the listed size, used for the stamp and the work order; compress replaces it with the
  // number of bytes it read.
  std::uintmax_t size = 0;
  std::int64_t mtime = 0;
  std::string compressed;
  // Empty means success. Workers record failures here because an exception leaving a thread would
  // end the process; main checks it after the join.
  std::string error;
};

// Formats that are already compressed gain nothing from the slow, strong settings.
bool already_compressed(const std::string& key) {
  static const char* exts[] = {".png", ".jpg", ".jpeg", ".gif", ".webp", ".avif", ".woff", ".woff2",
                               ".zip", ".gz",  ".br",   ".mp3", ".ogg",  ".mp4",  ".pdf"};
  std::string lower = key;
  // Through unsigned char, since tolower is undefined for negative values, which bytes of a UTF-8
  // name can be.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* e : exts) {
    const std::string ext(e);
    // The length test comes first: for a key shorter than the extension the subtraction would wrap
    // round.
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  // An empty file sets the fail bit of ss, not of in, so it counts as read, with empty contents.
  return static_cast<bool>(in) || in.eof();
}

void compress(Item& item) {
  std::string input;
  if (!read_file(item.file, input)) {
    item.error = "cannot read " + item.file.string();
    return;
  }
  const int quality = already_compressed(item.key) ? 2 : 11;
  std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 64, '\0');
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    item.error = "cannot compress " + item.file.string();
    return;
  }
  out.resize(out_size);
  item.compressed = std::move(out);
  // The index must give the length of what was really compressed, even if the file changed after
  // it was listed.
  item.size = input.size();
}

// Expects sorted items, or directory order alone would change the text. Must run before compress,
// which overwrites the sizes it lists.
std::string stamp_of(const std::vector<Item>& items) {
  std::string s = "asset-pack-v1\n";
  for (const auto& it : items) {
    s += it.key + "\t" + std::to_string(it.size) + "\t" + std::to_string(it.mtime) + "\n";
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset_packer <site folder> <output file>\n";
    return 2;
  }
  const fs::path site = argv[1];
  const fs::path output = argv[2];
  std::error_code ec;
  if (!fs::is_directory(site, ec)) {
    std::cerr << "asset_packer: the built front end is missing: " << site.string()
              << " does not exist.\nBuild it first: `make build` (or `bash scripts/build-frontend.sh`).\n";
    return 1;
  }

  std::vector<Item> items;
  for (auto it = fs::recursive_directory_iterator(site, fs::directory_options::follow_directory_symlink, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // The site's pre-compressed copies are for web hosts; the program compresses its own.
    const fs::path& path = it->path();
    // Skips app.js.br when app.js exists beside it, but keeps a .gz that has no original. The path
    // is copied because replace_extension changes it in place.
    if ((path.extension() == ".br" || path.extension() == ".gz") &&
        fs::exists(fs::path(path).replace_extension(), ec)) {
      continue;
    }
    Item item;
    item.file = it->path();
    // generic_string uses forward slashes on Windows too, giving keys such as "/assets/app.js".
    item.key = "/" + fs::relative(it->path(), site).generic_string();
    item.size = it->file_size(ec);
    item.mtime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(it->last_write_time(ec).time_since_epoch()).count();
    items.push_back(std::move(item));
  }
  if (ec) {
    std::cerr << "asset_packer: cannot list " << site.string() << ": " << ec.message() << "\n";
    return 1;
  }
  if (items.empty()) {
    std::cerr << "asset_packer: " << site.string() << " is empty; build the front end first (`make build`).\n";
    return 1;
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });

  const fs::path stamp_path = output.string() + ".stamp";
  const std::string stamp = stamp_of(items);
  {
    std::string old;
    // A matching stamp is not enough: the output must still exist. With no readable stamp the pack
    // is built again.
    if (fs::exists(output, ec) && read_file(stamp_path, old) && old == stamp) return 0;
  }

  // Largest first, so the two cores finish together.
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts positions rather than the items, which must stay in key order for the index.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return items[a].size > items[b].size; });
  std::atomic<std::size_t> next{0};
  // hardware_concurrency may return 0 when unknown; that becomes 1 worker, while 8 becomes 2.
  const unsigned workers = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      // fetch_add gives each position to a single worker, so no two threads touch the same Item
      // and no lock is needed.
      for (std::size_t i; (i = next.fetch_add(1)) < order.size();) compress(items[order[i]]);
    });
  }
  for (auto& t : pool) t.join();

  std::string index;
  ap::put_u32(index, static_cast<std::uint32_t>(items.size()));
  ap::put_u32(index, 0);
  // Counted from the start of the data, not of the file: compressed sizes 30 and 50 give offsets 0
  // and 30. The blobs must later be written in this same order.
  std::uint64_t offset = 0;
  std::uintmax_t original_total = 0;
  for (const auto& it : items) {
    // Checked before anything is written, so a failed file leaves the previous pack as it was.
    if (!it.error.empty()) {
      std::cerr << "asset_packer: " << it.error << "\n";
      return 1;
    }
    ap::put_u32(index, static_cast<std::uint32_t>(it.key.size()));
    ap::put_u64(index, offset);
    ap::put_u64(index, it.compressed.size());
    ap::put_u64(index, it.size);
    index += it.key;
    offset += it.compressed.size();
    original_total += it.size;
  }

  // Written beside the output and renamed over it, so the old pack stays in place until the new
  // one is written. The inner block closes the stream before the rename.
  const fs::path tmp = output.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(ap::kMagic, sizeof ap::kMagic);
    out.write(index.data(), static_cast<std::streamsize>(index.size()));
    for (const auto& it : items) out.write(it.compressed.data(), static_cast<std::streamsize>(it.compressed.size()));
    if (!out) {
      std::cerr << "asset_packer: cannot write " << tmp.string() << "\n";
      return 1;
    }
  }
  fs::rename(tmp, output, ec);
  if (ec) {
    std::cerr << "asset_packer: cannot write " << output.string() << ": " << ec.message() << "\n";
    return 1;
  }
  // Written last: a run that stops before this point leaves no new stamp to vouch for a pack that
  // was not put in place.
  std::ofstream(stamp_path, std::ios::binary | std::ios::trunc) << stamp;
  std::cout << "asset_packer: " << items.size() << " assets, " << original_total << " bytes packed into "
            << (offset + index.size() + sizeof ap::kMagic) << " bytes\n";
  return 0;
}
