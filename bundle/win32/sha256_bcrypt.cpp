#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <climits>
#include <memory>

#include "bundle/sha256.h"

namespace quellmark {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct HashCloser {
  void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};

}  // namespace

bool Sha256(std::initializer_list<std::span<const std::uint8_t>> parts, Sha256Digest& digest) {
  BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  const std::unique_ptr<void, AlgorithmCloser> algorithm(rawAlgorithm);
  // With no object buffer given, BCrypt allocates and frees the hash object itself.
  BCRYPT_HASH_HANDLE rawHash = nullptr;
  if (!Succeeded(BCryptCreateHash(rawAlgorithm, &rawHash, nullptr, 0, nullptr, 0, 0))) {
    return false;
  }
  const std::unique_ptr<void, HashCloser> hash(rawHash);
  for (const auto part : parts) {
    // BCryptHashData takes a 32-bit count; bundles are far smaller, but feed it in pieces anyway.
    std::span<const std::uint8_t> rest = part;
    while (!rest.empty()) {
      const std::size_t piece = rest.size() < ULONG_MAX ? rest.size() : ULONG_MAX;
      if (!Succeeded(BCryptHashData(rawHash, const_cast<PUCHAR>(rest.data()),
                                    static_cast<ULONG>(piece), 0))) {
        return false;
      }
      rest = rest.subspan(piece);
    }
  }
  return Succeeded(BCryptFinishHash(rawHash, digest.data(), static_cast<ULONG>(digest.size()), 0));
}

}  // namespace quellmark
