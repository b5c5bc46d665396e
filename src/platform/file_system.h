// What the program asks of the disk. Names arrive as CP437: those the user typed as typed, those
// the program forms (a packet's) upper-cased; which entry a name opens is the rule of
// name_matching.h, and finding the host's spelling is the implementation's job. Failures carry
// error numbers, never errno.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "codec/text_decoding.h"
#include "text/status.h"
#include "text/text_reader.h"

namespace quorvel {

enum class PacketAccess { readWrite, writeOnly, readOnly };

// What a packet is opened for: to append to it, or to plan an append without making it (a dry
// run), which must leave everything as it is and never wait.
enum class PacketOpening { forAppend, forInspection };

// What a name is on the disk, after symbolic links are followed. Only a regular file can be a
// packet; the others explain why one cannot be opened.
enum class EntryKind { missing, regularFile, directory, device, fifo, socket, danglingLink, other };

// A new file written beside an open packet to take its place in one step (a rename): readers see
// the old packet or the new one, never a mix, and a crash leaves one of them.
class PacketReplacement {
 public:
  // One that was not put in place goes: the packet stays as it was.
  virtual ~PacketReplacement() = default;
  // As PacketFile::writeAt.
  virtual Status writeAt(std::uint64_t offset, std::string_view bytes) = 0;
  // Puts the file in the packet's place once its bytes are on the disk, with the packet's
  // permissions, while the packet holds its lock: a run that waited for that lock finds the old
  // packet removed() and opens the new one. On a failure the packet is as it was. No writeAt
  // may follow.
  virtual Status replace() = 0;
  // After replace(): makes the folder's new entry durable. On a failure the packet is replaced,
  // but a crash of the host may yet bring the old one back.
  virtual Status syncFolder() = 0;
};

// An open reply packet. Closing it releases the lock if one is held; destruction closes a packet
// that close() was not called for, dropping what closing reports.
class PacketFile {
 public:
  virtual ~PacketFile() = default;
  virtual PacketAccess access() const = 0;
  // Why nothing can be written to the packet (it opened for reading only, or the archive that
  // holds it cannot be replaced); success when it can be written.
  virtual Status writeRefusal() const = 0;
  virtual Result<std::uint64_t> length() = 0;
  // Reads up to buffer.size() bytes at offset: the count read, 0 at the end of the file. 54 on a
  // packet opened for writing only.
  virtual Result<std::size_t> readAt(std::uint64_t offset, std::span<char> buffer) = 0;
  // Writes all of bytes at offset, or fails: 61 when the disk took fewer bytes than given,
  // 75 on a packet opened for reading only. What a failed write left is the caller's to cut.
  virtual Status writeAt(std::uint64_t offset, std::string_view bytes) = 0;
  virtual Status truncate(std::uint64_t length) = 0;
  // Exclusive advisory lock against other runs on the same packet; waits for it, calling
  // beforeWaiting (when given) first if another run holds it. A file system without locks gives
  // success. A break request during the wait may throw BreakRequested.
  virtual Status lockExclusive(const std::function<void()>& beforeWaiting) = 0;
  Status lockExclusive() { return lockExclusive({}); }
  // This opening created the file: it did not exist before.
  virtual bool created() const = 0;
  // Takes the file out of its directory; the open packet stays usable until closed. Meant for a
  // packet this opening created and could not write, under the lock, so no trace is left.
  virtual Status remove() = 0;
  // The file was taken out of its directory since it was opened: a run that waited for the lock
  // while the creator removed the file opens the packet again, or its message would be lost.
  virtual Result<bool> removed() = 0;
  // A new, empty file beside the packet that replace() puts in its place (the file a symbolic
  // link leads to is replaced, not the link). For a packet opened for appending and locked; 75
  // from packets that cannot be replaced so (an archive's member, an inspected one).
  virtual Result<std::unique_ptr<PacketReplacement>> replacement();
  // Closes the packet: the error number of a failed close (some file systems report a failed
  // write only here). The packet is closed either way; no call may follow.
  virtual Status close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A file to read as text. A directory is refused with 75. The file system must outlive it.
  virtual Result<std::unique_ptr<ByteSource>> openForReading(std::string_view name) = 0;
  // A file that is read only as a regular file (a packet or archive to list or check): anything
  // else (a FIFO, a device, a directory, a dangling link) is refused at once with 75, before a
  // FIFO could make the opening wait or a device give bytes for ever. The host's source is also a
  // PositionedSource, so that an archive is read where it is.
  virtual Result<std::unique_ptr<ByteSource>> openRegularFile(std::string_view name) = 0;
  // Opens for reading and writing, creating the file when missing (exclusively: a dangling link
  // is refused with 75, not followed); an existing file falls back to writing only, then to
  // reading only. Anything but a regular file (a directory, a device, a FIFO) is refused with
  // 75, and a file that is open for reading through this file system (the text, the group list)
  // with 70, a sharing violation: a run that appended to the text it reads would never reach its
  // end. forInspection refuses what forAppend would refuse, as far as it can be known without
  // trying, and gives a packet that cannot be written, locks without waiting and has the access
  // an opening for appending would have had; a missing file is a packet of length 0 that
  // created() calls new, and nothing is created.
  virtual Result<std::unique_ptr<PacketFile>> openPacket(std::string_view name,
                                                         PacketOpening opening) = 0;
  Result<std::unique_ptr<PacketFile>> openPacket(std::string_view name) {
    return openPacket(name, PacketOpening::forAppend);
  }
  // What the name is, links followed; missing also when a directory on the way is.
  virtual EntryKind entryKind(std::string_view name) = 0;
  // The process's standard input as a text to read, as openForReading gives a file: a directory
  // is refused with 75, and no packet may be the file it reads (70). The file system must
  // outlive it.
  virtual Result<std::unique_ptr<ByteSource>> openStandardInput() = 0;
  // Standard input is a terminal, where nobody would know that a text is awaited.
  virtual bool standardInputIsTerminal() = 0;
};

// 64 for a name that is empty or holds "*", "?" or a NUL byte: refused before anything is tried.
Status checkFileName(std::string_view name);

// The named file as DOS text lines, the name as typed (see name_matching.h for the file it
// opens). Closing the reader (destruction) closes the file.
// The text is read as CP437, or as UTF-8 for a message marked so (see text_decoding.h for how
// texts are converted, and for takenAs).
Result<TextReader> openTextReader(FileSystem& fileSystem, std::string_view name,
                                  Charset charset = Charset::detect, Charset* takenAs = nullptr,
                                  TextOutput output = TextOutput::cp437);
// Standard input as DOS text lines, read as a text file is.
Result<TextReader> openStandardInputReader(FileSystem& fileSystem,
                                           Charset charset = Charset::detect,
                                           Charset* takenAs = nullptr,
                                           TextOutput output = TextOutput::cp437);

}  // namespace quorvel
