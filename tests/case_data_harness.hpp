// Batches with an output folder of their own for the commands that work on a
// batch's case data: an empty one to fill by hand, or one over the sample
// asset package with every step run, alone or shared by a whole suite. Also
// a reader of a zip's members and a writer of small zips.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_harness.hpp"

namespace wrenby::testing {

// What a batch is made over: the cases of the sample package unless another
// folder is given (always with the sample ledger), and any further
// create_batch arguments.
struct BatchSource {
  std::filesystem::path cases_dir = std::filesystem::path(WRENBY_RESOURCES) / "sample" / "cases";
  nlohmann::json settings = nlohmann::json::object();
};

// A batch of the stand-in whose output folder is `<scratch>/out` (not
// created); the batch is deleted again, its output folder with the scratch.
class OutputBatch {
 public:
  OutputBatch(CommandHarness& h, std::string name, const BatchSource& source = {}) : h_(h), name_(std::move(name)) {
    nlohmann::json args = source.settings;
    args["name"] = name_;
    args["casesDir"] = source.cases_dir.string();
    args["taizhangPath"] = std::string(WRENBY_RESOURCES) + "/sample/台账.xlsx";
    args["output"] = output().string();
    auto created = h_.call("create_batch", std::move(args));
    EXPECT_TRUE(created.ok()) << created.error();
  }
  ~OutputBatch() {
    auto deleted = h_.call("delete_batch", {{"batch", name_}, {"withRules", true}, {"withOutput", false}});
    EXPECT_TRUE(deleted.ok()) << deleted.error();
  }
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;

  const std::string& name() const { return name_; }
  std::filesystem::path output() const { return scratch_.path() / "out"; }
  const std::filesystem::path& scratch() const { return scratch_.path(); }

  // Runs every step over the sample cases.
  void process() {
    auto run = h_.call("run_pipeline", {{"batch", name_}});
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_EQ(run.value()["failed"], 0) << run.value().dump();
  }

  // The case identifier whose basic.json names `debtor` as defendant.
  std::string party_id_of(const std::string& debtor) const {
    for (const auto& entry : std::filesystem::directory_iterator(output() / "files")) {
      auto basic = nlohmann::json::parse(read_bytes(entry.path() / "basic.json"), nullptr, false);
      if (basic.is_object() && basic.value("被告名称", "") == debtor) return entry.path().filename().string();
    }
    ADD_FAILURE() << "no case of " << debtor;
    return "";
  }

 private:
  CommandHarness& h_;
  std::string name_;
  ScratchDir scratch_;
};

// A suite whose tests share one batch over the sample package, processed
// once: `Suite` names it in `kBatch`.
template <class Suite>
class ProcessedBatchSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    h_ = new CommandHarness;
    batch_ = new OutputBatch(*h_, Suite::kBatch);
    batch_->process();
  }
  static void TearDownTestSuite() {
    delete batch_;
    delete h_;
    batch_ = nullptr;
    h_ = nullptr;
  }

  inline static CommandHarness* h_ = nullptr;
  inline static OutputBatch* batch_ = nullptr;
};

namespace zip_detail {

inline std::uint16_t u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                << 8);
}
inline std::uint32_t u32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(u16(bytes, at) | u16(bytes, at + 2) << 16);
}

// A member as the central directory describes it.
struct Entry {
  std::string name;
  std::uint16_t method;
  std::size_t packed;
  std::size_t size;
  std::size_t local;  // offset of its local header
};

// The central directory of the zip whose bytes are `bytes`, in its order
// (small archives only: no Zip64); a damaged one fails the test.
inline std::vector<Entry> entries(const std::string& bytes, const std::filesystem::path& zip) {
  std::vector<Entry> found;
  std::size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > bytes.size()) {
    ADD_FAILURE() << zip << " is not a zip file";
    return found;
  }
  std::size_t at = u32(bytes, eocd + 16);
  for (std::uint16_t i = 0, n = u16(bytes, eocd + 10); i < n; ++i) {
    if (at + 46 > bytes.size() || bytes.compare(at, 4, "PK\x01\x02", 4) != 0) {
      ADD_FAILURE() << zip << ": damaged central directory";
      break;
    }
    std::size_t name_len = u16(bytes, at + 28), extra = u16(bytes, at + 30), comment = u16(bytes, at + 32);
    found.push_back({bytes.substr(at + 46, name_len), u16(bytes, at + 10), u32(bytes, at + 20), u32(bytes, at + 24),
                     u32(bytes, at + 42)});
    at += 46 + name_len + extra + comment;
  }
  return found;
}

inline std::string le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

inline std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace zip_detail

// A zip of `members` (name, bytes) in their order, stored uncompressed: a
// workbook or document a test writes itself (small ones only: no Zip64).
inline std::string zip_stored(const std::vector<std::pair<std::string, std::string>>& members) {
  using zip_detail::le;
  std::string body, directory;
  for (const auto& [name, bytes] : members) {
    const std::uint32_t crc = zip_detail::crc32(bytes), size = static_cast<std::uint32_t>(bytes.size());
    // Version 2.0, the UTF-8 name flag, stored, no time; crc and both sizes.
    const std::string common = le(20, 2) + le(0x800, 2) + le(0, 2) + le(0, 4) + le(crc, 4) + le(size, 4) + le(size, 4) +
                               le(static_cast<std::uint32_t>(name.size()), 2) + le(0, 2);
    directory += std::string("PK\x01\x02", 4) + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
                 le(static_cast<std::uint32_t>(body.size()), 4) + name;
    body += std::string("PK\x03\x04", 4) + common + name + bytes;
  }
  const auto count = static_cast<std::uint32_t>(members.size());
  return body + directory + std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(count, 2) + le(count, 2) +
         le(static_cast<std::uint32_t>(directory.size()), 4) + le(static_cast<std::uint32_t>(body.size()), 4) +
         le(0, 2);
}

// The member names of a zip file, in the order of its central directory.
inline std::vector<std::string> zip_members(const std::filesystem::path& zip) {
  std::vector<std::string> names;
  for (auto& e : zip_detail::entries(read_bytes(zip), zip)) names.push_back(std::move(e.name));
  return names;
}

// The bytes of member `name` of a zip file (stored or deflated), or nothing
// when it has no such member or the member cannot be read.
inline std::optional<std::string> zip_member(const std::filesystem::path& zip, const std::string& name) {
  const std::string bytes = read_bytes(zip);
  for (const auto& e : zip_detail::entries(bytes, zip)) {
    if (e.name != name) continue;
    if (e.local + 30 > bytes.size()) return std::nullopt;
    const std::size_t data = e.local + 30 + zip_detail::u16(bytes, e.local + 26) + zip_detail::u16(bytes, e.local + 28);
    if (data + e.packed > bytes.size()) return std::nullopt;
    if (e.method == 0) return bytes.substr(data, e.packed);
    if (e.method != 8) return std::nullopt;
    std::string out(e.size + 1, '\0');  // room to spare: a full buffer is no finished stream
    GConverter* inflate = G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_RAW));
    gsize read = 0, written = 0;
    GError* error = nullptr;
    GConverterResult r = g_converter_convert(inflate, bytes.data() + data, e.packed, out.data(), out.size(),
                                             G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    g_object_unref(inflate);
    if (error) g_error_free(error);
    if (r != G_CONVERTER_FINISHED) return std::nullopt;
    out.resize(written);
    return out;
  }
  return std::nullopt;
}

}  // namespace wrenby::testing
