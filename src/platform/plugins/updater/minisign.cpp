/*
 * Reads minisign public-key and signature files and checks data against them with libsodium. The
 * texts are split into lines and Base64-decoded, and fixed byte ranges are copied into the key and
 * signature structs. verify_minisign then checks the key ids, the signature over the data or its
 * hash, and the global signature over the trusted comment. verify_minisign_base64 chains all of
 * this for the updater, where each file arrives as one Base64 text. Every entry point that calls
 * libsodium first makes sure the library is initialised.
 */
#include "platform/plugins/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace wendro::updater {
namespace {

// The function-local static runs sodium_init once, even under concurrent first calls. A negative
// result means the library could not be initialised, and that answer is then kept.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The file's lines without their line ends; a last line without "\n" counts too.
std::vector<std::string_view> lines_of(std::string_view text) {
  // For example "a\r\nb" gives {"a", "b"}, and "a\n" gives only {"a"}, because the text is empty
  // after the last newline.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  // Copies exactly N bytes. Every caller first checks the decoded length, so the slice always
  // holds at least N bytes.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  // Every 4 Base64 characters yield at most 3 bytes, plus 3 bytes of slack. Skipped blanks only
  // make the text longer, so the buffer is never too small; for example 8 characters give a 9-byte
  // buffer.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail("invalid Base64");
  }
  out.resize(len);
  return out;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Walks the bytes from last to first, so the last stored byte becomes the first two hex digits.
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    out += kHex[*it >> 4];
    out += kHex[*it & 15];
  }
  return out;
}

Result<MinisignPublicKey> read_minisign_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return fail("invalid minisign public key: expected a comment line and a key line");
  }
  auto raw = decode_base64(lines[1]);
  // 42 bytes is the 2-byte algorithm tag "Ed", then the 8-byte key id at offset 2, then the
  // 32-byte key at offset 10.
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) {
    return fail("invalid minisign public key: the key line is not an Ed25519 key");
  }
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignSignature> read_minisign_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail(
        "invalid minisign signature: expected a comment, a signature, a trusted comment and a global "
        "signature");
  }
  auto raw = decode_base64(lines[1]);
  // 74 bytes is the 2-byte algorithm tag, the 8-byte key id, then the 64-byte signature.
  if (!raw || raw->size() != 74) return fail("invalid minisign signature: the signature line is malformed");
  MinisignSignature sig;
  std::string_view alg = std::string_view(*raw).substr(0, 2);
  if (alg == "ED") {
    sig.prehashed = true;
  } else if (alg != "Ed") {
    return fail("invalid minisign signature: unsupported signature algorithm");
  }
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
  // The trusted comment keeps everything after its prefix, since the global signature is checked
  // over exactly this text.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) {
    return fail("invalid minisign signature: the global signature line is malformed");
  }
  copy_bytes(sig.global_signature, *global);
  return sig;
}

Result<void> verify_minisign(std::string_view data, const MinisignPublicKey& key,
                             const MinisignSignature& signature) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  if (signature.key_id != key.key_id) {
    return fail("the signature was made with the key " + key_id_text(signature.key_id) +
                ", not with the key " + key_id_text(key.key_id));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t length = data.size();
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  // A prehashed signature is checked over the BLAKE2b hash of the data at libsodium's largest
  // generic-hash length, not over the data itself.
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), bytes, length, nullptr, 0);
    bytes = hash.data();
    length = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), bytes, length, key.key.data()) != 0) {
    return fail("the signature does not match the package");
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // changed comment fails here even when the data signature matched.
  std::string covered(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  covered += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                                  key.key.data()) != 0) {
    return fail("the signature's trusted comment does not verify");
  }
  return {};
}

Result<void> verify_minisign_base64(std::string_view data, std::string_view public_key_base64,
                                    std::string_view signature_base64) {
  // Each argument is the Base64 text of a whole file, so it is decoded once here and once more
  // inside the reader for the file's own Base64 lines.
  auto key_file = decode_base64(public_key_base64);
  if (!key_file) return fail("invalid minisign public key: " + key_file.error());
  auto key = read_minisign_public_key(*key_file);
  if (!key) return Error{key.error()};
  auto sig_file = decode_base64(signature_base64);
  if (!sig_file) return fail("invalid minisign signature: " + sig_file.error());
  auto sig = read_minisign_signature(*sig_file);
  if (!sig) return Error{sig.error()};
  return verify_minisign(data, *key, *sig);
}

}  // namespace wendro::updater
