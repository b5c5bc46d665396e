/*
 * Completes a post's sender, recipient and subject before it is written. takeUtf8Fields parses the
 * arguments a second time and sets utf8Fields; fillReplyFields reads that flag to choose the
 * encoding of what it copies from the answered message, so the UTF-8 step has to run first.
 * shownAddressing converts a copy, which leaves the request to be posted in UTF-8.
 */
#include "driver/reply_fields.h"

#include "codec/cp437_codec.h"
#include "driver/command_line.h"
#include "text/text_rules.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kFromMessage = "-";
constexpr std::string_view kReplyPrefix = "Re: ";

// Three characters are compared, with no blank asked for: "re:lunch" counts as a reply and is
// kept, "Regards" does not.
bool startsWithReply(std::string_view subject) {
  return subject.size() >= 3 && upperCaseAscii(subject.substr(0, 3)) == "RE:";
}

}  // namespace

void takeUtf8Fields(SendRequest& request, const std::vector<std::string>& arguments) {
  std::vector<std::string> utf8;
  for (const std::string& argument : arguments) {
    // Decided for each argument alone: one CP437 argument among UTF-8 ones is converted and the
    // rest pass untouched.
    utf8.push_back(isWellFormedUtf8(argument) ? argument : Cp437Codec::cp437ToUtf8(argument));
  }
  const ParsedCommand typed = parseCommandLine(commandText(utf8), true);
  request.fromName = typed.request.fromName;
  request.toName = typed.request.toName;
  request.toNameAsTyped = typed.request.toNameAsTyped;
  request.subject = typed.request.subject;
  request.utf8Fields = true;
}

std::optional<std::string> fillReplyFields(SendRequest& request, BoardChecks& boards,
                                           RunReport& report) {
  const bool fillTo = request.toName == kFromMessage;
  const bool fillSubject = request.subject == kFromMessage;
  const std::optional<long> conference =
      signedDigitsValue(trimLeadingBlanks(trimTrailingBlanks(request.conference)));
  // A conference boards would misfile is refused later, before anything is written.
  const bool plainConference = conferenceProblem(request.conference) == ConferenceProblem::none;
  const BoardChecks::Replied replied =
      plainConference ? boards.repliedMessage(request.packetId, request.replyTo,
                                              static_cast<std::uint16_t>(conference.value_or(0)))
                      : BoardChecks::Replied{};
  if (!replied.message) {
    // Without the message a "-" has no value to take, so the post is given up; with both fields
    // typed it goes on with an empty ID.
    if (fillTo || fillSubject) {
      report.replyCannotBeFilled(trimmedPacketId(request.packetId), replied.packetName,
                                 replied.messagesDat, request.replyTo, request.conference);
      return std::nullopt;
    }
    if (replied.messagesDat) {
      report.repliedMessageMissing(replied.packetName, request.replyTo, request.conference);
    }
    return std::string();
  }
  const BoardMessage& message = *replied.message;
  // The board's fields in the post's own encoding.
  const auto own = [&](const std::string& field) {
    // A field already in the post's encoding must not be converted again, as that would garble its
    // accented letters.
    if (message.utf8 == request.utf8Fields) return field;
    return request.utf8Fields ? Cp437Codec::cp437ToUtf8(field) : Cp437Codec::transliterate(field);
  };
  if (fillTo) {
    const std::string sender = own(message.from);
    request.toNameAsTyped = sender;
    request.toName = request.utf8Fields ? upperCaseAscii(sender) : upperCase(sender);
  }
  if (fillSubject) {
    const std::string subject = own(message.subject);
    request.subject = startsWithReply(subject) ? subject : std::string(kReplyPrefix) + subject;
  }
  return message.messageId;
}

SendRequest shownAddressing(const SendRequest& request) {
  if (!request.utf8Fields) return request;
  SendRequest shown = request;
  for (std::string* field :
       {&shown.fromName, &shown.toName, &shown.toNameAsTyped, &shown.subject}) {
    *field = Cp437Codec::transliterate(*field);
  }
  return shown;
}

}  // namespace quorvel
