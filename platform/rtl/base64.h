#pragma once
// Base64 of RFC 4648: the standard alphabet ("A".."Z", "a".."z", "0".."9",
// "+", "/") with "=" padding, no line breaks. Every 3 bytes become 4
// characters, so 45 bytes give 60 characters.

#include <string>
#include <string_view>

std::string Base64Encode(std::string_view bytes);

// Decoding is strict: the length must be a multiple of 4, every character
// must belong to the alphabet, and "=" may only pad the last group (at most
// two of them, with the unused bits zero). TryBase64Decode answers false
// for anything else; Base64Decode raises EConvertError.
bool TryBase64Decode(std::string_view text, std::string& bytes);
std::string Base64Decode(std::string_view text);
