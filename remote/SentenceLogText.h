#pragma once
// The text of a received sentence as the log lines print it: the SIM PIN and PUK of a GSM
// settings sentence and the caster password of an NTRIP account sentence are replaced by a fixed
// mask, so that no secret reaches the debug output.
//   $PQDUS,NET,101,name,1,x,PIN,PUK,apn*hh    fields 4 (PIN) and 5 (PUK) masked
//   $PQDUS,NET,102,x,2,x,mount,pwd,user*hh    field 5 (password) masked
// Fields are numbered from 0 after the type; the kind is field 0 read as atoi reads it. The head
// may be "$PQDUS" or "$PQDUR", the two that reach the NET setting. Every other text comes back
// unchanged.

#include <string>
#include <string_view>

// The mask that replaces each secret field.
inline constexpr std::string_view kSecretMask = "****";

[[nodiscard]] std::string MaskSentenceSecrets(std::string_view sSentence);
