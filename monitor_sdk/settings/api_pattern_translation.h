#pragma once

#include <bitset>
#include <map>
#include <string>

namespace veltrin {

// The service writes api_blocklist patterns in ECMAScript, and the SDK has always read them
// with libstdc++'s std::regex: this gives the same pattern in RE2's syntax, with the meaning
// std::regex gives it, for a URL matched whole and byte by byte (RE2 in Latin-1).
//
// Every atom that stands for one character ('.', a class, an escape) is written out as the
// bytes std::regex itself matches with it, asked of std::regex: its quirks ('.' leaves out
// '\r' as well as '\n', "\u2028" is the byte 0x28, "\cJ" is 'J', "[^]" is any byte, the
// signed ranges of a class) come with it, and RE2 reads none of ECMAScript's escapes.
// Groups, alternatives, anchors, word boundaries and one quantifier (lazy or not) to an atom
// mean the same in both for a whole match. A pattern with a construct RE2 lacks (a
// look-ahead, a back-reference), a quantifier on a quantifier, a NUL, or one that does not
// parse as ECMAScript is not translated: its reason says why, and std::regex judges it.
class ApiPatternTranslator {
 public:
  ApiPatternTranslator() = default;
  ApiPatternTranslator(const ApiPatternTranslator&) = delete;
  ApiPatternTranslator& operator=(const ApiPatternTranslator&) = delete;

  // RE2's form of pattern, or false with why not.
  bool Translate(const std::string& pattern, std::string* re2_pattern, std::string* reason);

 private:
  using Bytes = std::bitset<256>;
  // The bytes the one-character atom matches, as std::regex reads it alone; false when
  // std::regex refuses it. Asked once for each atom of a list.
  bool _AtomBytes(const std::string& atom, Bytes* bytes);
  // "\b" means the same in both while std::regex's word characters are RE2's.
  bool _WordIsAscii();

  std::map<std::string, std::pair<bool, Bytes>> atoms_;
  int word_is_ascii_ = -1;
};

}  // namespace veltrin
