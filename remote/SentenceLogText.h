#pragma once
// The text of received bytes as the log lines print them: the SIM PIN and PUK of a GSM settings
// sentence and the caster password of an NTRIP account sentence are replaced by a fixed mask, so
// that no secret reaches the debug output.
//   $PQDUS,NET,101,name,1,x,PIN,PUK,apn*hh    fields 4 (PIN) and 5 (PUK) masked
//   $PQDUS,NET,102,x,2,x,mount,pwd,user*hh    field 5 (password) masked
// Fields are numbered from 0 after the type. Every NET sentence in the text is masked, whatever
// the case of its head, letter and type and whatever its fields hold: a field ends only at ","
// (the last one at the checksum tail or the sentence's end), so a "*", a CR, an LF or a NUL in a
// password is masked with it. A sentence ends at the line end that the next "$PQDU" follows (where
// a framer splits) or that closes the text.
// A kind that is not exactly 101 or 102 masks fields 4 and 5; a sentence with more fields than
// its kind has masks every field from the first secret on. Only "$PQDUQ" queries and texts
// without a NET sentence come back unchanged. Bytes that no framer would read as a sentence
// (pieces of one, several at once) are masked the same way, so any text of received bytes may
// pass through here before it is logged.

#include <string>
#include <string_view>

// The mask that replaces each secret field.
inline constexpr std::string_view kSecretMask = "****";

[[nodiscard]] std::string MaskSentenceSecrets(std::string_view sSentence);
