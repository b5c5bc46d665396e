// What --utf8 and --reply-to make of a post's addressing before anything is written: the fields
// as typed in UTF-8, and a To or Subject given as "-" taken from the message answered.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/board_checks.h"
#include "driver/report.h"
#include "packet/send_request.h"

namespace quorvel {

// From, To and Subject as the arguments typed them, in UTF-8 (an argument that is no UTF-8 is
// taken as the CP437 bytes it is), cut and cased as a UTF-8 header takes them; the text file, the
// packet ID and the conference stay as they are.
void takeUtf8Fields(SendRequest& request, const std::vector<std::string>& arguments);

// The message request.replyTo answers, looked up in its board's packet: To "-" becomes its
// sender, Subject "-" "Re: " and its subject (a subject that begins so already is kept). The
// message ID for In-Reply-To (empty without one); none when a "-" cannot be filled (told: the
// post must not go out addressed to "-").
std::optional<std::string> fillReplyFields(SendRequest& request, BoardChecks& boards,
                                           RunReport& report);

// The addressing as the report shows it: UTF-8 fields in their CP437 form.
SendRequest shownAddressing(const SendRequest& request);

}  // namespace quorvel
