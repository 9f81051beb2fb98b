// TRegistry against the real registry, in a key of the test's own under HKEY_CURRENT_USER.
#include "win32/Registry_win32.h"

#include "base/Exceptions.h"
#include "win32/Params_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The fixture prepares and inspects keys with direct system calls, so a fault in TRegistry cannot
// hide itself by being used on both sides of a comparison.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // Clears what an aborted run with the same process id may have left. Usually there is nothing,
    // so the result is ignored.
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    reg_.SetRootKey(HKEY_CURRENT_USER);
  }
  void TearDown() override {
    // Closed before the tree is deleted, because a deleted key lingers in the registry until its
    // last handle is closed.
    reg_.CloseKey();
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
  }

  // The path below HKEY_CURRENT_USER, without a leading backslash.
  std::wstring Path(const std::wstring& Sub) const { return Sub.empty() ? base_ : base_ + L"\\" + Sub; }
  // The leading backslash makes TRegistry start at the root key. Absolute(L"k") gives
  // "\Software\QuillmarkKitTest-<pid>\k", whereas the system calls take the same path from Path()
  // without it.
  std::wstring Absolute(const std::wstring& Sub) const { return L"\\" + Path(Sub); }

  // False means that the key could not be opened for reading, for whatever reason.
  bool Exists(const std::wstring& Sub) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Path(Sub).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  void MakeKey(const std::wstring& Sub, DWORD Options = REG_OPTION_NON_VOLATILE) const {
    HKEY key = nullptr;
    // Missing parent keys are created along the way. A failed ASSERT leaves just this helper, not
    // the calling test.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Path(Sub).c_str(), 0, nullptr, Options, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // A value that cannot be read comes back as this default, with type 0 and no bytes. Even an
  // empty REG_SZ differs from it, as it holds the two bytes of its NUL.
  struct TValue {
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  TValue Read(const std::wstring& Sub, const std::wstring& Name) const {
    TValue v;
    DWORD size = 0;
    // The first call asks for type and size alone. RRF_NOEXPAND leaves environment variables in
    // the data as they were stored.
    if (RegGetValueW(HKEY_CURRENT_USER, Path(Sub).c_str(), Name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &v.type,
                     nullptr, &size) != ERROR_SUCCESS)
      return {};
    v.data.resize(size);
    RegGetValueW(HKEY_CURRENT_USER, Path(Sub).c_str(), Name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &v.type,
                 v.data.data(), &size);
    // Cut to the size reported by the call that copied the data, which can be smaller than the
    // first estimate.
    v.data.resize(size);
    return v;
  }
  // The bytes REG_SZ data must hold: the UTF-16 text and one NUL.
  static std::vector<BYTE> Sz(const std::wstring& Text) {
    // c_str() guarantees the NUL behind the text, so size() + 1 characters may be read: "short"
    // gives 12 bytes, an empty text 2.
    const auto* p = reinterpret_cast<const BYTE*>(Text.c_str());
    return {p, p + (Text.size() + 1) * sizeof(wchar_t)};
  }

  // The process id keeps test programs that run at the same time out of each other's keys.
  const std::wstring base_ = L"Software\\QuillmarkKitTest-" + std::to_wstring(GetCurrentProcessId());
  TRegistry reg_;
};

TEST_F(RegistryTest, CreatesPathAndWritesStringsWithTheirNul) {
  // None of these keys exists yet, so one call has to create the whole path. The asterisk is an
  // ordinary character in a key name.
  ASSERT_TRUE(reg_.OpenKey(Absolute(L"a\\*\\shell\\CRC32\\command"), true));
  reg_.WriteString(L"", L"\"C:\\Tools\\Quillmark.exe\" \"%1\"");
  reg_.WriteString(L"DisplayName", L"CRC32 Calculator - Quillmark");
  reg_.WriteString(L"Empty", L"");
  reg_.WriteString(L"Wide", L"C:\\\u00e9t\u00e9\\\u65e5\u672c.exe");
  reg_.CloseKey();

  const std::wstring key = L"a\\*\\shell\\CRC32\\command";
  const struct {
    const wchar_t* name;
    std::wstring text;
  } expected[] = {{L"", L"\"C:\\Tools\\Quillmark.exe\" \"%1\""},
                  {L"DisplayName", L"CRC32 Calculator - Quillmark"},
                  {L"Empty", L""},
                  {L"Wide", L"C:\\\u00e9t\u00e9\\\u65e5\u672c.exe"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(ToUtf8(e.name));
    const auto v = Read(key, e.name);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v.data, Sz(e.text));
  }
  EXPECT_TRUE(Read(L"a\\*\\shell\\CRC32", L"").data.empty()) << "the parent key got a value";
}

TEST_F(RegistryTest, RewriteReplacesLongerData) {
  ASSERT_TRUE(reg_.OpenKey(Absolute(L"k"), true));
  reg_.WriteString(L"v", L"a much longer first value");
  reg_.WriteString(L"v", L"short");
  // The whole data is compared: 12 bytes must remain of the earlier 52, with no tail of the longer
  // text.
  EXPECT_EQ(Read(L"k", L"v").data, Sz(L"short"));
}

TEST_F(RegistryTest, OpenWithoutCreateFailsOnMissingKeyAndKeepsTheCurrentOne) {
  ASSERT_TRUE(reg_.OpenKey(Absolute(L"kept"), true));
  EXPECT_FALSE(reg_.OpenKey(Absolute(L"missing"), false));
  EXPECT_FALSE(Exists(L"missing"));
  // Shows where the failed open left the object: the write must land in "kept", which is still the
  // current key.
  reg_.WriteString(L"v", L"x");
  EXPECT_EQ(Read(L"kept", L"v").data, Sz(L"x"));

  MakeKey(L"there");
  EXPECT_TRUE(reg_.OpenKey(Absolute(L"there"), false));
  reg_.WriteString(L"v", L"y");
  EXPECT_EQ(Read(L"there", L"v").data, Sz(L"y"));
}

TEST_F(RegistryTest, PathWithoutBackslashStartsAtTheCurrentKey) {
  ASSERT_TRUE(reg_.OpenKey(Absolute(L"outer"), true));
  // Resolved below "outer", which the line before made current. From the root it would have
  // created a key outside the test's own tree.
  ASSERT_TRUE(reg_.OpenKey(L"inner", true));
  reg_.WriteString(L"v", L"nested");
  EXPECT_EQ(Read(L"outer\\inner", L"v").data, Sz(L"nested"));
  // A leading backslash goes back to the root whatever is open.
  ASSERT_TRUE(reg_.OpenKey(Absolute(L"top"), true));
  EXPECT_TRUE(Exists(L"top"));
  // Would exist if the absolute path had been appended to the current key.
  EXPECT_FALSE(Exists(L"outer\\inner\\top"));
}

// A non-volatile key cannot live under a volatile one, so creating below a volatile key fails
// exactly when the layer asks for non-volatile keys, as it must for entries that outlive a reboot.
TEST_F(RegistryTest, CreatedKeysAreNonVolatile) {
  MakeKey(L"volatile", REG_OPTION_VOLATILE);
  // The refusal comes back as false, not as an exception; failed writes are what raises one.
  EXPECT_FALSE(reg_.OpenKey(Absolute(L"volatile\\child"), true));
  EXPECT_FALSE(Exists(L"volatile\\child"));
}

TEST_F(RegistryTest, FailedWriteRaisesRegistryExceptionNamingTheValue) {
  const struct {
    const char* name;
    bool deleteKeyFirst;
    std::wstring valueName;
    std::wstring message;
  } cases[] = {
      {"no key open", false, L"DisplayName", L"Failed to set data for 'DisplayName'"},
      {"key deleted after it was opened", true, L"UninstallString",
       L"Failed to set data for 'UninstallString'"},
      {"default value", true, L"", L"Failed to set data for ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no key open, which is the whole setup of the first one.
    reg_.CloseKey();
    if (c.deleteKeyFirst) {
      ASSERT_TRUE(reg_.OpenKey(Absolute(L"doomed"), true));
      // Deleted behind the object's back: its handle stays open but now refers to a deleted key,
      // so the next write must fail.
      ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, Path(L"doomed").c_str()), ERROR_SUCCESS);
    }
    try {
      reg_.WriteString(c.valueName, L"data");
      // Reached if the write did not throw. It records the failure without ending the test, so the
      // remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // Caught by its base class, so the actual kind is checked by name. The message has no final
      // period at this point.
      EXPECT_STREQ(e.ClassName(), L"ERegistryException");
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_NE(e.Address(), nullptr);
    }
  }
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeTreeAndNothingElse) {
  // Several children side by side and several levels deep, since a plain key delete refuses a key
  // that has subkeys.
  for (const auto* sub :
       {L"tree\\command", L"tree\\b\\c\\d", L"tree\\b\\e", L"tree\\f", L"tree\\g", L"sibling", L"treeless"})
    MakeKey(sub);
  // Gives an inner key a value, so the delete also meets a key with data.
  ASSERT_TRUE(reg_.OpenKey(Absolute(L"tree\\b\\c"), false));
  reg_.WriteString(L"v", L"x");
  reg_.CloseKey();

  EXPECT_TRUE(reg_.DeleteKey(Absolute(L"tree")));
  EXPECT_EQ(reg_.LastError(), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(L"tree"));
  EXPECT_TRUE(Exists(L"sibling"));
  EXPECT_TRUE(Exists(L"treeless"));  // shares a prefix with the deleted name
  EXPECT_TRUE(Exists(L""));

  // A missing key is reported as false with ERROR_FILE_NOT_FOUND in LastError, which lets a caller
  // tell absence from a real failure.
  EXPECT_FALSE(reg_.DeleteKey(Absolute(L"tree"))) << "a second delete finds nothing";
  EXPECT_EQ(reg_.LastError(), ERROR_FILE_NOT_FOUND);
  // Without its backslash this path is empty, and the system's tree delete takes an empty name to
  // mean the contents of the open key, here all of HKEY_CURRENT_USER.
  EXPECT_FALSE(reg_.DeleteKey(L"\\")) << "an empty path must not empty the root";
  EXPECT_EQ(reg_.LastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Exists(L"sibling"));
}

TEST_F(RegistryTest, DeleteKeyWithoutBackslashStartsAtTheCurrentKey) {
  MakeKey(L"p\\q\\r");
  ASSERT_TRUE(reg_.OpenKey(Absolute(L"p"), false));
  EXPECT_TRUE(reg_.DeleteKey(L"q"));
  EXPECT_FALSE(Exists(L"p\\q"));
  // The key that was open as the starting point must survive the delete of its child.
  EXPECT_TRUE(Exists(L"p"));
}

TEST(Params, ProgramPathAndIndicesOutOfRange) {
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  // Index 0 is the full path of the running program, not the first word of the command line as
  // typed.
  EXPECT_EQ(ParamStr(0), path);
  EXPECT_EQ(ParamStr(-1), L"");
  // ParamCount() leaves out the program itself, so this is the first index past the end. With no
  // arguments it is 1, and the loop below has nothing to check.
  EXPECT_EQ(ParamStr(ParamCount() + 1), L"");
  for (int i = 1; i <= ParamCount(); ++i) EXPECT_FALSE(ParamStr(i).empty());
}

}  // namespace
