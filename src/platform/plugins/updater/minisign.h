// minisign signatures of update packages: the public-key and signature files and their verification
// with libsodium (Ed25519 over the package itself, or over its BLAKE2b-512 hash, plus the global
// signature that covers the trusted comment).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the data; "Ed": the data itself
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard Base64 with padding; line breaks and blanks are skipped.
Result<std::string> decode_base64(std::string_view text);

// The key id as minisign prints it: sixteen upper-case hex digits, most significant byte first.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// The texts of the files as minisign writes them.
Result<MinisignPublicKey> read_minisign_public_key(std::string_view file_text);
Result<MinisignSignature> read_minisign_signature(std::string_view file_text);

// Checks the data against a signature: same key id, the signature, then the trusted comment's global
// signature. Reads and writes nothing else.
Result<void> verify_minisign(std::string_view data, const MinisignPublicKey& key,
                             const MinisignSignature& signature);

// The updater's form: the public key and the signature each the Base64 text of its whole file.
Result<void> verify_minisign_base64(std::string_view data, std::string_view public_key_base64,
                                    std::string_view signature_base64);

}  // namespace wendro::updater
