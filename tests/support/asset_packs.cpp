/*
 * Builds a pack as the magic, an index and the compressed contents back to back, and reads files
 * whole for comparison. Index and data grow side by side in one pass and are joined only at the
 * end, so the offsets count from the start of the data, not of the pack.
 */
#include "asset_packs.h"

#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "shell/asset_pack_format.h"

namespace cantorio::test {

std::vector<std::uint8_t> make_pack(const std::map<std::string, std::string>& files) {
  namespace ap = cantorio::asset_pack;
  std::string index, data;
  ap::put_u32(index, static_cast<std::uint32_t>(files.size()));
  ap::put_u32(index, 0);
  for (const auto& [key, content] : files) {
    std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 64, '\0');
    // Holds the buffer's capacity on entry and the compressed length on return, which is why the
    // buffer is shrunk to it afterwards.
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                               reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
      throw std::runtime_error("brotli");
    }
    out.resize(size);
    ap::put_u32(index, static_cast<std::uint32_t>(key.size()));
    // Taken before this file's bytes are appended: compressed sizes of 10 and 7 give offsets 0 and
    // 10.
    ap::put_u64(index, data.size());
    ap::put_u64(index, out.size());
    ap::put_u64(index, content.size());
    index += key;
    data += out;
  }
  std::string all(ap::kMagic, sizeof ap::kMagic);
  all += index;
  all += data;
  return {all.begin(), all.end()};
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace cantorio::test
