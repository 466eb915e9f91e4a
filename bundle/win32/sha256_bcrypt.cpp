#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <climits>
#include <memory>

#include "base/win32/system_library.h"
#include "bundle/sha256.h"

namespace quellmark {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// bcrypt.dll is taken from System32 at run time, not imported: an import is resolved before
// the program can restrict where DLLs come from, and bcrypt.dll is not one of the DLLs Windows
// always takes from System32, so a copy beside the program would win.
struct Bcrypt {
  decltype(&BCryptOpenAlgorithmProvider) openAlgorithmProvider;
  decltype(&BCryptCloseAlgorithmProvider) closeAlgorithmProvider;
  decltype(&BCryptCreateHash) createHash;
  decltype(&BCryptDestroyHash) destroyHash;
  decltype(&BCryptHashData) hashData;
  decltype(&BCryptFinishHash) finishHash;
};

// Null when bcrypt.dll or one of its functions is missing: then nothing is hashed.
const Bcrypt* LoadBcrypt() {
  static const Bcrypt functions = [] {
    const HMODULE dll = LoadSystemLibrary(L"bcrypt.dll");
    return Bcrypt{
        SystemFunction<decltype(&BCryptOpenAlgorithmProvider)>(dll, "BCryptOpenAlgorithmProvider"),
        SystemFunction<decltype(&BCryptCloseAlgorithmProvider)>(dll,
                                                                "BCryptCloseAlgorithmProvider"),
        SystemFunction<decltype(&BCryptCreateHash)>(dll, "BCryptCreateHash"),
        SystemFunction<decltype(&BCryptDestroyHash)>(dll, "BCryptDestroyHash"),
        SystemFunction<decltype(&BCryptHashData)>(dll, "BCryptHashData"),
        SystemFunction<decltype(&BCryptFinishHash)>(dll, "BCryptFinishHash"),
    };
  }();
  const bool complete = functions.openAlgorithmProvider != nullptr &&
                        functions.closeAlgorithmProvider != nullptr &&
                        functions.createHash != nullptr && functions.destroyHash != nullptr &&
                        functions.hashData != nullptr && functions.finishHash != nullptr;
  return complete ? &functions : nullptr;
}

struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const {
    LoadBcrypt()->closeAlgorithmProvider(algorithm, 0);
  }
};
struct HashCloser {
  void operator()(BCRYPT_HASH_HANDLE hash) const { LoadBcrypt()->destroyHash(hash); }
};

}  // namespace

bool Sha256(std::initializer_list<std::span<const std::uint8_t>> parts, Sha256Digest& digest) {
  const Bcrypt* const bcrypt = LoadBcrypt();
  if (bcrypt == nullptr) {
    return false;
  }
  BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
  if (!Succeeded(
          bcrypt->openAlgorithmProvider(&rawAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  const std::unique_ptr<void, AlgorithmCloser> algorithm(rawAlgorithm);
  // With no object buffer given, BCrypt allocates and frees the hash object itself.
  BCRYPT_HASH_HANDLE rawHash = nullptr;
  if (!Succeeded(bcrypt->createHash(rawAlgorithm, &rawHash, nullptr, 0, nullptr, 0, 0))) {
    return false;
  }
  const std::unique_ptr<void, HashCloser> hash(rawHash);
  for (const auto part : parts) {
    // BCryptHashData takes a 32-bit count; bundles are far smaller, but feed it in pieces anyway.
    std::span<const std::uint8_t> rest = part;
    while (!rest.empty()) {
      const std::size_t piece = rest.size() < ULONG_MAX ? rest.size() : ULONG_MAX;
      if (!Succeeded(bcrypt->hashData(rawHash, const_cast<PUCHAR>(rest.data()),
                                      static_cast<ULONG>(piece), 0))) {
        return false;
      }
      rest = rest.subspan(piece);
    }
  }
  return Succeeded(
      bcrypt->finishHash(rawHash, digest.data(), static_cast<ULONG>(digest.size()), 0));
}

}  // namespace quellmark
