/*
 * Splits a NET sentence into at most six fields, lets the number in field 0 choose the first
 * secret one, and rebuilds the text from the stretches between the secrets with the mask in their
 * place. Any other text is returned as a plain copy.
 */
#include "remote/SentenceLogText.h"

#include <array>

#include "common/StringC.h"

namespace {

constexpr size_t kFirstField = 11;  // behind "$PQDUS,NET,"

bool IsFieldEnd(char c) { return c == ',' || c == '*' || c == '\r' || c == '\n'; }

// The end of the field that starts at nStart.
size_t FieldEnd(std::string_view s, size_t nStart) {
    size_t n = nStart;
    while (n < s.size() && !IsFieldEnd(s[n])) {
        ++n;
    }
    return n;
}

}  // namespace

std::string MaskSentenceSecrets(std::string_view sSentence) {
    const bool bNetSetting = sSentence.size() > kFirstField &&
                             (sSentence.starts_with("$PQDUS,NET,") || sSentence.starts_with("$PQDUR,NET,"));
    if (!bNetSetting) {
        return std::string(sSentence);
    }
    // Start and end of fields 0 to 5, as far as they exist.
    std::array<size_t, 6> anStart{};
    std::array<size_t, 6> anEnd{};
    size_t nFields = 0;
    size_t nPos = kFirstField;
    while (nFields < anStart.size()) {
        anStart[nFields] = nPos;
        anEnd[nFields] = FieldEnd(sSentence, nPos);
        ++nFields;
        // Only a comma leads to another field. "$PQDUS,NET,101,n*hh" stops here with nFields 2, so
        // the masking loop below, which starts at field 4, changes nothing.
        if (anEnd[nFields - 1] >= sSentence.size() || sSentence[anEnd[nFields - 1]] != ',') {
            break;
        }
        nPos = anEnd[nFields - 1] + 1;
    }
    const int nKind = StringC(std::string(sSentence.substr(anStart[0], anEnd[0] - anStart[0]))).toInt();
    size_t nFirstSecret = 0;
    if (nKind == 101) {
        nFirstSecret = 4;
    } else if (nKind == 102) {
        nFirstSecret = 5;
    } else {
        return std::string(sSentence);
    }
    std::string sOut;
    sOut.reserve(sSentence.size());
    size_t nCopied = 0;
    // Each round copies what lies before the secret, commas included, then skips the secret
    // itself. For kind 101, ",x,12,34,apn*hh" becomes ",x,****,****,apn*hh".
    for (size_t i = nFirstSecret; i < nFields && i <= 5; ++i) {
        sOut.append(sSentence.substr(nCopied, anStart[i] - nCopied));
        sOut.append(kSecretMask);
        nCopied = anEnd[i];
    }
    sOut.append(sSentence.substr(nCopied));
    return sOut;
}
