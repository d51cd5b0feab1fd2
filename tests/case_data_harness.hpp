// Batches with an output folder of their own for the commands that work on a
// batch's case data: an empty one to fill by hand, or one over the sample
// asset package with every step run. Also a reader of a zip's member names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_harness.hpp"

namespace wrenby::testing {

// A batch of the stand-in whose output folder is `<scratch>/out` (not
// created); the batch is deleted again, its output folder with the scratch.
class OutputBatch {
 public:
  OutputBatch(CommandHarness& h, std::string name) : h_(h), name_(std::move(name)) {
    const std::string sample = std::string(WRENBY_RESOURCES) + "/sample";
    auto created = h_.call("create_batch", {{"name", name_},
                                            {"casesDir", sample + "/cases"},
                                            {"taizhangPath", sample + "/台账.xlsx"},
                                            {"output", output().string()}});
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

// The member names of a zip file, in the order of its central directory
// (small archives only: no Zip64).
inline std::vector<std::string> zip_members(const std::filesystem::path& zip) {
  const std::string bytes = read_bytes(zip);
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                  << 8);
  };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
  std::vector<std::string> names;
  std::size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > bytes.size()) {
    ADD_FAILURE() << zip << " is not a zip file";
    return names;
  }
  std::size_t at = u32(eocd + 16);
  for (std::uint16_t i = 0, n = u16(eocd + 10); i < n; ++i) {
    if (at + 46 > bytes.size() || bytes.compare(at, 4, "PK\x01\x02", 4) != 0) {
      ADD_FAILURE() << zip << ": damaged central directory";
      break;
    }
    std::size_t name_len = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
    names.push_back(bytes.substr(at + 46, name_len));
    at += 46 + name_len + extra + comment;
  }
  return names;
}

}  // namespace wrenby::testing
