// What the fault-injection tables of the driver's tests share: the calls, errors and short
// writes they run through, and the check of a packet that a run with a failure left, against
// what the same run without one made.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fakes/fake_file_system.h"
#include "packet/packet_reader.h"

namespace quorvel::fault_matrix {

inline constexpr FakeCall kKinds[] = {FakeCall::open,  FakeCall::read,       FakeCall::length,
                                      FakeCall::write, FakeCall::shortWrite, FakeCall::truncate,
                                      FakeCall::lock,  FakeCall::close,      FakeCall::remove};
inline constexpr int kErrors[] = {61, 70, 72, 75};
inline constexpr std::size_t kStored[] = {1, 127, 128, 129, 300};

// Every failure of the table, on each of the files: each kind of call, failing after each number
// of calls of that kind that a clean run makes (callsOf: shortWrite counts writes), with each
// error, once and from then on, and short writes with each count of bytes stored. visit runs the
// run under the failure, which the trace names; it returns false to stop the table there. kinds:
// the calls that fail, when the run makes more than kKinds (a packet's replacement).
inline void forEachFailure(const std::vector<std::string>& files,
                           const std::function<int(FakeCall)>& callsOf,
                           const std::function<bool(const FakeFailure&)>& visit,
                           std::span<const FakeCall> kinds = kKinds) {
  for (const FakeCall kind : kinds) {
    const bool shortWrite = kind == FakeCall::shortWrite;
    const int calls = callsOf(shortWrite ? FakeCall::write : kind);
    const std::vector<std::size_t> stored =
        shortWrite ? std::vector<std::size_t>(std::begin(kStored), std::end(kStored))
                   : std::vector<std::size_t>{0};
    for (const std::string& file : files) {
      for (int n = 0; n < calls; ++n) {
        for (const int error : kErrors) {
          for (const bool persistent : {false, true}) {
            for (const std::size_t bytes : stored) {
              SCOPED_TRACE(testing::Message()
                           << fakeCallName(kind) << " of " << file << " fails after " << n
                           << " with " << error << (persistent ? " from then on" : " once")
                           << (shortWrite ? ", bytes stored " + std::to_string(bytes) : ""));
              const FakeFailure failure{.name = file,
                                        .call = kind,
                                        .errorNumber = error,
                                        .after = n,
                                        .times = persistent ? std::nullopt : std::optional<int>(1),
                                        .bytesStored = bytes};
              if (!visit(failure)) return;
            }
          }
        }
      }
    }
  }
}

// A message told apart by its subject, names, privacy and text.
inline std::vector<std::string> messageKeys(const ReplyPacketContents& contents) {
  std::vector<std::string> keys;
  for (const PacketMessage& m : contents.messages) {
    keys.push_back(m.subject + "|" + m.fromName + "|" + m.toName + "|" + m.status + "|" + m.text);
  }
  return keys;
}

// The packet that was original is now got: it must only have grown, by whole messages of the
// clean run's (wanted, all of the packet's messages then), in their order, none twice. The number
// of wanted messages it lacks.
inline std::size_t missingAfterGrowth(const std::string& original, const std::string& got,
                                      const std::vector<std::string>& wanted) {
  EXPECT_EQ(original, got.substr(0, original.size())) << "an earlier message changed";
  const Result<ReplyPacketContents> contents = readReplyPacket(got);
  EXPECT_TRUE(contents.ok()) << "the packet holds part of a message";
  if (!contents.ok()) return 0;
  const std::vector<std::string> keys = messageKeys(contents.value());
  std::size_t next = 0;
  for (const std::string& key : keys) {
    while (next < wanted.size() && wanted[next] != key) ++next;
    EXPECT_LT(next, wanted.size()) << "a message twice or out of order";
    ++next;
  }
  EXPECT_EQ(keys.size(), std::set<std::string>(keys.begin(), keys.end()).size());
  return wanted.size() - std::min(wanted.size(), keys.size());
}

}  // namespace quorvel::fault_matrix
