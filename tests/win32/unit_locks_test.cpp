// The per-unit locks through the system's named mutexes. Each table stands for one program;
// the identities carry this process's id, so that test runs side by side share no lock.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "hid/unit_identity.h"
#include "hid/win32/unit_locks.h"

namespace quellmark {
namespace {

HidUnitIdentity Port(const char* port) {
  return {"unit-locks-test-" + std::to_string(GetCurrentProcessId()) + "-" + port, ""};
}

TEST(UnitLocksTest, TwoHoldersOfOneUnitExcludeEachOtherAndOfTwoUnitsDoNot) {
  auto first = std::make_unique<UnitLocks>();
  UnitLocks second;

  ASSERT_TRUE(first->Take(Port("A")));
  EXPECT_FALSE(second.Take(Port("A"))) << "one unit, two holders";
  EXPECT_TRUE(second.Take(Port("B"))) << "another unit is free";
  EXPECT_FALSE(first->Take(Port("B")));
  // The holder keeps its lock for its run: the unit back from its restart (the same identity,
  // its serial unread in the boot loader) is still its own and still no one else's.
  EXPECT_TRUE(first->Take(Port("A")));
  HidUnitIdentity withSerial = Port("A");
  withSerial.serial = "PLX0001";
  EXPECT_TRUE(first->Take(withSerial));
  EXPECT_FALSE(second.Take(withSerial));

  // A holder that ends lets the unit go.
  first.reset();
  EXPECT_TRUE(second.Take(Port("A")));
  EXPECT_TRUE(UnitLocks().Take(Port("C")));
  EXPECT_TRUE(UnitLocks().Take(Port("C"))) << "the first table went, and its lock with it";
}

// Stands in for one function the test program imports from a system DLL while it lives: the
// code under test calls it through the program's import table.
class ImportPatch {
 public:
  ImportPatch(const char* dll, const char* function, const void* replacement) {
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* from =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         from->Name != 0; ++from) {
      if (_stricmp(reinterpret_cast<const char*>(base + from->Name), dll) != 0) {
        continue;
      }
      auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + from->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + from->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
          continue;
        }
        const auto* named =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0) {
          slot_ = &slots->u1.Function;
          original_ = Swap(reinterpret_cast<ULONG_PTR>(replacement));
          return;
        }
      }
    }
  }
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;
  ~ImportPatch() {
    if (slot_ != nullptr) {
      Swap(original_);
    }
  }

  bool Patched() const { return slot_ != nullptr; }

 private:
  ULONG_PTR Swap(ULONG_PTR value) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof(*slot_), PAGE_READWRITE, &protection);
    const ULONG_PTR before = static_cast<ULONG_PTR>(*slot_);
    *slot_ = value;
    VirtualProtect(slot_, sizeof(*slot_), protection, &protection);
    return before;
  }

  decltype(IMAGE_THUNK_DATA::u1.Function)* slot_ = nullptr;
  ULONG_PTR original_ = 0;
};

DWORD g_refusal = 0;

HANDLE WINAPI RefusedMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
  SetLastError(g_refusal);
  return nullptr;
}

// Refusals Wine does not give: it checks no access on named objects, where Windows refuses
// everyone else the lock of a copy run as administrator.
TEST(UnitLocksTest, ALockTheSystemRefusesIsHeldOnlyWhenAnotherProgramHasIt) {
  struct Row {
    DWORD error;
    bool taken;
    const char* what;
  };
  for (const Row& row :
       {Row{ERROR_ACCESS_DENIED, false, "an elevated copy holds the lock"},
        Row{ERROR_INVALID_HANDLE, true, "the name is taken by another kind of object"}}) {
    g_refusal = row.error;
    UnitLocks locks;
    const ImportPatch patch("kernel32.dll", "CreateMutexW",
                            reinterpret_cast<const void*>(&RefusedMutex));
    ASSERT_TRUE(patch.Patched());
    EXPECT_EQ(locks.Take(Port("refused")), row.taken) << row.what;
  }
}

}  // namespace
}  // namespace quellmark
