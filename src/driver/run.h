// The run proper: from an opened text file, every part to every addressee, each append told as
// it ends. The exit status of the run comes back; the store is committed by the caller.
#pragma once

#include "driver/board_checks.h"
#include "driver/options.h"
#include "packet/send_request.h"
#include "platform/platform.h"
#include "text/text_reader.h"

namespace quorvel {

// Posts the text part after part into store: to the request's addressee, or in group mode to
// every recipient of its list. textCharset is what the text is read as, told as it is read
// (decodingSource's takenAs).
int postParts(const Platform& platform, PacketStore& store, BoardChecks& boards,
              const Options& options, SendRequest request, TextReader& text,
              const Charset& textCharset);

}  // namespace quorvel
