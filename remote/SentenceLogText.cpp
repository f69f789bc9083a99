#include "remote/SentenceLogText.h"

#include <vector>

#include "remote/CmdTaskT.h"

namespace {

constexpr std::string_view kHead = "$PQDU";
constexpr std::string_view kQueryHead = "$PQDUQ,";
constexpr std::string_view kNetType = "NET,";
constexpr size_t kFirstField = 11;  // behind "$PQDUS,NET,"
constexpr size_t kChecksumTail = 3;  // "*hh"
// Fields of the two kinds that carry secrets, and how many fields each has when no secret holds a ",".
constexpr int32_t kKindGsm = 101;      // 4 PIN, 5 PUK
constexpr int32_t kKindAccount = 102;  // 5 password
constexpr size_t kFieldsOfKinds = 7;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Where the fields of the sentence whose fields start at nFields end: before the line end that
// the next sentence's "$PQDU" follows (where a framer splits), or before the line end that closes
// the text, or at its end. The fields hold any byte in between, line ends and NUL included.
size_t SentenceEnd(std::string_view s, size_t nFields) {
    size_t nEnd = s.size();
    for (size_t nNext = s.find(kHead, nFields); nNext != std::string_view::npos; nNext = s.find(kHead, nNext + 1)) {
        if (nNext > nFields && IsLineEnd(s[nNext - 1])) {
            nEnd = nNext;
            break;
        }
    }
    while (nEnd > nFields && IsLineEnd(s[nEnd - 1])) {
        --nEnd;
    }
    return nEnd;
}

// True when a NET sentence starts at nAt: "$PQDU", one letter, ",NET,", in any case. A query
// ("$PQDUQ," exactly, which the handler runs as one) carries no secret.
bool IsSecretCarrier(std::string_view s, size_t nAt) {
    if (s.size() < nAt + kFirstField) {
        return false;
    }
    const std::string_view sHead = s.substr(nAt, kHead.size());
    return EqualsNoCase(sHead, kHead) && s[nAt + kHead.size() + 1] == ',' &&
           EqualsNoCase(s.substr(nAt + kHead.size() + 2, kNetType.size()), kNetType) &&
           s.substr(nAt, kQueryHead.size()) != kQueryHead;
}

// The fields of one NET sentence, with each field that can hold a secret replaced by the mask.
// The checksum tail ("*" and two hexadecimal digits just before the line
// end) is kept; any other "*" belongs to a field. A kind that is not 101 or 102 as a decimal
// number may be either: fields 4 and 5 are masked. When a sentence has more fields than its
// kind, a secret held a ",", and every field from the first secret on is masked.
std::string MaskFields(std::string_view sFields) {
    std::string_view sTail;
    if (sFields.size() >= kChecksumTail && sFields[sFields.size() - kChecksumTail] == '*' &&
        HexDigitToNibble(sFields[sFields.size() - 2]) != 255 && HexDigitToNibble(sFields.back()) != 255) {
        sTail = sFields.substr(sFields.size() - kChecksumTail);
        sFields.remove_suffix(kChecksumTail);
    }
    std::vector<std::string_view> vFields;
    for (size_t nStart = 0;;) {
        const size_t nComma = sFields.find(',', nStart);
        vFields.push_back(sFields.substr(nStart, nComma == std::string_view::npos ? std::string_view::npos
                                                                                  : nComma - nStart));
        if (nComma == std::string_view::npos) {
            break;
        }
        nStart = nComma + 1;
    }
    int32_t nKind = 0;
    const bool bKind = CmdTaskT::ReadNumber(vFields[0], INT32_MIN, INT32_MAX, nKind);
    if (bKind && nKind != kKindGsm && nKind != kKindAccount) {
        return std::string(sFields) + std::string(sTail);
    }
    const size_t nFirstSecret = bKind && nKind == kKindAccount ? 5 : 4;
    const size_t nLastSecret = vFields.size() > kFieldsOfKinds ? vFields.size() - 1 : 5;
    std::string sOut;
    sOut.reserve(sFields.size() + sTail.size());
    for (size_t i = 0; i < vFields.size(); ++i) {
        if (i > 0) {
            sOut += ',';
        }
        sOut += i >= nFirstSecret && i <= nLastSecret ? kSecretMask : vFields[i];
    }
    sOut += sTail;
    return sOut;
}

}  // namespace

std::string MaskSentenceSecrets(std::string_view sSentence) {
    std::string sOut;
    sOut.reserve(sSentence.size());
    size_t nCopied = 0;
    size_t nAt = sSentence.find('$');
    while (nAt != std::string_view::npos) {
        if (!IsSecretCarrier(sSentence, nAt)) {
            nAt = sSentence.find('$', nAt + 1);
            continue;
        }
        const size_t nFields = nAt + kFirstField;
        const size_t nEnd = SentenceEnd(sSentence, nFields);
        sOut.append(sSentence.substr(nCopied, nFields - nCopied));
        sOut.append(MaskFields(sSentence.substr(nFields, nEnd - nFields)));
        nCopied = nEnd;
        nAt = sSentence.find('$', nEnd);
    }
    sOut.append(sSentence.substr(nCopied));
    return sOut;
}
