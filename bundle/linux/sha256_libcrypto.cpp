/*
 * Computes SHA-256 through OpenSSL's EVP interface, feeding the parts in order into one context,
 * so the digest equals that of their concatenation.
 */
#include <openssl/evp.h>

#include <memory>

#include "bundle/sha256.h"

namespace quellmark {

bool Sha256(std::initializer_list<std::span<const std::uint8_t>> parts, Sha256Digest& digest) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  // The null test must come first, so that a failed allocation never reaches EVP_DigestInit_ex.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return false;
  }
  for (const auto part : parts) {
    if (EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1) {
      return false;
    }
  }
  unsigned int length = 0;
  return EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1 && length == digest.size();
}

}  // namespace quellmark
