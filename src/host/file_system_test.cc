/*
 * Holds the real disk and its in-memory fake to the same expectations. PosixDisk and FakeDisk give
 * both the same set of methods, so each typed test is compiled and run once for either. A test
 * prepares entries by their exact host names, acts through fileSystem() with names as the program
 * uses them, and checks the result with bytesOf or by reading back. After the typed tests come
 * some for the real disk alone, on encodings, locks and a size limit, and some for the failures
 * the fake can be told to produce.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <type_traits>

#include "codec/cp437_codec.h"
#include "fakes/fake_file_system.h"
#include "fakes/redirected_input.h"
#include "fakes/scratch_directory.h"
#include "fakes/typed_suite.h"
#include "host/posix_file_system.h"
#include "text/text_rules.h"

namespace quorvel {
namespace {

// The real disk in a scratch directory, so that names without a path land in it.
class PosixDisk {
 public:
  static constexpr const char* kSuiteName = "Posix";
  FileSystem& fileSystem() { return fileSystem_; }
  const std::string& directory() const { return scratch_.directory(); }

  void addFile(const std::string& hostName, const std::string& bytes) {
    ScratchDirectory::addFile(hostName, bytes);
  }
  // The ASSERT macros need a function that returns void. A failure here is recorded but leaves
  // only this helper, so the test goes on.
  void addDirectory(const std::string& hostName) { ASSERT_EQ(0, mkdir(hostName.c_str(), 0777)); }
  // The device is a link to /dev/null, because creating a device node needs special rights. The
  // lookup therefore has to follow a link to see the device, and must still tell a link that leads
  // nowhere apart.
  void addSpecial(const std::string& hostName, EntryKind kind) {
    switch (kind) {
      case EntryKind::fifo:
        ASSERT_EQ(0, mkfifo(hostName.c_str(), 0666));
        break;
      case EntryKind::device:
        ASSERT_EQ(0, symlink("/dev/null", hostName.c_str()));
        break;
      case EntryKind::danglingLink:
        ASSERT_EQ(0, symlink("nowhere", hostName.c_str()));
        break;
      default:
        FAIL() << "no such entry in these tests";
    }
  }
  // Exactly this host name, no case folding.
  std::optional<std::string> bytesOf(const std::string& hostName) const {
    // A file that cannot be opened gives nullopt and an empty file gives "", so tests can tell a
    // packet that was not created from one that is empty.
    std::ifstream file(hostName, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  void pipeIntoStandardInput(const std::string& bytes) { input_.pipe(bytes); }
  void standardInputFrom(const std::string& hostName) { input_.file(hostName); }
  void standardInputOnTerminal() { input_.terminal(); }

 private:
  PosixFileSystem fileSystem_;
  ScratchDirectory scratch_;
  RedirectedInput input_;
};

// Forwards to the fake under the method names of PosixDisk. A method that a typed test calls must
// exist in both, or the suite does not compile.
class FakeDisk {
 public:
  static constexpr const char* kSuiteName = "Fake";
  FileSystem& fileSystem() { return fileSystem_; }
  void addFile(const std::string& hostName, const std::string& bytes) {
    fileSystem_.addFile(hostName, bytes);
  }
  void addDirectory(const std::string& hostName) { fileSystem_.addDirectory(hostName); }
  void addSpecial(const std::string& hostName, EntryKind kind) {
    fileSystem_.addSpecial(hostName, kind);
  }
  std::optional<std::string> bytesOf(const std::string& hostName) const {
    return fileSystem_.bytesOf(hostName);
  }
  void pipeIntoStandardInput(const std::string& bytes) { fileSystem_.setStandardInput(bytes); }
  void standardInputFrom(const std::string& hostName) {
    fileSystem_.setStandardInputFrom(hostName);
  }
  void standardInputOnTerminal() { fileSystem_.setStandardInput("", /*terminal=*/true); }

 private:
  FakeFileSystem fileSystem_;
};

// Reads in small portions, so that a source that loses its place shows it.
Result<std::string> readAll(ByteSource& source) {
  std::string bytes;
  std::array<char, 7> buffer{};
  for (;;) {
    const Result<std::size_t> count = source.read(buffer);
    if (!count.ok()) return count.status();
    // A read of 0 bytes is the end. A failed read returns its status alone and drops the bytes
    // gathered so far.
    if (count.value() == 0) return bytes;
    bytes.append(buffer.data(), count.value());
  }
}

// The source is closed on return. That matters to callers that open the same file as a packet
// afterwards, since a file still being read is refused.
Result<std::string> readFile(FileSystem& fileSystem, std::string_view name) {
  Result<std::unique_ptr<ByteSource>> source = fileSystem.openForReading(name);
  if (!source.ok()) return source.status();
  return readAll(*source.value());
}

// One suite for the real disk and the fake, so that the fake cannot drift from the real one.
template <typename Disk>
class FileSystemTest : public testing::Test {
 protected:
  Disk disk_;
};

using Disks = testing::Types<PosixDisk, FakeDisk>;
// The tests write this->disk_ because the fixture is a template: without this-> the compiler would
// not look for the name in the base class.
TYPED_TEST_SUITE(FileSystemTest, Disks, SuiteNames);

TYPED_TEST(FileSystemTest, UpperCasedNamesOpenFilesWhateverTheirCase) {
  // Line ends and the final 0x1A must come back unchanged: a byte source gives the raw bytes and
  // leaves their meaning to its reader.
  const std::string text = "First line\r\nsecond line of some length\r\n\x1a";
  this->disk_.addFile("msg.txt", text);
  this->disk_.addDirectory("Sub");
  this->disk_.addFile("Sub/note.txt", "note");
  Result<std::string> read = readFile(this->disk_.fileSystem(), "MSG.TXT");
  ASSERT_TRUE(read.ok()) << read.errorNumber();
  EXPECT_EQ(text, read.value());
  read = readFile(this->disk_.fileSystem(), "SUB/NOTE.TXT");
  ASSERT_TRUE(read.ok()) << read.errorNumber();
  EXPECT_EQ("note", read.value());
}

TYPED_TEST(FileSystemTest, ANameOpensItsOwnSpellingThenItsUpperCaseThenTheFirstInAnyCase) {
  // Each file holds its own name, so the text read back tells which one was opened.
  this->disk_.addFile("news.txt", "news.txt");
  this->disk_.addFile("NEWS.TXT", "NEWS.TXT");
  this->disk_.addFile("News.Txt", "News.Txt");
  this->disk_.addFile("notes.TXT", "notes.TXT");
  this->disk_.addFile("Notes.txt", "Notes.txt");
  this->disk_.addDirectory("sub");
  this->disk_.addFile("sub/a.txt", "sub/a.txt");
  this->disk_.addDirectory("SUB");
  this->disk_.addFile("SUB/a.txt", "SUB/a.txt");
  // The rule is applied to each part of a path in turn. For nEWS.tXT there is no such spelling, so
  // its upper case NEWS.TXT wins over news.txt. For Sub/a.txt the directory SUB is taken the same
  // way, and a.txt is then looked up in it; sub/A.TXT stays in sub, which exists as spelled.
  const struct {
    const char* name;
    const char* opens;
  } cases[] = {
      {"news.txt", "news.txt"},
      {"NEWS.TXT", "NEWS.TXT"},
      {"News.Txt", "News.Txt"},
      {"nEWS.tXT", "NEWS.TXT"},
      // Neither spelling is there: the first in byte order, capitals before small letters.
      {"NOTES.txt", "Notes.txt"},
      {"sub/A.TXT", "sub/a.txt"},
      {"Sub/a.txt", "SUB/a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string> read = readFile(this->disk_.fileSystem(), c.name);
    ASSERT_TRUE(read.ok()) << read.errorNumber();
    EXPECT_EQ(c.opens, read.value());
  }
}

TYPED_TEST(FileSystemTest, StandardInputReadsWhatIsPipedIntoIt) {
  const std::string text = "piped\r\ntext\r\n\x1a";
  this->disk_.pipeIntoStandardInput(text);
  EXPECT_FALSE(this->disk_.fileSystem().standardInputIsTerminal());
  Result<std::unique_ptr<ByteSource>> source = this->disk_.fileSystem().openStandardInput();
  ASSERT_TRUE(source.ok()) << source.errorNumber();
  const Result<std::string> read = readAll(*source.value());
  ASSERT_TRUE(read.ok()) << read.errorNumber();
  EXPECT_EQ(text, read.value());
}

TYPED_TEST(FileSystemTest, StandardInputOnATerminalIsToldApart) {
  this->disk_.standardInputOnTerminal();
  EXPECT_TRUE(this->disk_.fileSystem().standardInputIsTerminal());
}

TYPED_TEST(FileSystemTest, AFileRedirectedIntoStandardInputCannotBeAPacket) {
  // "quorvel - norvabbs ... < norvabbs.msg" would read back the messages it appends.
  this->disk_.addFile("norvabbs.msg", "old");
  this->disk_.standardInputFrom("norvabbs.msg");
  {
    Result<std::unique_ptr<ByteSource>> source = this->disk_.fileSystem().openStandardInput();
    ASSERT_TRUE(source.ok()) << source.errorNumber();
    // The packet is refused with 70 although its name differs from the redirected file's in case.
    // The refusal must not disturb the open source, which still reads to its end below.
    EXPECT_EQ(70, this->disk_.fileSystem().openPacket("NORVABBS.MSG").errorNumber());
    const Result<std::string> read = readAll(*source.value());
    ASSERT_TRUE(read.ok()) << read.errorNumber();
    EXPECT_EQ("old", read.value());
  }
  // Refused only while the source was open: the block above has closed it, and the same name
  // opens.
  EXPECT_TRUE(this->disk_.fileSystem().openPacket("NORVABBS.MSG").ok());
}

TYPED_TEST(FileSystemTest, ADirectoryOnStandardInputIsRefused) {
  this->disk_.addDirectory("sub");
  this->disk_.standardInputFrom("sub");
  // Refused on opening already, not at the first read.
  EXPECT_EQ(75, this->disk_.fileSystem().openStandardInput().errorNumber());
}

TYPED_TEST(FileSystemTest, FailedOpeningsGiveTheirErrorNumbers) {
  this->disk_.addFile("msg", "a file that a name cut at its NUL byte would find");
  this->disk_.addDirectory("sub");
  // The number 0 means success. A missing file gives 53 to a reader but is created for a packet; a
  // missing directory gives 76 to both. An empty name, a wildcard or a NUL byte gives 64. The name
  // with the NUL needs its length of 8, because a plain literal would end at the NUL.
  const struct {
    std::string name;
    int reading;
    int packet;  // 0: the packet is created
  } cases[] = {
      {"MISSING.TXT", 53, 0},
      {"NODIR/MSG.TXT", 76, 76},
      {"SUB/NODIR/MSG.TXT", 76, 76},
      {"SUB", 75, 75},
      {"", 64, 64},
      {"*.TXT", 64, 64},
      {"MSG?.TXT", 64, 64},
      {std::string("MSG\0.TXT", 8), 64, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    // Reading is tried first: the packet call creates MISSING.TXT, so in the other order there
    // would be a file to read.
    EXPECT_EQ(c.reading, this->disk_.fileSystem().openForReading(c.name).errorNumber());
    EXPECT_EQ(c.packet, this->disk_.fileSystem().openPacket(c.name).errorNumber());
  }
  EXPECT_EQ("a file that a name cut at its NUL byte would find", this->disk_.bytesOf("msg"));
}

TYPED_TEST(FileSystemTest, AMissingPacketIsCreatedUnderTheUpperCasedName) {
  Result<std::unique_ptr<PacketFile>> packet = this->disk_.fileSystem().openPacket("NORVABBS.MSG");
  ASSERT_TRUE(packet.ok()) << packet.errorNumber();
  EXPECT_EQ(PacketAccess::readWrite, packet.value()->access());
  // The file exists as soon as it is opened, before any write, with a length of 0.
  EXPECT_EQ(0u, packet.value()->length().value());
  EXPECT_EQ("", this->disk_.bytesOf("NORVABBS.MSG"));
}

TYPED_TEST(FileSystemTest, AnExistingLowerCasePacketIsAppendedTo) {
  this->disk_.addFile("norvabbs.msg", "old");
  {
    Result<std::unique_ptr<PacketFile>> packet =
        this->disk_.fileSystem().openPacket("NORVABBS.MSG");
    ASSERT_TRUE(packet.ok()) << packet.errorNumber();
    PacketFile& file = *packet.value();
    // The write below starts at 3, the end of the old text. Opening must therefore have kept the
    // three bytes, and appending is up to the caller's offset.
    ASSERT_EQ(3u, file.length().value());
    EXPECT_TRUE(file.writeAt(3, "new").ok());
  }
  EXPECT_EQ("oldnew", this->disk_.bytesOf("norvabbs.msg"));
}

TYPED_TEST(FileSystemTest, WritesLengthAndTruncationAgree) {
  {
    Result<std::unique_ptr<PacketFile>> packet = this->disk_.fileSystem().openPacket("P.MSG");
    ASSERT_TRUE(packet.ok()) << packet.errorNumber();
    PacketFile& file = *packet.value();
    EXPECT_TRUE(file.lockExclusive().ok());
    // 128 + 200 = 328 bytes, cut back to 128. The C at 128 makes it 129, and the D at 64 replaces
    // a byte without changing the length. The result is 64 A, D, 63 A and C.
    EXPECT_TRUE(file.writeAt(0, std::string(128, 'A')).ok());
    EXPECT_TRUE(file.writeAt(128, std::string(200, 'B')).ok());
    EXPECT_EQ(328u, file.length().value());
    EXPECT_TRUE(file.truncate(128).ok());
    EXPECT_EQ(128u, file.length().value());
    EXPECT_TRUE(file.writeAt(128, "C").ok());
    EXPECT_TRUE(file.writeAt(64, "D").ok());
    EXPECT_EQ(129u, file.length().value());
  }
  EXPECT_EQ(std::string(64, 'A') + "D" + std::string(63, 'A') + "C", this->disk_.bytesOf("P.MSG"));
}

TYPED_TEST(FileSystemTest, AFileBeingReadCannotBeAPacket) {
  // A run that appended to its own text would read its messages back without end.
  this->disk_.addFile("msg.txt", "x\r\n");
  {
    Result<TextReader> text = openTextReader(this->disk_.fileSystem(), "msg.txt");
    ASSERT_TRUE(text.ok()) << text.errorNumber();
    // Recognised as the same file although the text was opened in small letters and the packet is
    // named in capitals.
    EXPECT_EQ(70, this->disk_.fileSystem().openPacket("MSG.TXT").errorNumber());
  }
  EXPECT_TRUE(this->disk_.fileSystem().openPacket("MSG.TXT").ok());
  // Opening as a packet keeps what the file holds.
  EXPECT_EQ("x\r\n", this->disk_.bytesOf("msg.txt"));
}

TYPED_TEST(FileSystemTest, EachComponentIsMatchedInTheDirectoryBeforeIt) {
  // A matches the directory A exactly, and A holds no X: the X of the directory a is not taken.
  this->disk_.addDirectory("A");
  this->disk_.addFile("A/y", "in A");
  this->disk_.addDirectory("a");
  this->disk_.addFile("a/X", "in a");
  // 53 and not 76: the directory A is there and only the file is missing. A search that went back
  // to try the directory a would succeed here.
  EXPECT_EQ(53, this->disk_.fileSystem().openForReading("A/X").errorNumber());
  const Result<std::string> read = readFile(this->disk_.fileSystem(), "A/Y");
  ASSERT_TRUE(read.ok()) << read.errorNumber();
  EXPECT_EQ("in A", read.value());
  // Creating follows the same rule as reading, so the new packet lands in A and the X in the other
  // directory keeps its text.
  ASSERT_TRUE(this->disk_.fileSystem().openPacket("A/X").ok());
  EXPECT_EQ("", this->disk_.bytesOf("A/X"));
  EXPECT_EQ("in a", this->disk_.bytesOf("a/X"));
}

TYPED_TEST(FileSystemTest, APathThroughAFileIsAMissingDirectory) {
  this->disk_.addFile("plain", "not a directory");
  // PLAIN is found, but as a file, so the path fails as one with a missing directory does, for
  // reading and for packets alike.
  EXPECT_EQ(76, this->disk_.fileSystem().openForReading("PLAIN/MSG.TXT").errorNumber());
  EXPECT_EQ(76, this->disk_.fileSystem().openPacket("PLAIN/NORVABBS.MSG").errorNumber());
}

TYPED_TEST(FileSystemTest, OnlyARegularFileOpensAsAPacket) {
  const struct {
    const char* name;
    EntryKind kind;
  } cases[] = {
      {"fifo.msg", EntryKind::fifo},
      {"device.msg", EntryKind::device},
      {"dangling.msg", EntryKind::danglingLink},
  };
  this->disk_.addFile("plain.msg", "x");
  this->disk_.addDirectory("dir.msg");
  // All in place before the first lookup: a run reads a folder's listing once.
  for (const auto& c : cases) this->disk_.addSpecial(c.name, c.kind);
  // The kinds are looked up by upper-cased names, so entryKind matches case as opening does.
  EXPECT_EQ(EntryKind::regularFile, this->disk_.fileSystem().entryKind("PLAIN.MSG"));
  EXPECT_EQ(EntryKind::directory, this->disk_.fileSystem().entryKind("DIR.MSG"));
  EXPECT_EQ(EntryKind::missing, this->disk_.fileSystem().entryKind("NONE.MSG"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string upper = upperCase(c.name);
    EXPECT_EQ(75, this->disk_.fileSystem().openPacket(upper).errorNumber());
    // Asked after the refused opening, to show that the attempt did not replace the entry with a
    // regular file.
    EXPECT_EQ(c.kind, this->disk_.fileSystem().entryKind(upper));
  }
  // The dangling link was not followed: nothing was created where it points.
  EXPECT_FALSE(this->disk_.bytesOf("nowhere").has_value());
  // Both spellings are checked, because a packet that is created gets its name upper-cased.
  EXPECT_FALSE(this->disk_.bytesOf("NOWHERE").has_value());
}

TYPED_TEST(FileSystemTest, APacketReadsBackAndItsCreatorCanRemoveIt) {
  FileSystem& fileSystem = this->disk_.fileSystem();
  Result<std::unique_ptr<PacketFile>> creator = fileSystem.openPacket("NEW.MSG");
  ASSERT_TRUE(creator.ok()) << creator.errorNumber();
  EXPECT_TRUE(creator.value()->created());
  // Two openings of one file: only the one that made it reports created, so only that one may take
  // it as its own to remove.
  Result<std::unique_ptr<PacketFile>> waiter = fileSystem.openPacket("NEW.MSG");
  ASSERT_TRUE(waiter.ok()) << waiter.errorNumber();
  EXPECT_FALSE(waiter.value()->created());

  ASSERT_TRUE(creator.value()->writeAt(0, "0123456789").ok());
  std::array<char, 4> buffer{};
  // Four bytes from offset 3 are "3456". From 8 only two of the ten are left, and from 10 there
  // are none: a short or empty read is the end of the file, not an error.
  const Result<std::size_t> read = waiter.value()->readAt(3, buffer);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ("3456", std::string(buffer.data(), read.value()));
  EXPECT_EQ(2u, waiter.value()->readAt(8, buffer).value());
  EXPECT_EQ(0u, waiter.value()->readAt(10, buffer).value());

  EXPECT_FALSE(waiter.value()->removed().value());
  ASSERT_TRUE(creator.value()->remove().ok());
  // The waiter's packet is still open but no longer has a name. Without asking, it could write to
  // a file that nobody can find afterwards.
  EXPECT_TRUE(waiter.value()->removed().value());
  EXPECT_FALSE(this->disk_.bytesOf("NEW.MSG").has_value());
  EXPECT_TRUE(creator.value()->close().ok());
  // Opened again, the name is a new file.
  Result<std::unique_ptr<PacketFile>> again = fileSystem.openPacket("NEW.MSG");
  ASSERT_TRUE(again.ok());
  // The waiter still holds the removed file open, yet the name leads to a new, empty one.
  EXPECT_TRUE(again.value()->created());
  EXPECT_EQ(0u, again.value()->length().value());
}

class PosixFileSystemTest : public testing::Test {
 protected:
  PosixDisk disk_;
};

TEST_F(PosixFileSystemTest, Cp437LettersFindTheirUtf8Spelling) {
  disk_.addFile("j\xc3\xa4ger.txt", "found");
  // The match has to convert and ignore case at once: 0x8E is the capital letter in CP437, while
  // the disk has the small one as the two UTF-8 bytes C3 A4.
  const Result<std::string> read = readFile(disk_.fileSystem(), "J\x8eGER.TXT");  // JÄGER.TXT
  ASSERT_TRUE(read.ok()) << read.errorNumber();
  EXPECT_EQ("found", read.value());
}

TEST_F(PosixFileSystemTest, ACreatedPacketIsNamedInTheHostEncoding) {
  // A small ä that the name's upper-casing left alone still becomes a capital on disk.
  ASSERT_TRUE(disk_.fileSystem().openPacket("J\x84GER.MSG").ok());
  // 0x84 is the small letter in CP437, and C3 84 is the capital in UTF-8, so the name was both
  // converted and upper-cased on creation.
  EXPECT_TRUE(disk_.bytesOf("J\xc3\x84GER.MSG").has_value());
  EXPECT_FALSE(disk_.bytesOf("J\xc3\xa4GER.MSG").has_value());
}

TEST_F(PosixFileSystemTest, AnExactNameWinsOverACaseVariant) {
  disk_.addFile("J\xc3\x84GER.TXT", "capital");
  disk_.addFile("J\xc3\xa4GER.TXT", "small");
  // The two files differ only in the case of one letter outside ASCII, and each name must find its
  // own.
  const Result<std::string> small = readFile(disk_.fileSystem(), "J\x84GER.TXT");
  ASSERT_TRUE(small.ok()) << small.errorNumber();
  EXPECT_EQ("small", small.value());
  const Result<std::string> capital = readFile(disk_.fileSystem(), "J\x8eGER.TXT");
  ASSERT_TRUE(capital.ok()) << capital.errorNumber();
  EXPECT_EQ("capital", capital.value());
}

TEST(PosixFileSystemCp437NamesTest, AnExactNameWinsOverAnEarlierVariantInByteOrder) {
  PosixDisk disk;
  disk.addFile("\x84.TXT", "small");  // CP437 bytes on disk (no UTF-8), ä before Ä in byte order
  disk.addFile("\x8e.TXT", "capital");
  // The name's UTF-8 spelling is not on the disk, but its plain bytes are. That counts as exact
  // and must be tried before the case variant, which sorts first because 0x84 is less than 0x8E.
  const Result<std::string> read = readFile(disk.fileSystem(), "\x8e.TXT");
  ASSERT_TRUE(read.ok()) << read.errorNumber();
  EXPECT_EQ("capital", read.value());
}

TEST_F(PosixFileSystemTest, AbsoluteNamesResolveFromTheRoot) {
  disk_.addFile("msg.txt", "absolute");
  // Upper-casing the scratch directory's path makes the lookup match case in every part from the
  // root down, not only in the last name.
  const Result<std::string> read =
      readFile(disk_.fileSystem(), upperCase(disk_.directory()) + "/MSG.TXT");
  ASSERT_TRUE(read.ok()) << read.errorNumber();
  EXPECT_EQ("absolute", read.value());
  EXPECT_EQ(76, disk_.fileSystem().openPacket("/QUORVEL-NO-SUCH-DIR/X.MSG").errorNumber());
}

// Whether a descriptor of its own could take the exclusive lock on the file now.
bool lockIsFree(const std::string& hostName) {
  // An opening of its own is needed, since flock locks belong to the opening: it then conflicts
  // with a packet's lock even within this process. LOCK_NB makes it report that instead of
  // waiting.
  const int fd = open(hostName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Closing also gives back the lock if the probe got it, so asking leaves the file unlocked.
  close(fd);
  return free;
}

TEST_F(PosixFileSystemTest, ClosingAPacketReleasesItsLockAndSoDoesItsEnd) {
  Result<std::unique_ptr<PacketFile>> packet = disk_.fileSystem().openPacket("P.MSG");
  ASSERT_TRUE(packet.ok()) << packet.errorNumber();
  ASSERT_TRUE(packet.value()->lockExclusive().ok());
  EXPECT_FALSE(lockIsFree("P.MSG"));
  EXPECT_TRUE(packet.value()->close().ok());
  EXPECT_TRUE(lockIsFree("P.MSG"));

  packet = disk_.fileSystem().openPacket("P.MSG");
  ASSERT_TRUE(packet.ok()) << packet.errorNumber();
  ASSERT_TRUE(packet.value()->lockExclusive().ok());
  EXPECT_FALSE(lockIsFree("P.MSG"));
  packet.value().reset();  // never closed: the destructor does it
  EXPECT_TRUE(lockIsFree("P.MSG"));
}

TEST_F(PosixFileSystemTest, AFileSizeLimitFailsTheWriteWith61) {
  // In a child: the limit would hold for the whole test program.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The signal's default action would end the child. Ignored, it lets the write fail with EFBIG,
    // which becomes 61.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{128, 128};
    // Exit codes 100 and 101 keep a failed preparation apart from the error number the child
    // reports. _exit leaves at once, without running the test program's own cleanup a second time.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    Result<std::unique_ptr<PacketFile>> packet = disk_.fileSystem().openPacket("FULL.MSG");
    if (!packet.ok()) _exit(101);
    // 256 bytes cannot fit under the limit of 128. The error number is small enough to travel in
    // the 8 bits of an exit status.
    _exit(packet.value()->writeAt(0, std::string(256, ' ')).errorNumber);
  }
  int raw = 0;
  ASSERT_EQ(child, waitpid(child, &raw, 0));
  // A child ended by the signal has no exit status to read, so this comes before the comparison.
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(61, WEXITSTATUS(raw));
}

TEST(FakeFileSystem, AReadOnlyPacketOpensButRefusesWrites) {
  FakeFileSystem disk;
  disk.addFile("NORVABBS.MSG", "old");
  disk.makeReadOnly("NORVABBS.MSG");
  Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("NORVABBS.MSG");
  ASSERT_TRUE(packet.ok());
  // The packet opens, and access() tells the caller that it is read-only before a write is tried.
  EXPECT_EQ(PacketAccess::readOnly, packet.value()->access());
  EXPECT_EQ(75, packet.value()->writeAt(3, "new").errorNumber);
  EXPECT_EQ("old", disk.bytesOf("NORVABBS.MSG"));
}

TEST(FakeFileSystem, AShortWriteKeepsOnlyItsFirstBytes) {
  FakeFileSystem disk;
  Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("P.MSG");
  ASSERT_TRUE(packet.ok());
  // One write fails with 61 after 5 of its bytes are stored, as on a disk that fills up in the
  // middle of a write. A caller's repair of a partly written packet can be tested with this.
  disk.fail({.name = "P.MSG",
             .call = FakeCall::shortWrite,
             .errorNumber = 61,
             .times = 1,
             .bytesStored = 5});
  EXPECT_EQ(61, packet.value()->writeAt(0, "0123456789").errorNumber);
  EXPECT_EQ("01234", disk.bytesOf("P.MSG"));
  EXPECT_TRUE(packet.value()->writeAt(5, "56789").ok());  // only one write fails
  EXPECT_EQ("0123456789", disk.bytesOf("P.MSG"));
  // The failed write counts as a call as well as the good one.
  EXPECT_EQ(2, disk.callCount(FakeCall::write));
}

// Makes one packet call chosen by value and returns its status, so one loop can test them all. The
// length itself is dropped, and a value that is no packet call fails the test.
Status callOnce(PacketFile& packet, FakeCall call) {
  switch (call) {
    case FakeCall::length:
      return packet.length().status();
    case FakeCall::write:
      return packet.writeAt(0, "x");
    case FakeCall::truncate:
      return packet.truncate(0);
    case FakeCall::lock:
      return packet.lockExclusive();
    case FakeCall::close:
      return packet.close();
    default:
      ADD_FAILURE() << "no packet call";
      return Status::success();
  }
}

TEST(FakeFileSystem, APacketCallFailsAfterTheChosenSuccessesOnThatFileOnly) {
  for (const FakeCall call :
       {FakeCall::length, FakeCall::write, FakeCall::truncate, FakeCall::lock, FakeCall::close}) {
    SCOPED_TRACE(static_cast<int>(call));
    FakeFileSystem disk;
    // Named in another case before the packet exists: resolved when the call comes.
    disk.fail({.name = "norvabbs.msg", .call = call, .errorNumber = 57, .after = 2});
    // Each opening makes one call, and the count belongs to the file, not to the opened packet:
    // with after at 2, openings 1 and 2 succeed and 3 and 4 fail with 57. The other packet gets
    // the same calls and never fails.
    for (int opening = 1; opening <= 4; ++opening) {
      Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("NORVABBS.MSG");
      Result<std::unique_ptr<PacketFile>> other = disk.openPacket("KILNBBS.MSG");
      ASSERT_TRUE(packet.ok() && other.ok());
      EXPECT_EQ(opening <= 2 ? 0 : 57, callOnce(*packet.value(), call).errorNumber);
      EXPECT_TRUE(callOnce(*other.value(), call).ok());
    }
  }
}

TEST(FakeFileSystem, ChosenFailuresOfOpeningAndReading) {
  FakeFileSystem disk;
  disk.addFile("msg.txt", "0123456789");
  disk.addFile("full.msg", "");
  // The first opening succeeds and later ones fail. Opening for reading counts as the same call,
  // so it fails as well.
  disk.fail({.name = "FULL.MSG", .call = FakeCall::open, .errorNumber = 70, .after = 1});
  disk.fail({.name = "MSG.TXT", .call = FakeCall::read, .errorNumber = 72, .after = 2});
  // Three bytes a read, whatever the buffer takes. The two good reads deliver 6 of the 10 bytes;
  // the third fails, and so does the fourth, since no number of times was set.
  disk.setReadPortion(3);
  EXPECT_TRUE(disk.openPacket("FULL.MSG").ok());
  EXPECT_EQ(70, disk.openPacket("FULL.MSG").errorNumber());
  EXPECT_EQ(70, disk.openForReading("FULL.MSG").errorNumber());
  Result<std::unique_ptr<ByteSource>> source = disk.openForReading("MSG.TXT");
  ASSERT_TRUE(source.ok());
  std::array<char, 16> buffer{};
  EXPECT_EQ(3u, source.value()->read(buffer).value());
  EXPECT_EQ(3u, source.value()->read(buffer).value());
  EXPECT_EQ(72, source.value()->read(buffer).errorNumber());
  EXPECT_EQ(72, source.value()->read(buffer).errorNumber());
}

TEST(FakeFileSystem, APacketTakesNoCallAfterItsClose) {
  // A writer that wrote after closing would lose the bytes on a real disk.
  FakeFileSystem disk;
  Result<std::unique_ptr<PacketFile>> packet = disk.openPacket("P.MSG");
  ASSERT_TRUE(packet.ok());
  EXPECT_TRUE(packet.value()->close().ok());
  // 51 is the number for an internal error: the caller broke the order of calls, and the disk did
  // nothing wrong.
  EXPECT_EQ(51, packet.value()->writeAt(0, "x").errorNumber);
  EXPECT_EQ(51, packet.value()->close().errorNumber);
  EXPECT_EQ("", disk.bytesOf("P.MSG"));
  // Refused calls are recorded too, so a test can see that a writer made them.
  EXPECT_EQ((std::vector<std::string>{"close", "write", "close"}), disk.packetCalls());
}

}  // namespace
}  // namespace quorvel
