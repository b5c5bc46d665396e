/*
 * Feeds one packet to two walks in a single pass, one that judges whether it is whole and one that
 * keeps the wanted message, and writes the text after both have finished. Export::run() lets the
 * base class open the file, which calls packet() back for the described packet; found_ tells run()
 * afterwards whether that happened. Nothing goes to standard output before the packet has been
 * read to its end, so a refused export leaves it empty.
 */
#include "driver/show_export.h"

#include <optional>
#include <string_view>
#include <vector>

#include "driver/exit_status.h"
#include "driver/show_files.h"
#include "driver/show_message.h"
#include "text/record_layout.h"

namespace quorvel {
namespace {

class Export final : public ShowFiles {
 public:
  Export(const Platform& platform, int number) : ShowFiles(platform), number_(number) {}

  void run(const std::string& argument) {
    file(argument);
    // An archive of several packets, none of its name: which one is meant is not known.
    if (!found_ && status() == exitStatus::kSuccess) {
      failed(platform_.codec.fromHost(argument),
             "more than one .MSG member and none of the archive's name: no message exported",
             exitStatus::kDataError);
    }
  }

 private:
  bool takes(bool described) const override { return described; }
  void packet(const std::string& name, const std::string& expectedId, const Opener& open,
              std::string_view firstBytes, ByteSource& source, const ArchiveHeaders* headers,
              bool described) override;

  const int number_;
  bool found_ = false;
};

void Export::packet(const std::string& name, const std::string& expectedId, const Opener&,
                    std::string_view firstBytes, ByteSource& source, const ArchiveHeaders* headers,
                    bool) {
  found_ = true;
  // The check's walk tells the damage in the listing's words; the second walk keeps the message.
  PacketChecker checker(expectedId);
  MessageCollector collector(number_);
  PacketWalk walk(&collector);
  const auto take = [&](std::string_view bytes) {
    (void)checker.feed(bytes);
    walk.feed(bytes);
    return !checker.stopped();
  };
  // firstBytes were already taken from source, so they go first. A false from take means that the
  // checker stopped, not that a read failed; the next test tells the two apart.
  const bool read = !take(firstBytes) || readPortions(source, take);
  if (!read && !checker.stopped()) {
    cannotBeRead(name);
    return;
  }
  (void)checker.finish();
  const WalkEnd walked = walk.finish();
  if (const std::optional<PacketProblem> stop = stopProblem(checker.walkEnd())) {
    damaged(name, "not a whole reply packet: " + problemText(*stop));
    return;
  }
  if (number_ > walked.whole.messages) {
    damaged(name, "no message " + std::to_string(number_) + ": the packet holds " +
                      std::to_string(walked.whole.messages) + " message(s)");
    return;
  }
  // There is a front() because number_ lies between 1 and the count just tested; a number 0 has to
  // be refused before this point.
  const WalkedMessage& message = collector.messages().front();
  const ListedSections sections = headers ? listedSections(headers->bytes) : ListedSections();
  // Sections are keyed by the header's byte offset, and records count from 1: record 22 gives 21 *
  // 128 = 2688, the section a80. A bare packet has no sections, so its text is not taken as UTF-8.
  const auto section = sections.find((message.record - 1) * kRecordSize);
  const bool utf8 = section != sections.end() && section->second.utf8;
  const std::vector<std::string> lines = textLines(message.text, utf8);
  for (const std::string& line : writtenLines(lines)) {
    // UTF-8 whatever the locale: the file is to be read as UTF-8 when it is posted again.
    platform_.out.writeUtf8LinePiece(asUtf8(line, utf8), /*hostIsUtf8=*/true);
    platform_.out.endLine();
  }
}

}  // namespace

int showExport(const std::string& argument, int number, const Platform& platform) {
  Export exporter(platform, number);
  exporter.run(argument);
  platform.out.finish();
  platform.err.finish();
  return exporter.status();
}

}  // namespace quorvel
