/*
 * Verifies a minisign signature over the feed's data using OpenSSL. The key text and the signature
 * text are each decoded from strict base64 into fixed-size blobs. The signature is then checked in
 * two Ed25519 steps. The first step checks the signature over the BLAKE2b-512 digest of the data.
 * The second checks the global signature over those 64 signature bytes followed by the trusted
 * comment. Internal helpers return an Outcome that holds either a value or a reason, and
 * verify_feed_signature wraps each reason in one of three leads so the caller can tell which stage
 * failed.
 */
#include "app/feed_signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel {

namespace {

// Each lead is closed by kReasonEnd in reason(), so a message reads as the lead, then the inner
// reason, then ")".
constexpr std::string_view kKeyUnreadable = "the built-in key can't be read (";
constexpr std::string_view kSignatureUnreadable = "the signature can't be read (";
constexpr std::string_view kSignatureWrong = "the signature doesn't check (";
constexpr std::string_view kReasonEnd = ")";

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Algorithm marks: "Ed" on keys and legacy signatures, "ED" on prehashed signatures.
constexpr std::string_view kEd25519 = "Ed";
constexpr std::string_view kPrehashed = "ED";

// Blob layouts: a key blob is 2 + 8 + 32 = 42 bytes and a signature blob is 2 + 8 + 64 = 74 bytes,
// the sizes named in the decode messages.
constexpr std::size_t kAlgBytes = 2;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kKeyBlobBytes = kAlgBytes + kKeyIdBytes + kPublicKeyBytes;
constexpr std::size_t kSignatureBlobBytes = kAlgBytes + kKeyIdBytes + kSignatureBytes;

using Bytes = std::vector<unsigned char>;

// The id is compared with the signature's key id before any cryptographic check; key is the raw
// Ed25519 public key handed to OpenSSL.
struct PublicKey {
    std::array<unsigned char, kKeyIdBytes> id{};
    std::array<unsigned char, kPublicKeyBytes> key{};
};

// algorithm is the two-byte mark copied from the blob. signature covers the data's digest, and
// global_signature covers signature followed by trusted_comment.
struct Signature {
    std::string algorithm;
    std::array<unsigned char, kKeyIdBytes> key_id{};
    std::array<unsigned char, kSignatureBytes> signature{};
    std::string trusted_comment;
    std::array<unsigned char, kSignatureBytes> global_signature{};
};

// Decoders fill value on success; otherwise they leave it empty and set error, which reason()
// later embeds.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::string error;
};

template <class T>
Outcome<T> failed(std::string error) {
    return Outcome<T>{std::nullopt, std::move(error)};
}

// For example, reason(kSignatureUnreadable, "it isn't base64") gives "the signature can't be read
// (it isn't base64)".
std::string reason(std::string_view lead, std::string_view error) {
    std::string out(lead);
    out.append(error);
    out.append(kReasonEnd);
    return out;
}

// Maps one standard base64 character to its 6-bit value. Anything else gives -1, including "=",
// white space and "-" or "_", so decode_base64 rejects them.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with its "=" padding, nothing else allowed.
std::optional<Bytes> decode_base64(std::string_view text) {
    // The text must be whole 4-character groups; an empty text is refused rather than read as zero
    // bytes.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Padding is read only at the end. For "a===" the padding is 2, so the "=" at position 1 falls
    // outside the allowed slots, reaches base64_value and fails.
    if (text.ends_with("==")) {
        padding = 2;
    } else if (text.ends_with('=')) {
        padding = 1;
    }
    Bytes out;
    // Every 4 characters give at most 3 bytes, so this reserve is an upper bound.
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int v = 0;
            // Only positions j >= 4 - padding in the last group may be "=": padding 1 allows j =
            // 3, padding 2 allows j = 2 and 3.
            if (c == '=' && last && j >= 4 - padding) {
                v = 0;
            } else {
                v = base64_value(c);
                if (v < 0) return std::nullopt;
            }
            // Four 6-bit values fill the low 24 bits of group, with the first character highest.
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        // The last group yields 3 - padding bytes; for example "TWE=" gives 2 bytes and "TQ=="
        // gives 1.
        const std::size_t take = last ? 3 - padding : 3;
        for (std::size_t k = 0; k < take; ++k) {
            // k = 0 takes bits 16..23, k = 1 bits 8..15 and k = 2 bits 0..7; the cast drops
            // anything higher.
            out.push_back(static_cast<unsigned char>(group >> (16 - 8 * k)));
        }
        // The bits a padded group leaves over must be zero: one text per byte string.
        if (last && padding == 1 && (group & 0xFF) != 0) return std::nullopt;
        if (last && padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    }
    return out;
}

// Returns an empty view when the text is all white space. Otherwise it returns the span between
// the first and last non-space characters, still pointing into the caller's text.
std::string_view trim_space(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// The lines of a text, each without its "\n" and a "\r" before it.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // start <= size runs one more round after a final "\n". So "a\n" yields "a" and an empty line,
    // and an empty text yields one empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

Outcome<PublicKey> decode_key(std::string_view text) {
    std::string_view line = trim_space(text);
    if (line.find('\n') != std::string_view::npos) {
        // A public key file: its comment line, then the key's line.
        std::vector<std::string_view> lines = text_lines(line);
        // Because the text was trimmed first, a trailing newline doesn't add a third line. Any
        // other extra line, even a blank one, is refused.
        if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
            return failed<PublicKey>("it isn't one line, nor a comment line and a key line");
        }
        line = trim_space(lines[1]);
    }
    std::optional<Bytes> blob = decode_base64(line);
    if (!blob) return failed<PublicKey>("it isn't base64");
    if (blob->size() != kKeyBlobBytes) return failed<PublicKey>("it isn't 42 bytes long");
    // The first two bytes must be the "Ed" mark; the rest splits into the 8-byte id and the
    // 32-byte key.
    if (std::string_view(reinterpret_cast<const char*>(blob->data()), kAlgBytes) != kEd25519) {
        return failed<PublicKey>("it isn't an Ed25519 key");
    }
    PublicKey key;
    std::copy_n(blob->begin() + kAlgBytes, kKeyIdBytes, key.id.begin());
    std::copy_n(blob->begin() + kAlgBytes + kKeyIdBytes, kPublicKeyBytes, key.key.begin());
    return Outcome<PublicKey>{key, {}};
}

// Takes the first four lines as untrusted comment, signature blob, trusted comment and global
// signature. Later lines are ignored, so a trailing newline, which adds an empty fifth line, is
// accepted.
Outcome<Signature> decode_signature(std::string_view text) {
    std::vector<std::string_view> lines = text_lines(text);
    if (lines.size() < 4) return failed<Signature>("it has fewer than four lines");
    if (!lines[0].starts_with(kUntrustedPrefix)) {
        return failed<Signature>("its first line isn't an untrusted comment");
    }
    std::optional<Bytes> blob = decode_base64(trim_space(lines[1]));
    if (!blob) return failed<Signature>("its signature line isn't base64");
    if (blob->size() != kSignatureBlobBytes) {
        return failed<Signature>("its signature isn't 74 bytes long");
    }
    if (!lines[2].starts_with(kTrustedPrefix)) {
        return failed<Signature>("its third line isn't a trusted comment");
    }
    std::optional<Bytes> global = decode_base64(trim_space(lines[3]));
    if (!global) return failed<Signature>("its global signature isn't base64");
    if (global->size() != kSignatureBytes) {
        return failed<Signature>("its global signature isn't 64 bytes long");
    }
    Signature sig;
    // The mark is kept as text and judged in check_signature, so an unknown algorithm still
    // decodes here.
    sig.algorithm = std::string(blob->begin(), blob->begin() + kAlgBytes);
    std::copy_n(blob->begin() + kAlgBytes, kKeyIdBytes, sig.key_id.begin());
    std::copy_n(blob->begin() + kAlgBytes + kKeyIdBytes, kSignatureBytes, sig.signature.begin());
    // The comment is kept exactly as written after the prefix, with only the line end removed,
    // because its bytes are part of the global signature's message.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy(global->begin(), global->end(), sig.global_signature.begin());
    return Outcome<Signature>{std::move(sig), {}};
}

// Deleters that free the OpenSSL objects on every return path of ed25519_verifies.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Builds a raw Ed25519 public key and verifies a 64-byte signature over message in one call.
// Ed25519 takes no separate digest, so the digest argument of EVP_DigestVerifyInit is null. Any
// allocation or init failure counts as "doesn't verify".
bool ed25519_verifies(const PublicKey& key, const unsigned char* signature,
                      std::string_view message) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature, kSignatureBytes,
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// The buffer is sized for the largest digest OpenSSL makes and then cut to the reported length, 64
// bytes for BLAKE2b-512.
std::optional<std::string> blake2b512(std::string_view data) {
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()),
                   &length, EVP_blake2b512(), nullptr) != 1) {
        return std::nullopt;
    }
    digest.resize(length);
    return digest;
}

// Returns none when both checks pass, otherwise a reason. The key id is compared first, so a
// signature from another key is named as such rather than as a failed check. The legacy "Ed" mark
// is refused before any hashing; only "ED" goes on.
std::optional<std::string> check_signature(const PublicKey& key, const Signature& sig,
                                           std::string_view data) {
    if (sig.key_id != key.id) return std::string("it was made with another key");
    if (sig.algorithm == kEd25519) {
        return std::string("it is in the legacy form, which the app doesn't take");
    }
    if (sig.algorithm != kPrehashed) return std::string("its algorithm isn't one the app knows");
    std::optional<std::string> digest = blake2b512(data);
    if (!digest) return std::string("the data's digest couldn't be made");
    if (!ed25519_verifies(key, sig.signature.data(), *digest)) {
        return std::string("the data doesn't match it");
    }
    // The message is the 64 signature bytes followed by the trusted comment text, so an altered
    // comment fails even when the data checks.
    std::string global(reinterpret_cast<const char*>(sig.signature.data()), kSignatureBytes);
    global += sig.trusted_comment;
    if (!ed25519_verifies(key, sig.global_signature.data(), global)) {
        return std::string("its trusted comment doesn't match it");
    }
    return std::nullopt;
}

}  // namespace

// The key is decoded before the signature, so a bad built-in key is reported even when the
// signature text is also bad.
std::optional<std::string> verify_feed_signature(std::string_view key, std::string_view data,
                                                 std::string_view signature) {
    Outcome<PublicKey> public_key = decode_key(key);
    if (!public_key.value) return reason(kKeyUnreadable, public_key.error);
    Outcome<Signature> sig = decode_signature(signature);
    if (!sig.value) return reason(kSignatureUnreadable, sig.error);
    if (auto error = check_signature(*public_key.value, *sig.value, data)) {
        return reason(kSignatureWrong, *error);
    }
    return std::nullopt;
}

}  // namespace vantrel
