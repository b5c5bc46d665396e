// Whole runs on the fake disk with one chosen call failing, for every call of every kind: after
// each run the packets hold whole messages only, the messages from before are unchanged, none is
// there twice, and the exit status is not 0 exactly when a message is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/fault_matrix.h"
#include "driver/program.h"
#include "fakes/fake_host.h"
#include "fakes/fake_texts.h"
#include "packet/packet_reader.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

using fault_matrix::forEachFailure;
using fault_matrix::messageKeys;
using fault_matrix::missingAfterGrowth;

// One way of running the program: the disk as it is before, the files that may fail, the
// packets to check and the arguments.
struct Scenario {
  const char* what;
  std::function<void(FakeFileSystem&)> prepare;
  std::vector<std::string> files;    // every file the run touches
  std::vector<std::string> packets;  // those that are reply packets
  std::vector<std::string> arguments;
};

struct RunResult {
  int status = 0;
  std::map<std::string, std::optional<std::string>> packets;  // unset: no such file
  std::string err;
};

int runOnDisk(const Scenario& scenario, FakeFileSystem& disk, std::string* errText = nullptr);

RunResult runOn(const Scenario& scenario, const std::vector<FakeFailure>& failures) {
  FakeFileSystem disk;
  scenario.prepare(disk);
  disk.setReadPortion(700);  // several reads of the text and list, so each can fail
  for (const FakeFailure& failure : failures) disk.fail(failure);
  RunResult result;
  result.status = runOnDisk(scenario, disk, &result.err);
  for (const std::string& packet : scenario.packets) result.packets[packet] = disk.bytesOf(packet);
  return result;
}

// A fake run on disk with its own consoles; the disk is the caller's to look into after.
int runOn(FakeFileSystem& disk, const std::vector<std::string>& arguments,
          std::string* errText = nullptr) {
  FakeHost host;
  const int status = runProgram(arguments, host.platform(disk, host.out, host.err));
  if (errText != nullptr) *errText = host.errSink.bytes();
  return status;
}

int runOnDisk(const Scenario& scenario, FakeFileSystem& disk, std::string* errText) {
  return runOn(disk, scenario.arguments, errText);
}

// The calls of the kind the run makes, on all files together, when nothing fails.
int callsOf(const Scenario& scenario, FakeCall call) {
  FakeFileSystem disk;
  scenario.prepare(disk);
  disk.setReadPortion(700);
  const int before = disk.callCount(call);
  (void)runOnDisk(scenario, disk);
  return disk.callCount(call) - before;
}

// The packets as the scenario prepares them, before its run.
std::map<std::string, std::optional<std::string>> packetsBefore(const Scenario& scenario) {
  FakeFileSystem disk;
  scenario.prepare(disk);
  std::map<std::string, std::optional<std::string>> packets;
  for (const std::string& packet : scenario.packets) packets[packet] = disk.bytesOf(packet);
  return packets;
}

// Checks one run against the clean run; the number of messages missing from it.
std::size_t checkRun(const RunResult& result, const RunResult& clean,
                     const std::map<std::string, std::optional<std::string>>& before) {
  std::size_t missing = 0;
  for (const auto& [name, bytes] : result.packets) {
    SCOPED_TRACE(name);
    const std::string& original = before.at(name).value_or("");
    const std::string& got = bytes.value_or("");
    const std::string& full = clean.packets.at(name).value_or("");
    const Result<ReplyPacketContents> expected = readReplyPacket(full);
    EXPECT_TRUE(expected.ok());
    const std::size_t originalMessages =
        original.empty() ? 0 : readReplyPacket(original).value().messages.size();
    const std::vector<std::string> wanted =
        expected.ok() ? messageKeys(expected.value()) : std::vector<std::string>{};
    if (got.empty()) {
      // No packet, or an empty one: only a packet that was new or empty before may be so.
      EXPECT_TRUE(original.empty());
      missing += wanted.size() - originalMessages;
      continue;
    }
    missing += missingAfterGrowth(original, got, wanted);
  }
  return missing;
}

std::vector<Scenario> scenarios() {
  std::vector<Scenario> list;
  list.push_back(
      Scenario{"three parts into an existing packet",
               [](FakeFileSystem& disk) {
                 disk.addFile("MSG.TXT", dosLines(3));
                 // Two messages from an earlier run.
                 (void)runOn(disk, {"msg.txt", "norvabbs", "Ada", "All", "Earlier", "801"});
                 (void)runOn(disk, {"msg.txt", "norvabbs", "Bo", "All", "Earlier", "801"});
                 disk.addFile("MSG.TXT", dosLines(200));
               },
               {"MSG.TXT", "NORVABBS.MSG"},
               {"NORVABBS.MSG"},
               {"msg.txt", "norvabbs", "Tomas;Pelligrew", "All", "Sample;Message", "801"}});
  list.push_back(Scenario{
      "two parts to a group over three boards",
      [](FakeFileSystem& disk) {
        disk.addFile("MSG.TXT", dosLines(3));
        (void)runOn(disk, {"msg.txt", "kilnbbs", "Ada", "All", "Earlier", "12"});
        disk.addFile("MSG.TXT", dosLines(100));
        disk.addFile("STAFF.GRP",
                     "norvabbs Reva;Holtmann 801\r\nkilnbbs Sysop 12\r\nnorvabbs Ada 801 P\r\n"
                     "moorbbs Cy 3\r\n");
      },
      {"MSG.TXT", "STAFF.GRP", "NORVABBS.MSG", "KILNBBS.MSG", "MOORBBS.MSG"},
      {"NORVABBS.MSG", "KILNBBS.MSG", "MOORBBS.MSG"},
      {"msg.txt", "unused", "Tomas;Pelligrew", "unused", "Minutes", "#staff"}});
  return list;
}

TEST(FaultInjection, EveryFailingCallLeavesWholeMessagesAndATrueStatus) {
  int runs = 0;
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.what);
    const std::map<std::string, std::optional<std::string>> before = packetsBefore(scenario);
    const RunResult clean = runOn(scenario, {});
    ASSERT_EQ(0, clean.status) << clean.err;
    ASSERT_EQ(0u, checkRun(clean, clean, before));

    bool goOn = true;
    forEachFailure(
        scenario.files, [&](FakeCall call) { return callsOf(scenario, call); },
        [&](const FakeFailure& failure) {
          const RunResult result = runOn(scenario, {failure});
          ++runs;
          const std::size_t missing = checkRun(result, clean, before);
          if (missing != 0) {
            EXPECT_NE(0, result.status) << result.err;
          }
          // A failed close may have lost what was written, so it is reported even when the fake
          // kept it; a failed read of a text or list cannot tell whether anything followed.
          const bool mayHaveLost =
              failure.call == FakeCall::close || result.err.find("Read error") != std::string::npos;
          if (!mayHaveLost && result.status != 0) {
            EXPECT_NE(0u, missing) << result.err;
          }
          goOn = !testing::Test::HasFailure();
          return goOn;
        });
    if (!goOn) return;
  }
  testing::Test::RecordProperty("runs", runs);
}

TEST(FaultInjection, AFailedCutBackIsCompletedByTheNextRun) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.what);
    for (const std::string& packet : scenario.packets) {
      for (const std::size_t stored : fault_matrix::kStored) {
        SCOPED_TRACE(testing::Message() << packet << ", " << stored << " bytes stored");
        FakeFileSystem disk;
        scenario.prepare(disk);
        // The first write to the packet stores part of the message, and it cannot be taken back;
        // the disk is full, so no later part of the run completes it.
        disk.fail({.name = packet,
                   .call = FakeCall::shortWrite,
                   .errorNumber = 61,
                   .times = 1,
                   .bytesStored = stored});
        disk.fail({.name = packet, .call = FakeCall::remove, .errorNumber = 72, .times = 1});
        disk.fail({.name = packet, .call = FakeCall::truncate, .errorNumber = 72, .times = 1});
        std::string err;
        EXPECT_EQ(74, runOnDisk(scenario, disk, &err));
        EXPECT_NE(std::string::npos, err.find("the packet now ends in a partial message")) << err;
        const std::optional<std::string> left = disk.bytesOf(packet);
        ASSERT_TRUE(left.has_value());
        // Whole only when what stayed is exactly a new packet's ID record.
        const bool leftWhole = readReplyPacket(*left).ok();
        EXPECT_EQ(leftWhole, left->size() == 128 && stored == 128) << left->size();

        // The next run completes the cut-off message and posts its own whole.
        EXPECT_EQ(0, runOnDisk(scenario, disk, &err)) << err;
        EXPECT_TRUE(leftWhole || err.find("ended early") != std::string::npos ||
                    err.find("cut off before its block count") != std::string::npos ||
                    err.find("partial record") != std::string::npos)
            << err;
        const std::string after = disk.bytesOf(packet).value_or("");
        EXPECT_EQ(*left, after.substr(0, left->size()));
        EXPECT_TRUE(readReplyPacket(after).ok());
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
