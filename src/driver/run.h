// The run proper: from an opened text file, every part to every addressee, each append told as
// it ends. The exit status of the run comes back; the store is committed by the caller.
#pragma once

#include "driver/board_checks.h"
#include "driver/options.h"
#include "packet/headers_keeping.h"
#include "packet/send_request.h"
#include "platform/platform.h"
#include "text/text_reader.h"

namespace quorvel {

// What the run writes into HEADERS.DAT beside its messages, in a store that keeps it.
struct HeadersSettings {
  bool utf8 = false;      // the text and fields are UTF-8 (request.utf8Fields), marked Utf8
  bool create = false;    // an archive without HEADERS.DAT gets one (--headers, --utf8)
  std::string inReplyTo;  // the message ID of the message answered, when the board sent one
};

// Posts the text part after part into store: to the request's addressee, or in group mode to
// every recipient of its list. textCharset is what the text is read as, told as it is read
// (decodingSource's takenAs). Every message appended is told to headers with its section.
int postParts(const Platform& platform, PacketStore& store, BoardChecks& boards,
              const Options& options, SendRequest request, TextReader& text,
              const Charset& textCharset, HeadersKeeper& headers,
              const HeadersSettings& headerSettings);

}  // namespace quorvel
