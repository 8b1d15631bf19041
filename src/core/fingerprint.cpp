/*
 * Computes SHA-256 fingerprints through OpenSSL's EVP digest interface and writes them as
 * lower-case hex. Sha256 owns one EVP context, made and initialised in the constructor and freed
 * in the destructor. Its update calls feed bytes and finish ends the digest. sha256_hex hashes one
 * string at once; sha256_file streams a regular file through a single buffer, reporting each
 * chunk's size.
 */
#include "core/fingerprint.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "core/files/file_io.h"

namespace vantrel {
namespace {

constexpr std::size_t kChunk = 1024 * 1024;

EVP_MD_CTX* as_ctx(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}

std::string to_hex(const unsigned char* bytes, unsigned len) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Each byte gives two digits, high nibble first, so 0xa7 becomes "a7".
    std::string out(static_cast<std::size_t>(len) * 2, '0');
    for (unsigned i = 0; i < len; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return out;
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    // A failed allocation or init is thrown as bad_alloc, so every constructed Sha256 holds a
    // ready context.
    if (ctx_ == nullptr || EVP_DigestInit_ex(as_ctx(ctx_), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(as_ctx(ctx_));
}

void Sha256::update(const void* data, std::size_t size) {
    // Empty input is skipped, so a zero size never reaches OpenSSL.
    if (size > 0) EVP_DigestUpdate(as_ctx(ctx_), data, size);
}

void Sha256::update(std::string_view bytes) {
    update(bytes.data(), bytes.size());
}

std::string Sha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(as_ctx(ctx_), digest, &len);
    return to_hex(digest, len);
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish();
}

Expected<std::string, IoError> sha256_file(const std::filesystem::path& path,
                                           const ByteCountFn& on_bytes) {
    auto opened = open_regular_file(path, O_RDONLY);
    if (!opened) return fail(std::move(opened).error());
    const UniqueFd fd = std::move(opened).value();

    // A small file is read with a buffer of its own size (one read, and one more that ends it).
    struct stat st {};
    std::size_t room = kChunk;
    if (::fstat(fd.get(), &st) == 0 && st.st_size >= 0 &&
        static_cast<std::uint64_t>(st.st_size) < kChunk)
        room = std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096);
    Sha256 digest;
    const std::unique_ptr<char[]> buffer(new char[room]);
    while (true) {
        ssize_t n = ::read(fd.get(), buffer.get(), room);
        if (n < 0) {
            // An interrupted read is retried rather than failing the hash.
            if (errno == EINTR) continue;
            return fail(IoError::from_errno(errno));
        }
        if (n == 0) break;
        digest.update(buffer.get(), static_cast<std::size_t>(n));
        if (on_bytes) on_bytes(static_cast<std::size_t>(n));
    }
    return digest.finish();
}

}  // namespace vantrel
