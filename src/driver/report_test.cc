/*
 * Pins the exact wording of report lines and the stream they go to. The fixture tests compare
 * everything captured on each stream, so spacing, order and line ends count; fileFailure returns
 * its text and is checked directly.
 */
#include "driver/report.h"

#include <gtest/gtest.h>

#include "fakes/fake_sink.h"

namespace quorvel {
namespace {

class RunReportTest : public testing::Test {
 protected:
  // Members are built in this order: the consoles take the sinks, and the report keeps references
  // to the consoles.
  CapturingSink outSink, errSink;
  Console out{outSink}, err{errSink};
  RunReport report{out, err};
};

TEST_F(RunReportTest, GroupLinesGoToStandardOutputInTheirPieces) {
  GroupLine publicLine;
  publicLine.packetId = "NORVABBS";
  publicLine.toName = "REVA HOLTMANN";
  publicLine.conference = "801";
  GroupLine privateLine = publicLine;
  // Only the flag differs from the public line, whose default reads as Public; the expected text
  // has two spaces after 801 there, one here.
  privateLine.statusFlag = '*';
  report.listOpening("STAFF.GRP");
  report.recipientAddressed(publicLine);
  report.recipientAddressed(privateLine);
  EXPECT_EQ(
      "Processing Names In          : STAFF.GRP\n\n"
      "Packet                       : NORVABBS\n"
      "Message Sent To              : REVA HOLTMANN\n"
      "Conference Number            : 801  and is considered Public\n"
      "Packet                       : NORVABBS\n"
      "Message Sent To              : REVA HOLTMANN\n"
      "Conference Number            : 801 and is considered ** PRIVATE **\n",
      outSink.bytes());
  EXPECT_EQ("", errSink.bytes());
}

TEST_F(RunReportTest, GroupProblemsGoToStandardErrorNamingListAndLine) {
  report.lineSkipped("STAFF.GRP", 4);
  // The part number starts at 1 and shows only in the read failure, which takes two lines: where
  // reading stopped, then the reason.
  report.setPartNumber(2);
  report.readFailed("STAFF.GRP", 7, Status::failure(72));
  EXPECT_EQ(
      "Warning: line 4 of STAFF.GRP cannot be addressed (it needs a packet ID, a recipient and "
      "a conference); skipped\n"
      "Read error 72 in STAFF.GRP at line 7: part 2 not sent to the rest of the list\n"
      "STAFF.GRP: input/output error\n",
      errSink.bytes());
  EXPECT_EQ("", outSink.bytes());
}

TEST(FileFailure, NamesTheFileAndTheReasonInWords) {
  const struct {
    int errorNumber;
    const char* line;
  } cases[] = {
      {53, "NOTICE.TXT: no such file"},
      {75, "NOTICE.TXT: permission denied"},
      {61, "NOTICE.TXT: no space left on the device (or the file-size limit was reached)"},
      {76, "NOTICE.TXT: a directory on its path does not exist"},
      {241, "NOTICE.TXT: error 241"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, fileFailure("NOTICE.TXT", Status::failure(c.errorNumber)));
  }
}

}  // namespace
}  // namespace quorvel
