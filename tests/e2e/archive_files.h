// What a reply archive holds, as unzip reads it: the tests check archives with a tool of their
// own, not with the library the program uses. And what the archive tests ask of a packet and of
// a run: its subjects, its peak memory.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "packet/packet_reader.h"

namespace quorvel::e2e {

inline const std::string kZip = "/usr/bin/zip";
inline const std::string kUnzip = "/usr/bin/unzip";

// The member's bytes as unzip gives them; nothing when unzip fails.
inline std::optional<std::string> archiveMember(const ScratchDirectory& dir,
                                                const std::string& archive,
                                                const std::string& name) {
  const Outcome outcome = run(kUnzip, {{"-p", archive, name}, dir.path()});
  if (outcome.status != 0) return std::nullopt;
  return outcome.out;
}

// The members' names, in archive order, as unzip -Z1 lists them.
inline std::vector<std::string> archiveMembers(const ScratchDirectory& dir,
                                               const std::string& archive) {
  const Outcome outcome = run(kUnzip, {{"-Z1", archive}, dir.path()});
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end; (end = outcome.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    names.push_back(outcome.out.substr(start, end - start));
  }
  return names;
}

// The subjects of the packet's messages, in order, without the padding of their field.
inline std::vector<std::string> subjectsIn(const std::string& packet) {
  const Result<ReplyPacketContents> contents = readReplyPacket(packet);
  EXPECT_TRUE(contents.ok()) << "not a whole packet";
  std::vector<std::string> subjects;
  if (!contents.ok()) return subjects;
  for (const PacketMessage& m : contents.value().messages) {
    subjects.emplace_back(m.subject.substr(0, m.subject.find_last_not_of(' ') + 1));
  }
  return subjects;
}

// A run's status, peak and stderr, for the message of a failed check.
inline std::string said(const Outcome& outcome) {
  return "status " + std::to_string(outcome.status) + ", peak " +
         std::to_string(outcome.maxResidentKiB) + " KiB, stderr: " + outcome.err;
}

// The run's peak memory stays under the bound. Not under the address sanitizer: it keeps freed
// memory in quarantine, and the test program's own pages, copied by the fork, come near the
// bound, so that the peak is no longer the program's.
inline void expectBoundedMemory([[maybe_unused]] const Outcome& outcome,
                                [[maybe_unused]] long boundKiB = 16 * 1024) {
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(outcome.maxResidentKiB, boundKiB) << said(outcome);
#endif
}

}  // namespace quorvel::e2e
